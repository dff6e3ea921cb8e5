#include "app/CMainFrame.h"

#include "app/LockKeys.h"
#include "launcher/RunServer.h"
#include "launcher/WebLinks.h"
#include "res/Images.h"
#include "res/MenuTables.h"
#include "res/Strings.h"
#include "res/resource.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

namespace {

bool isWebLink(int command) {
    return FindWebLink(command) != nullptr;
}

bool isViewCommand(int command) {
    return command == ID_FILE_OPEN || command == ID_FILE_SAVE || command == ID_FILE_SAVE_AS;
}

bool isFrameCommand(int command) {
    return command == ID_RUN_SERVER || command == ID_FILE_RUN || isWebLink(command);
}

constexpr int kIndicatorPollMs = 250;
// How long the normal state must hold after a maximise request before the window is fixed again:
// a compositor answers a request at once, or not at all.
constexpr int kNormalStateSettleMs = 1000;

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool fillsTheScreen(Qt::WindowStates states) {
    return states & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

} // namespace

QPoint KeepFrameOnScreen(const QPoint& intended, const QSize& frameSize, const QRect& available) {
    const auto fit = [](int at, int length, int first, int end) {
        if (at + length > end)
            at = end - length;
        return std::max(at, first);
    };
    return {fit(intended.x(), frameSize.width(), available.left(), available.right() + 1),
            fit(intended.y(), frameSize.height(), available.top(), available.bottom() + 1)};
}

CMainFrame::CMainFrame(FrameContext context) : m_context(std::move(context)) {
    setObjectName(QStringLiteral("CMainFrame"));
}

CMainFrame::~CMainFrame() = default;

bool CMainFrame::PreCreateWindow() {
    // A caption with the system menu and the close box; no minimise or maximise box, no
    // sizing: the size is fixed below, and the view fits it to the form once with setFixedSize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QSize screen = m_context.screenSize.value_or(QSize());
    if (!m_context.screenSize)
        if (const QScreen* primary = QGuiApplication::primaryScreen())
            screen = primary->geometry().size();
    // Integer division truncates toward zero: a screen 597 pixels high gives y = -1. Where the
    // fitted frame would not fit, it is moved inside once it is shown (keepOnScreen).
    move((screen.width() - kFrameWidth) / 2, (screen.height() - kFrameHeight) / 2);
    setFixedSize(kFrameWidth, kFrameHeight);
    setWindowIcon(LoadAppIcon());
    setWindowTitle(MainWindowTitle(TitleAfter::StartOrOpen, LoadString(AFX_IDS_UNTITLED)));
    return true;
}

int CMainFrame::OnCreate() {
    m_pView = new CPyrelok32View(m_context.editor, this);
    setCentralWidget(m_pView);
    if (!m_pView->PreCreateWindow() || m_pView->OnCreate() == -1)
        return -1;
    buildMenuBar();
    buildToolBar();
    buildStatusBar();
    bindAccelerators();
    return 0;
}

bool CMainFrame::HasHandler(int command) const {
    return (m_pView && isViewCommand(command)) || isFrameCommand(command) ||
           m_context.applicationCommands.count(command) != 0;
}

bool CMainFrame::OnCmdMsg(int command) {
    if (m_pView && isViewCommand(command)) {
        if (command == ID_FILE_OPEN)
            m_pView->OnFileOpen();
        else if (command == ID_FILE_SAVE)
            m_pView->OnFileSave();
        else
            m_pView->OnFileSaveAs();
        return true;
    }
    if (command == ID_RUN_SERVER || command == ID_FILE_RUN) {
        OnRunServer();
        return true;
    }
    if (isWebLink(command)) {
        OnWebLink(command);
        return true;
    }
    if (const auto handler = m_context.applicationCommands.find(command);
        handler != m_context.applicationCommands.end() && handler->second) {
        handler->second();
        return true;
    }
    return false;
}

void CMainFrame::OnRunServer() {
    RunServerContext context{this, m_context.editor.services, m_context.editor.winePrefix};
    RunServer(context);
}

void CMainFrame::OnWebLink(int command) {
    OpenWebLink(command, *m_context.editor.services.urls);
}

QAction* CMainFrame::CommandAction(int command) const {
    const auto found = m_actions.find(command);
    return found == m_actions.end() ? nullptr : found->second;
}

QAction* CMainFrame::ensureAction(int command) {
    if (QAction* existing = CommandAction(command))
        return existing;
    auto* action = new QAction(this);
    action->setData(command);
    action->setStatusTip(PromptOf(command));
    action->setToolTip(TooltipOf(command));
    connect(action, &QAction::triggered, this, [this, command] { OnCmdMsg(command); });
    m_actions[command] = action;
    return action;
}

void CMainFrame::buildMenu(QMenu* menu, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::Popup: {
            QMenu* submenu = menu->addMenu(entry.caption);
            buildMenu(submenu, entry.items);
            connect(submenu, &QMenu::aboutToHide, this, &CMainFrame::showIdleWhenMenusClosed);
            break;
        }
        case MenuEntry::Kind::Command: {
            QAction* action = ensureAction(entry.command);
            // The text after "\t" is shown by Qt from the action's shortcut, where the command
            // has one bound (see bindAccelerators).
            action->setText(entry.caption.section(QLatin1Char('\t'), 0, 0));
            if (entry.caption.contains(QLatin1Char('\t')))
                m_shortcutTexts[entry.command] = entry.caption.section(QLatin1Char('\t'), 1);
            menu->addAction(action);
            break;
        }
        }
    }
}

