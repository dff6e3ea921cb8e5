#include "dialogkit/DataExchange.h"

#include "config/ConfigRules.h"
#include "config/Windows1252.h"
#include "dialogkit/DialogUnits.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

namespace {

std::optional<unsigned char> byteOf(QChar c) {
    return Windows1252Byte(c.unicode());
}

qsizetype firstLineBreak(const QString& text, qsizetype from = 0) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r'))
            return i;
    return -1;
}

// The box's text as the record's bytes. The validator lets in nothing else, so the conversion
// cannot fail for a box; a failure would only drop the characters it cannot hold.
std::string boxBytes(const QLineEdit* edit) {
    const QString text = edit->text();
    if (std::optional<std::string> bytes = toWindows1252(text))
        return *bytes;
    std::string bytes;
    for (QChar c : text)
        if (std::optional<unsigned char> b = byteOf(c))
            bytes.push_back(static_cast<char>(*b));
    return bytes;
}

// setText leaves the cursor after the last character, so a text longer than the box showed only
// its end ("147483648" for -2147483648); a filled-in box reads from its first character.
void showFromStart(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

template <typename Widget> Widget* control(CDataExchange* pDX, int id) {
    return qobject_cast<Widget*>(pDX->PrepareCtrl(id));
}

} // namespace

QString fromWindows1252(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        text.append(QChar(static_cast<char16_t>(Windows1252CodePoint(b))));
    }
    return text;
}

std::optional<std::string> toWindows1252(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        const std::optional<unsigned char> b = byteOf(c);
        if (!b)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*b));
    }
    return bytes;
}

bool isWindows1252(QChar c) {
    return byteOf(c).has_value();
}

QValidator::State Windows1252LineValidator::validate(QString& input, int& pos) const {
    const qsizetype lineBreak = firstLineBreak(input);
    if (lineBreak >= 0) {
        // The box never holds a break, so the text from the first one up to the cursor is the
        // rest of what was just inserted: drop it and keep what stood after the cursor.
        const qsizetype end = std::max<qsizetype>(pos, lineBreak);
        input.remove(lineBreak, end - lineBreak);
        pos = static_cast<int>(lineBreak);
        const qsizetype another = firstLineBreak(input, lineBreak);
        if (another >= 0)
            input.truncate(another);
    }
    for (QChar c : input)
        if (!isWindows1252(c))
            return Invalid;
    return Acceptable;
}

QWidget* CDataExchange::PrepareCtrl(int id) {
    m_lastControl = m_pDlgWnd->GetDlgItem(id);
    return m_lastControl;
}

QWidget* CDataExchange::PrepareEditCtrl(int id) {
    return PrepareCtrl(id);
}

void CDataExchange::Fail(const QString& message) {
    if (m_failed)
        return;
    m_failed = true;
    if (MessageBoxService* boxes = m_pDlgWnd->messageBoxService())
        boxes->MessageBox(m_pDlgWnd, message, m_pDlgWnd->messageCaption(),
                          MB_OK | MB_ICONEXCLAMATION);
    if (!m_lastControl)
        return;
    // On some platforms the window loses activation to the box and focus would go nowhere.
    m_pDlgWnd->window()->activateWindow();
    m_lastControl->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(m_lastControl))
        selectAllFromStart(edit);
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value) {
    if (pDX->failed())
        return;
    auto* edit = control<QLineEdit>(pDX, id);
    if (!edit)
        return;
    if (pDX->m_bSaveAndValidate)
        value = boxBytes(edit);
    else
        showFromStart(edit, fromWindows1252(value));
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    if (pDX->failed())
        return;
    auto* edit = qobject_cast<QLineEdit*>(pDX->PrepareEditCtrl(id));
    if (!edit)
        return;
    if (!pDX->m_bSaveAndValidate) {
        showFromStart(edit, QString::number(value));
        return;
    }
    if (std::optional<std::int32_t> parsed = ParseIntegerText(boxBytes(edit)))
        value = *parsed;
    else
        pDX->Fail(QString::fromLatin1(kIntegerRefusal));
}

void DDX_Text(CDataExchange* pDX, int id, long& value) {
    // Same rule and width as the int form: the record's long is 32 bits everywhere.
    int narrow = static_cast<int>(value);
    DDX_Text(pDX, id, narrow);
    value = narrow;
}

void DDX_CBIndex(CDataExchange* pDX, int id, std::int32_t& index) {
    if (pDX->failed())
        return;
    auto* combo = control<QComboBox>(pDX, id);
    if (!combo)
        return;
    if (pDX->m_bSaveAndValidate)
        index = combo->currentIndex();
    else
        combo->setCurrentIndex(index); // an index outside the list selects nothing
}

void DDX_Check(CDataExchange* pDX, int id, std::int32_t& value) {
    if (pDX->failed())
        return;
    auto* box = control<QAbstractButton>(pDX, id);
    if (!box)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = box->isChecked() ? 1 : 0;
        return;
    }
    if (value < 0 || value > 2)
        value = 0;
    // 2 (only a hand-edited file gives it) is on, as any non-zero flag is for the game.
    box->setChecked(value != 0);
}

void DDV_MinMaxInt(CDataExchange* pDX, std::int32_t value, std::int32_t minVal,
                   std::int32_t maxVal) {
    if (pDX->failed() || !pDX->m_bSaveAndValidate)
        return;
    if (InRange(value, {minVal, maxVal}))
        return;
    pDX->Fail(QString::fromStdString(FormatRangeRefusal({minVal, maxVal})));
}

CPropertyPage::CPropertyPage(const DialogTemplate& tmpl, QWidget* parent)
    : QWidget(parent), m_template(tmpl) {
    setWindowTitle(tmpl.caption);
}

void CPropertyPage::Create() {
    if (m_created)
        return;
    m_exchanging = true; // filling the lists raises notifications nobody asked for
    m_built = buildDialog(m_template, this, dialogFont());
    for (const BuiltControl& c : m_built.controls)
        if (auto* edit = qobject_cast<QLineEdit*>(c.widget))
            edit->setValidator(new Windows1252LineValidator(edit));
    m_exchanging = false;
    m_created = true;
    OnInitDialog();
    UpdateData(false);
}

QSize CPropertyPage::sizeHint() const {
    return mapDialogSize(m_template.size, dialogBaseUnits(dialogFont()));
}

QWidget* CPropertyPage::firstTabStop() const {
    for (const BuiltControl& c : m_built.controls)
        if (c.widget->focusPolicy() & Qt::TabFocus)
            return c.widget;
    return nullptr;
}

bool CPropertyPage::UpdateData(bool saveAndValidate) {
    const bool wasExchanging = m_exchanging;
    m_exchanging = true;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    m_exchanging = wasExchanging;
    return !dx.failed();
}

bool CPropertyPage::OnSetActive() {
    return UpdateData(false);
}

bool CPropertyPage::OnKillActive() {
    return UpdateData(true);
}

void CPropertyPage::onControlChanged(int id, const std::function<void()>& handler) {
    QWidget* widget = GetDlgItem(id);
    auto userOnly = [this, handler, id] {
        if (m_exchanging)
            return;
        m_userChanged.insert(id);
        handler();
    };
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        connect(edit, &QLineEdit::textChanged, this, userOnly);
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        connect(combo, &QComboBox::activated, this, userOnly);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        connect(button, &QAbstractButton::clicked, this, userOnly);
}
