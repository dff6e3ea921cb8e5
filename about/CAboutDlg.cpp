#include "about/CAboutDlg.h"

#include "about/CRichText.h"
#include "about/CTabStrip.h"
#include "platform/MessageBox.h"
#include "res/AboutTemplate.h"
#include "res/Images.h"
#include "res/Strings.h"
#include "res/resource.h"

#include <QApplication>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent ? parent : QApplication::activeWindow(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    const DialogTemplate& tmpl = aboutTemplate();
    setWindowTitle(tmpl.caption);
    setObjectName(QStringLiteral("CAboutDlg"));

    const ControlFactory factory = [this](const ControlTemplate& c, QWidget* host) -> QWidget* {
        if (c.id == IDC_TABSTRIP)
            return m_tabStrip = new CTabStrip(host);
        if (c.id == IDC_RICHTEXT)
            return m_richText = new CRichText(host);
        return nullptr;
    };
    // Laid out in the desktop's font, as the form is, so both read alike.
    setFont(dialogFont());
    const BuiltDialog built = buildDialog(tmpl, this, font(), factory, &LoadBitmap);
    setFixedSize(built.size);

    if (auto* ok = qobject_cast<QPushButton*>(built.item(IDOK_BUTTON)))
        connect(ok, &QPushButton::clicked, this, &CAboutDlg::OnOK);
    connect(m_tabStrip, &CTabStrip::Click, this, &CAboutDlg::OnClickTabStrip);
    restoreSavedState();
}

void CAboutDlg::restoreSavedState() {
    m_tabStrip->restoreTabs(aboutTabCaptions());
    m_richText->setFont(aboutRichTextFont());
    m_richText->clear();
}

int CAboutDlg::DoModal() {
    // Each opening starts from the controls' saved state, as a newly created window would, even
    // when this object is shown again.
    restoreSavedState();
    OnInitDialog();
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int CAboutDlg::textIdForTab(int index) {
    switch (index) {
    case 0:
        return IDS_ABOUT_CREDITS;
    case 1:
        return IDS_ABOUT_IMAGES;
    case 2:
        return IDS_ABOUT_THANKS;
    default:
        return 0;
    }
}

bool CAboutDlg::OnInitDialog() {
    m_richText->Refresh();
    m_richText->setText(LoadString(IDS_ABOUT_CREDITS));
    if (QWidget* ok = findChild<QWidget*>(QStringLiteral("ctl%1").arg(IDOK_BUTTON)))
        ok->setFocus(Qt::OtherFocusReason);
    return true;
}

void CAboutDlg::OnClickTabStrip() {
    // With no tab selected (index -1) the text stays as it is.
    if (const int id = textIdForTab(m_tabStrip->currentIndex()))
        m_richText->setText(LoadString(id));
}

void CAboutDlg::OnOK() {
    accept();
}