void CMainFrame::buildMenuBar() {
    for (const MenuEntry& entry : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(entry.caption);
        buildMenu(menu, entry.items);
        // While a menu is open the highlighted item is the menu's own title until the user moves
        // to an item; a title has no prompt, so the pane is empty, not "Ready".
        connect(menu, &QMenu::aboutToShow, this, [this] {
            if (m_messagePane)
                m_messagePane->setText(QString());
        });
        connect(menu, &QMenu::aboutToHide, this, &CMainFrame::showIdleWhenMenusClosed);
    }
}

void CMainFrame::buildToolBar() {
    m_wndToolBar = new QToolBar(this);
    m_wndToolBar->setObjectName(QStringLiteral("AFX_IDW_TOOLBAR"));
    m_wndToolBar->setIconSize(QSize(kToolbarImageSize, kToolbarImageSize));
    m_wndToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The bar stays along the top and cannot be dragged off: the frame has one fixed size,
    // fitted to the form under a bar at the top, and a bar at a side or floating would cut the
    // form or leave a gap.
    m_wndToolBar->setMovable(false);
    m_wndToolBar->setFloatable(false);
    m_wndToolBar->setAllowedAreas(Qt::TopToolBarArea);
    const QPixmap strip = LoadBitmap(IDR_MAINFRAME);
    int image = 0;
    for (const int command : MainToolBar()) {
        if (command == ID_SEPARATOR) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* action = ensureAction(command);
        action->setIcon(
            QIcon(strip.copy(image * kToolbarImageSize, 0, kToolbarImageSize, kToolbarImageSize)));
        action->setIconVisibleInMenu(false); // the menu shows text only
        ++image;
        m_wndToolBar->addAction(action);
        // The server button is on no menu, so it has no text; its string carries no tooltip
        // either, so Qt shows none for it. Screen readers get the prompt.
        m_wndToolBar->widgetForAction(action)->setAccessibleName(PromptOf(command));
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
}

void CMainFrame::buildStatusBar() {
    m_wndStatusBar = new QStatusBar(this);
    m_wndStatusBar->setObjectName(QStringLiteral("AFX_IDW_STATUS_BAR"));
    m_wndStatusBar->setSizeGripEnabled(false); // drawn even on a fixed-size window otherwise
    m_messagePane = new QLabel(LoadString(AFX_IDS_IDLEMESSAGE), m_wndStatusBar);
    m_messagePane->setObjectName(QStringLiteral("messagePane"));
    m_wndStatusBar->addWidget(m_messagePane, 1);
    for (const int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}) {
        auto* pane = new QLabel(m_wndStatusBar);
        pane->setObjectName(QStringLiteral("indicator%1").arg(id));
        pane->setAlignment(Qt::AlignCenter);
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(LoadString(id)) + 8);
        m_wndStatusBar->addPermanentWidget(pane);
        m_indicators[id] = pane;
    }
    setStatusBar(m_wndStatusBar);
    UpdateIndicators();
    if (CanReadLockKeys()) {
        // The X server does not tell us when a lock key changes, so look now and then.
        m_indicatorTimer = new QTimer(this);
        connect(m_indicatorTimer, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
        m_indicatorTimer->start(kIndicatorPollMs);
    }
}

void CMainFrame::bindAccelerators() {
    // Only keys whose command has a handler here are bound; the others would do nothing and
    // are better left to the focused control (an edit box's own copy and paste keys).
    for (const Accelerator& accelerator : MainAccelerators()) {
        if (!HasHandler(accelerator.command))
            continue;
        const QKeySequence keys(accelerator.keys);
        QAction* action = CommandAction(accelerator.command);
        const auto shown = m_shortcutTexts.find(accelerator.command);
        if (action && shown != m_shortcutTexts.end() &&
            QKeySequence::fromString(shown->second, QKeySequence::PortableText) == keys) {
            action->setShortcut(keys);
        } else {
            // The menu item shows no shortcut text, so the key gets a binding of its own.
            auto* shortcut = new QShortcut(keys, this);
            const int command = accelerator.command;
            connect(shortcut, &QShortcut::activated, this, [this, command] { OnCmdMsg(command); });
        }
    }
}

QString CMainFrame::MessageText() const {
    return m_messagePane ? m_messagePane->text() : QString();
}

QString CMainFrame::IndicatorText(int indicatorId) const {
    const auto pane = m_indicators.find(indicatorId);
    return pane == m_indicators.end() ? QString() : pane->second->text();
}

void CMainFrame::UpdateIndicators() {
    const LockKeyState state = ReadLockKeys();
    const std::pair<int, std::optional<bool>> panes[] = {
        {ID_INDICATOR_CAPS, state.caps},
        {ID_INDICATOR_NUM, state.num},
        {ID_INDICATOR_SCRL, state.scroll},
    };
    for (const auto& [id, on] : panes)
        if (QLabel* pane = m_indicators[id])
            pane->setText(on.value_or(false) ? LoadString(id) : QString());
}

