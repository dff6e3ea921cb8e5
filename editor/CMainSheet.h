#pragma once
// CMainSheet: the property sheet, a QTabWidget holding the three pages, without
// OK, Cancel or Apply. A page switch is decided before it happens: the page being left must
// store its controls first, and when that fails the other page is never shown.

#include "editor/CPage1.h"
#include "editor/CPage2.h"
#include "editor/CPage3.h"

#include <QTabWidget>

class MessageBoxService;

class CMainSheet : public QTabWidget {
    Q_OBJECT
public:
    // `captionId`: string of the sheet's caption; `selectPage`: the page shown first.
    CMainSheet(int captionId, QWidget* parent, int selectPage, MessageBoxService* messageBox);
    ~CMainSheet() override;

    // Creates the page shown first (its controls and their first exchange) and shows the sheet.
    bool Create();

    CPropertyPage* GetActivePage() const;
    CPropertyPage* GetPage(int index) const;
    // The same switch a click makes: the page left stores itself first, and may refuse.
    bool SetActivePage(int index);

    // Declaration order is construction order; the pages are added Game Setup first.
    CPage2 m_Page2;
    CPage1 m_Page1;
    CPage3 m_Page3;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Ctrl+Tab and Ctrl+Shift+Tab typed in a page's control: some controls (a list) would take
    // them as text and the sheet would never see them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SheetTabBar;
    // The tab bar moved from `before` to its current index with its signals blocked: put it
    // back, and let the switch happen only if the page being left agrees.
    void decideSwitch(int before);
    // Ctrl+Tab / Ctrl+Shift+Tab: true when `event` is one, after trying the switch.
    bool switchByKeys(QKeyEvent* event);
    void watchKeys(CPropertyPage* page);

    int m_startPage = 0;
};
