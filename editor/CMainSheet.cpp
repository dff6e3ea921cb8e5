#include "editor/CMainSheet.h"

#include "res/Strings.h"
#include "res/resource.h"

#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTabBar>

// Every way the bar can change its tab (click, wheel, arrow keys, mnemonic) passes through
// event(); it runs with the bar's signals blocked, so the sheet has not switched yet when the
// page being left is asked.
class SheetTabBar final : public QTabBar {
public:
    explicit SheetTabBar(CMainSheet* sheet) : QTabBar(sheet), m_sheet(sheet) {}

protected:
    bool event(QEvent* event) override {
        const int before = currentIndex();
        bool handled = false;
        {
            const QSignalBlocker blocker(this);
            handled = QTabBar::event(event);
        }
        m_sheet->decideSwitch(before);
        return handled;
    }

private:
    CMainSheet* m_sheet;
};

CMainSheet::CMainSheet(int captionId, QWidget* parent, int selectPage,
                       MessageBoxService* messageBox)
    : QTabWidget(parent), m_startPage(selectPage) {
    setWindowTitle(LoadString(captionId));
    setTabBar(new SheetTabBar(this));
    for (CPropertyPage* page :
         {static_cast<CPropertyPage*>(&m_Page1), static_cast<CPropertyPage*>(&m_Page2),
          static_cast<CPropertyPage*>(&m_Page3)}) {
        page->setMessageCaption(LoadString(AFX_IDS_APP_TITLE));
        page->setMessageBoxService(messageBox);
        addTab(page, page->caption());
    }
}

// The pages are members: they go before the tab widget, each leaving it as it is destroyed.
CMainSheet::~CMainSheet() = default;

bool CMainSheet::Create() {
    CPropertyPage* first = GetPage(m_startPage);
    if (!first)
        return false;
    first->Create();
    watchKeys(first);
    // As a sheet does when it opens: the keyboard starts in the page's first control.
    if (QWidget* control = first->firstTabStop())
        control->setFocus(Qt::OtherFocusReason);
    QTabWidget::setCurrentIndex(m_startPage); // no page was in front: nothing to store
    show();
    return true;
}

CPropertyPage* CMainSheet::GetActivePage() const {
    return GetPage(currentIndex());
}

CPropertyPage* CMainSheet::GetPage(int index) const {
    return qobject_cast<CPropertyPage*>(widget(index));
}

bool CMainSheet::SetActivePage(int index) {
    CPropertyPage* entering = GetPage(index);
    if (!entering)
        return false;
    if (index == currentIndex())
        return true;
    if (CPropertyPage* leaving = GetActivePage();
        leaving && leaving->isCreated() && !leaving->OnKillActive())
        return false;
    if (entering->isCreated())
        entering->OnSetActive();
    else {
        entering->Create(); // its first exchange; the activation does not repeat it
        watchKeys(entering);
    }
    QTabWidget::setCurrentIndex(index);
    return true;
}

void CMainSheet::decideSwitch(int before) {
    const int wanted = tabBar()->currentIndex();
    if (wanted == before)
        return;
    {
        const QSignalBlocker blocker(tabBar());
        tabBar()->setCurrentIndex(before);
    }
    SetActivePage(wanted);
}

bool CMainSheet::switchByKeys(QKeyEvent* event) {
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!tab || !(event->modifiers() & Qt::ControlModifier))
        return false;
    const int step =
        event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier) ? -1 : 1;
    const int pages = count();
    int target = currentIndex();
    for (int pass = 0; pass < pages; ++pass) {
        target = (target + step + pages) % pages;
        if (isTabEnabled(target))
            break;
    }
    SetActivePage(target);
    event->accept();
    return true;
}

void CMainSheet::keyPressEvent(QKeyEvent* event) {
    // Ctrl+Tab and Ctrl+Shift+Tab are the sheet's, not the bar's.
    if (!switchByKeys(event))
        QTabWidget::keyPressEvent(event);
}

bool CMainSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && switchByKeys(static_cast<QKeyEvent*>(event)))
        return true;
    return QTabWidget::eventFilter(watched, event);
}

void CMainSheet::watchKeys(CPropertyPage* page) {
    for (QWidget* control : page->findChildren<QWidget*>())
        control->installEventFilter(this);
}
