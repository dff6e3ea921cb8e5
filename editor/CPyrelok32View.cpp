#include "editor/CPyrelok32View.h"

#include "config/ConfigRules.h"
#include "config/ServerConfigFile.h"
#include "dialogkit/DataExchange.h"
#include "dialogkit/DialogUnits.h"
#include "editor/CMainSheet.h"
#include "editor/CPyrelok32Doc.h"
#include "editor/EditorState.h"
#include "editor/FormFields.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "res/Strings.h"
#include "res/resource.h"
#include "settings/GameDirectory.h"
#include "settings/ProtectedPassword.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>
#include <fstream>

namespace {

// The form the view was designed around, in dialog units.
constexpr QSize kFormSize{231, 142};

const QString kFilter = QStringLiteral("Dedicated Server Config Files (*.cfg)|*.cfg|");
const QString kDefaultExtension = QStringLiteral("cfg");

// How often Save looks again at a file that changed between its look and its write.
constexpr int kSaveRounds = 5;

void recalcLayout(QWidget* frame) {
    if (QLayout* layout = frame->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

} // namespace

CPyrelok32View::CPyrelok32View(const EditorContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {}

// The sheet is a child widget and goes with the view.
CPyrelok32View::~CPyrelok32View() = default;

bool CPyrelok32View::PreCreateWindow() {
    g_strGameDir = LookUpGameDirectory(*m_context.store, m_context.winePrefix);
    return true;
}

int CPyrelok32View::OnCreate() {
    if (m_pSheet)
        return 0;
    m_pSheet = new CMainSheet(AFX_IDS_APP_TITLE, this, 0, m_context.services.messageBox);
    m_pSheet->Create();
    return 0;
}

void CPyrelok32View::OnInitialUpdate() {
    UpdateData(false);
    // Already fitted to the screen (New runs this again): the sizes no longer change.
    if (m_scroller)
        return;
    QWidget* frame = window();
    recalcLayout(frame);
    // The view takes the form's size exactly: smaller than the created frame at small fonts,
    // larger at large ones, where a frame that only shrank would cut the form. The frame keeps
    // its top-left corner; it keeps itself on the screen when it is shown.
    const QSize form = mapDialogSize(kFormSize, dialogBaseUnits(dialogFont()));
    const QSize excess = size() - form;
    if (frame != this && !excess.isNull()) {
        const QPoint topLeft = frame->pos();
        frame->setFixedSize(frame->size() - excess);
        frame->move(topLeft);
        recalcLayout(frame);
    }
    if (m_pSheet) {
        m_pSheet->setGeometry(rect());
        m_pSheet->show();
    }
}

void CPyrelok32View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Once fitted, the sheet keeps covering the view whenever the frame lays it out again.
    if (m_scroller)
        m_scroller->setGeometry(rect());
    else if (m_pSheet && m_pSheet->isVisible())
        m_pSheet->setGeometry(rect());
}

void CPyrelok32View::FitFrameWithin(const QSize& frameOuter, const QSize& available) {
    const QSize over = frameOuter - available;
    QWidget* frame = window();
    if ((over.width() <= 0 && over.height() <= 0) || frame == this || !m_pSheet)
        return;
    if (!m_scroller) {
        // The sheet keeps the form's size; the view shows the part the frame has room for.
        m_scroller = new QScrollArea(this);
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setWidgetResizable(false);
        m_pSheet->resize(mapDialogSize(kFormSize, dialogBaseUnits(dialogFont())));
        m_scroller->setWidget(m_pSheet);
        m_scroller->setGeometry(rect());
        m_scroller->show();
    }
    // A direction that is cut scrolls; the other grows by its scroll bar, as far as the screen
    // has room, so that it need not scroll too.
    const int bar =
        m_scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroller);
    const auto change = [bar](int cut, int otherCut, int& grown) {
        if (cut > 0)
            return -cut;
        const int wanted = otherCut > 0 ? std::min(bar, grown - cut) : grown;
        const int step = wanted - grown;
        grown = wanted;
        return step;
    };
    const int width = change(over.width(), over.height(), m_barRoom.rwidth());
    const int height = change(over.height(), over.width(), m_barRoom.rheight());
    const QPoint topLeft = frame->pos();
    frame->setFixedSize(frame->size() + QSize(width, height));
    frame->move(topLeft);
    recalcLayout(frame);
}

bool CPyrelok32View::UpdateData(bool) {
    return true;
}

ServerConfig CPyrelok32View::record() const {
    ServerConfig config;
    static_cast<GameSetupFields&>(config) = m_pSheet->m_Page1;
    static_cast<NetworkFields&>(config) = m_pSheet->m_Page2;
    static_cast<GameOptionsFields&>(config) = m_pSheet->m_Page3;
    return config;
}

void CPyrelok32View::setTitle(const QString& title) {
    window()->setWindowTitle(title);
}

bool CPyrelok32View::OpenFile(const std::string& path) {
    const QFileInfo info(QString::fromUtf8(path));
    if (!info.isFile() || !std::ifstream(path).is_open())
        return false;
    const std::string absolute = info.absoluteFilePath().toStdString();
    openChosenFile(absolute, info.fileName().toStdString());
    m_context.document->SetPathName(absolute, true);
    return true;
}

void CPyrelok32View::OnFileOpen() {
    if (!m_pSheet)
        return;
    FileDialogRequest request;
    request.openForm = true;
    request.defaultExtension = kDefaultExtension;
    request.filter = kFilter;
    request.initialDirectory = QString::fromUtf8(g_strGameDir);
    const FileDialogResult chosen = m_context.services.fileDialog->DoModal(this, request);
    if (!chosen.accepted)
        return;
    openChosenFile(chosen.pathName.toStdString(), chosen.fileName.toStdString());
}

void CPyrelok32View::showRecord(ServerConfig config) {
    // Moved, not copied: a value may be most of the file.
    static_cast<GameSetupFields&>(m_pSheet->m_Page1) =
        std::move(static_cast<GameSetupFields&>(config));
    static_cast<NetworkFields&>(m_pSheet->m_Page2) = std::move(static_cast<NetworkFields&>(config));
    static_cast<GameOptionsFields&>(m_pSheet->m_Page3) =
        std::move(static_cast<GameOptionsFields&>(config));
    // The other pages show the new values when they are next in front.
    if (CPropertyPage* page = m_pSheet->GetActivePage())
        page->UpdateData(false);
    UpdateData(false);
}

void CPyrelok32View::openChosenFile(const std::string& path, const std::string& fileName) {
    // Unsaved edits on the pages are dropped without a question.
    ServerConfigSnapshot read = ReadServerConfigSnapshot(path);
    g_strConfigPath = path;
    g_strConfigName = fileName;
    m_savedPath = path;
    takeTheFile(read);
}

void CPyrelok32View::takeTheFile(const ServerConfigSnapshot& now) {
    m_saved = now;
    g_bUnsaved = 0;
    forgetUserChanges();
    showRecord(now.record);
    setTitle(MainWindowTitle(TitleAfter::StartOrOpen, QString::fromUtf8(g_strConfigName)));
    KeyMask all;
    all.fill(true);
    reportOutOfRange(now.record, all);
}

void CPyrelok32View::OnFileSave() {
    save();
}

void CPyrelok32View::OnFileSaveAs() {
    saveAs();
}

bool CPyrelok32View::storeActivePage() {
    CPropertyPage* page = m_pSheet ? m_pSheet->GetActivePage() : nullptr;
    return !page || page->UpdateData(true);
}

bool CPyrelok32View::refuseEmptyGameName() {
    if (!m_pSheet->m_Page1.m_strGameName.empty())
        return false;
    m_context.services.messageBox->MessageBox(this, QString::fromUtf8(kGameNameRefusal),
                                              LoadString(IDS_OWN_CAPTION), MB_OK | MB_ICONSTOP);
    return true;
}

bool CPyrelok32View::save() {
    if (!m_pSheet)
        return false;
    // A value the page refused (its message already shown) must not reach the game's file.
    if (!storeActivePage())
        return false;
    if (g_strConfigPath.empty())
        return saveAs();
    UpdateData(true);
    if (refuseEmptyGameName())
        return false;
    return writeCurrentFile();
}

QString CPyrelok32View::currentFileText() const {
    return QDir::toNativeSeparators(QString::fromUtf8(g_strConfigPath));
}

int CPyrelok32View::ask(const QString& text, unsigned style) {
    return m_context.services.messageBox->MessageBox(this, text, LoadString(IDS_OWN_CAPTION),
                                                     style);
}

void CPyrelok32View::forgetUserChanges() {
    for (int page = 0; page < m_pSheet->count(); ++page)
        m_pSheet->GetPage(page)->ForgetUserChanges();
}

CPyrelok32View::KeyMask CPyrelok32View::usersKeys(const ServerConfig& config) const {
    KeyMask keys = ServerConfigKeysDiffering(config, m_saved.record);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const FormField field = FormFieldOf(ServerConfigKeys()[i]);
        keys[i] = keys[i] ||
                  m_pSheet->GetPage(field.page)->UserChangedControls().count(field.control) != 0;
    }
    return keys;
}

