#pragma once
// CAboutDlg: the About box, a modal QDialog built from template 100 that shows
// the version, picture 154, the legal lines and three credit texts chosen by a tab strip.

#include <QDialog>

class CTabStrip;
class CRichText;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    // Without a parent the active window becomes the owner, as the main window did before.
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Opens the box modally, on the "Credits" tab every time. IDOK or IDCANCEL.
    int DoModal();

    // The string id shown for a tab index of the strip; 0 (nothing) outside its three tabs.
    static int textIdForTab(int index);

    CTabStrip* tabStrip() const { return m_tabStrip; }
    CRichText* richText() const { return m_richText; }

public slots:
    void OnClickTabStrip();
    void OnOK();

protected:
    bool OnInitDialog();

private:
    void restoreSavedState();

    CTabStrip* m_tabStrip = nullptr;
    CRichText* m_richText = nullptr;
};