void CMainFrame::showPrompt(const QString& tip) {
    if (!m_messagePane)
        return;
    if (!tip.isEmpty()) {
        m_messagePane->setText(tip);
        return;
    }
    // Qt sends an empty tip both for an item without a prompt and when the pointer leaves a
    // button: inside an open menu the pane stays empty, elsewhere the tool is idle.
    const bool menuOpen = qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
    m_messagePane->setText(menuOpen ? QString() : LoadString(AFX_IDS_IDLEMESSAGE));
}

void CMainFrame::showIdleWhenMenusClosed() {
    // aboutToHide comes while the menu is still the active popup; look once it is gone.
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::activePopupWidget() && m_messagePane)
            m_messagePane->setText(LoadString(AFX_IDS_IDLEMESSAGE));
    });
}

QRect CMainFrame::availableArea() const {
    if (m_context.availableArea)
        return *m_context.availableArea;
    if (m_context.screenSize)
        return QRect(QPoint(0, 0), *m_context.screenSize);
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect();
}

void CMainFrame::keepOnScreen() {
    const QRect available = availableArea();
    if (!m_intendedPos || available.isEmpty())
        return;
    // A frame larger than the area (a large desktop font on a small screen) shrinks to it first,
    // its form scrolling inside.
    if (m_pView)
        m_pView->FitFrameWithin(frameGeometry().size(), available.size());
    // The window manager places the frame's outer corner at pos(), so a corner inside the area
    // keeps the title bar on the screen, where the mouse can reach it to move the window.
    const QPoint placed = KeepFrameOnScreen(*m_intendedPos, frameGeometry().size(), available);
    if (placed != pos())
        move(placed);
}

QMenu* CMainFrame::createPopupMenu() {
    // Qt's default lists the toolbar's show/hide action, an item without text since the bar has
    // no title; the bars are always there.
    return nullptr;
}

void CMainFrame::setVisible(bool visible) {
    // Shown for the first time: the frame has its final size, so only now can it be kept on a
    // small screen. This runs before the window exists, while Qt still takes the position as the
    // outer corner of a frame whose title bar and borders are not known yet.
    if (visible && !m_intendedPos) {
        m_intendedPos = pos();
        m_awaitingFrameMargins = true;
        keepOnScreen();
    }
    QMainWindow::setVisible(visible);
    if (visible && onWayland())
        watchWindowState();
}

// On Wayland, Qt draws the title bar itself and offers maximise and minimise whatever the
// window's flags say. A maximised window must take the size the compositor sends; one that keeps
// its fixed size is disconnected ("xdg_surface geometry does not match the configured maximized
// state"), which ends the tool and loses what was typed. So when the window is to be maximised
// (by that button or by a program), it is let free to take that size for a moment, put back to
// its normal state at once, and fixed again once the normal state has held. The window's state
// changes inside the request, before the compositor can answer it, so the size is free in time.
// Minimising is harmless.
void CMainFrame::watchWindowState() {
    QWindow* window = windowHandle();
    if (m_watchingState || !window)
        return;
    m_watchingState = true;
    m_refixTimer = new QTimer(this);
    m_refixTimer->setSingleShot(true);
    m_refixTimer->setInterval(kNormalStateSettleMs);
    connect(m_refixTimer, &QTimer::timeout, this, &CMainFrame::fixSizeAgain);
    connect(window, &QWindow::windowStateChanged, this, &CMainFrame::onWindowStateChanged);
}

void CMainFrame::onWindowStateChanged(Qt::WindowState state) {
    QWindow* window = windowHandle();
    if (!fillsTheScreen(state)) {
        if (m_sizeReleased)
            m_refixTimer->start();
        return;
    }
    m_refixTimer->stop();
    if (!m_sizeReleased) {
        m_sizeReleased = true;
        window->setMinimumSize(QSize(0, 0));
        window->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    // Later, outside the request: a state the compositor has not applied yet is only taken
    // back here, and the state it then reports comes back through this handler.
    QTimer::singleShot(0, this, [this] {
        if (QWindow* current = windowHandle(); current && fillsTheScreen(current->windowStates()))
            current->setWindowStates(Qt::WindowNoState);
    });
}

void CMainFrame::fixSizeAgain() {
    QWindow* window = windowHandle();
    if (!m_sizeReleased || !window || fillsTheScreen(window->windowStates()))
        return;
    m_sizeReleased = false;
    window->setMinimumSize(minimumSize());
    window->setMaximumSize(maximumSize());
    if (size() != minimumSize())
        resize(minimumSize());
}

bool CMainFrame::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::StatusTip:
        showPrompt(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    case QEvent::Move:
        // The window manager has framed the window: place it again with the frame's real size,
        // once, before the user can have moved it.
        if (m_awaitingFrameMargins && frameGeometry() != geometry()) {
            m_awaitingFrameMargins = false;
            keepOnScreen();
        }
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}