void CPyrelok32View::reportOutOfRange(const ServerConfig& config, const KeyMask& keys) {
    QStringList lines;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const ServerConfigKey& key = ServerConfigKeys()[i];
        if (!keys[i] || !key.limits || InRange(config.*key.number, *key.limits))
            continue;
        lines << QStringLiteral("%1 is %2. %3")
                     .arg(FormFieldLabel(FormFieldOf(key)))
                     .arg(config.*key.number)
                     .arg(QString::fromStdString(FormatRangeRefusal(*key.limits)));
    }
    if (!lines.isEmpty())
        ask(LoadString(IDP_VALUES_OUT_OF_RANGE)
                .arg(currentFileText(), lines.join(QLatin1Char('\n'))),
            MB_OK | MB_ICONEXCLAMATION);
}

namespace {

// A value as its field shows it: the password never.
QString shownValue(const ServerConfigKey& key, const ServerConfig& config) {
    using Kind = ServerConfigKey::Kind;
    switch (key.kind) {
    case Kind::Text:
        return QLatin1Char('"') + fromWindows1252(config.*key.text) + QLatin1Char('"');
    case Kind::Flag:
        return config.*key.number != 0 ? QStringLiteral("checked") : QStringLiteral("clear");
    default:
        return QString::fromStdString(WrittenValue(key, config));
    }
}

} // namespace

CPyrelok32View::Decision CPyrelok32View::decideOutsideChanges(const ServerConfigChanges& changes,
                                                              const ServerConfig& config,
                                                              KeyMask& keys) {
    using File = ServerConfigChanges::File;
    keys.fill(true);
    if (changes.file == File::Deleted) {
        const int answer =
            ask(LoadString(IDP_FILE_DELETED).arg(currentFileText()), MB_YESNO | MB_ICONEXCLAMATION);
        return answer == IDYES ? Decision::Write : Decision::Stop;
    }
    if (changes.file == File::Replaced) {
        const int answer = ask(LoadString(IDP_FILE_REPLACED).arg(currentFileText()),
                               MB_YESNOCANCEL | MB_ICONEXCLAMATION);
        if (answer == IDNO)
            takeTheFile(changes.now);
        return answer == IDYES ? Decision::Write : Decision::Stop;
    }
    // Kept, or unreadable (the write says why): the user's keys, and where someone else has
    // changed one of them too, to another value, the user's word.
    keys = usersKeys(config);
    const KeyMask differing = ServerConfigKeysDiffering(config, changes.now.record);
    QStringList lines;
    KeyMask both{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        both[i] = changes.file == File::Kept && keys[i] && changes.changed[i] && differing[i];
        if (!both[i])
            continue;
        const ServerConfigKey& key = ServerConfigKeys()[i];
        QString line = FormFieldLabel(FormFieldOf(key));
        if (key.text != &ServerConfig::m_strZNOPassword)
            line += QStringLiteral(": %1 in the file, %2 on the form")
                        .arg(shownValue(key, changes.now.record), shownValue(key, config));
        lines << line;
    }
    if (lines.isEmpty())
        return Decision::Write;
    const int answer =
        ask(LoadString(IDP_FILE_CHANGED_KEYS).arg(currentFileText(), lines.join(QLatin1Char('\n'))),
            MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDNO)
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = keys[i] && !both[i];
    return answer == IDCANCEL ? Decision::Stop : Decision::Write;
}

bool CPyrelok32View::writeCurrentFile() {
    // Another file (Save As) gets the whole record.
    const bool sameFile = g_strConfigPath == m_savedPath;
    // Each round reads the file again when it changed between the look and the write.
    for (int round = 0; round < kSaveRounds; ++round) {
        const ServerConfig before = record();
        ServerConfig config = before;
        const ServerConfigChanges changes =
            ServerConfigChangesSince(g_strConfigPath, sameFile ? m_saved : ServerConfigSnapshot{});
        KeyMask keys;
        keys.fill(true);
        if (sameFile && decideOutsideChanges(changes, config, keys) == Decision::Stop)
            return false;
        const ServerConfigKeysWrite written =
            WriteServerConfigKeys(config, keys, g_strConfigPath, changes.now);
        if (written.changedMeanwhile)
            continue;
        if (!written.result.ok) {
            ask(QStringLiteral("Could not save \"%1\":\n%2")
                    .arg(currentFileText(), QString::fromUtf8(written.result.reason)),
                MB_OK | MB_ICONSTOP);
            return false;
        }
        m_savedPath = g_strConfigPath;
        m_saved = written.written;
        forgetUserChanges();
        if (config != before)
            showRecord(config);
        m_context.document->SetPathName(g_strConfigPath, true);
        g_bUnsaved = 0;
        setTitle(MainWindowTitle(TitleAfter::Save, QString::fromUtf8(g_strConfigName)));
        // The values that came in from the file.
        KeyMask cameIn = ServerConfigKeysDiffering(config, before);
        for (std::size_t i = 0; i < keys.size(); ++i)
            cameIn[i] = cameIn[i] && !keys[i];
        reportOutOfRange(config, cameIn);
        return true;
    }
    ask(QStringLiteral("Could not save \"%1\":\nAnother program keeps changing it. Nothing was "
                       "saved.")
            .arg(currentFileText()),
        MB_OK | MB_ICONSTOP);
    return false;
}

bool CPyrelok32View::saveAs() {
    if (!m_pSheet || !storeActivePage())
        return false;
    UpdateData(true);
    if (refuseEmptyGameName())
        return false;

    FileDialogRequest request;
    request.openForm = false;
    request.defaultExtension = kDefaultExtension;
    if (g_strConfigPath.empty())
        request.initialFileName = fromWindows1252(m_pSheet->m_Page1.m_strGameName);
    request.overwritePrompt = true;
    request.filter = kFilter;
    request.initialDirectory = QString::fromUtf8(g_strGameDir);
    const FileDialogResult chosen = m_context.services.fileDialog->DoModal(this, request);
    if (!chosen.accepted)
        return false;

    const std::string pathBefore = g_strConfigPath;
    const std::string nameBefore = g_strConfigName;
    const int unsavedBefore = g_bUnsaved;

    g_strConfigName = chosen.fileName.toStdString();
    // The chosen path with the file name cut off its end, so it ends with the separator.
    const QString directory = chosen.pathName.left(
        std::max<qsizetype>(0, chosen.pathName.size() - chosen.fileName.size()));
    // Failures of these writes are not reported.
    SettingsStore& store = *m_context.store;
    store.WriteProfileString(kSettingsSection, kLastPathEntry, directory.toStdString());
    StoreZnoCredentials(store, *m_context.passwordProtector,
                        fromWindows1252(m_pSheet->m_Page2.m_strZNOUsername).toStdString(),
                        fromWindows1252(m_pSheet->m_Page2.m_strZNOPassword).toStdString());
    g_strConfigPath = chosen.pathName.toStdString();
    g_bUnsaved = 0;

    if (save())
        return true;
    // Nothing was written: the editor still names the file it named before.
    g_strConfigPath = pathBefore;
    g_strConfigName = nameBefore;
    g_bUnsaved = unsavedBefore;
    return false;
}
