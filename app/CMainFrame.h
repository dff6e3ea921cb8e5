#pragma once
// CMainFrame: the main frame, a QMainWindow: the one fixed-size top-level window with menu,
// toolbar and status bar around the editor view, and the target of Run and the web links.

#include "editor/CPyrelok32View.h"

#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <map>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolBar;
struct MenuEntry;

inline constexpr int kFrameWidth = 440;
inline constexpr int kFrameHeight = 600;

struct FrameContext {
    EditorContext editor;            // handed on to the view
    std::optional<QSize> screenSize; // the primary screen's size; the real one when unset
    // The part of that screen that panels leave free: the real one when neither is set, the
    // whole screenSize when only that is.
    std::optional<QRect> availableArea;
    std::map<int, std::function<void()>> applicationCommands; // the end of the command route
};

// Where the fitted frame goes: `intended` while the whole frame (`frameSize`, title bar and
// borders included when known) fits in `available`; otherwise moved just enough to fit, and
// never with its top-left corner, where the title bar is, outside.
QPoint KeepFrameOnScreen(const QPoint& intended, const QSize& frameSize, const QRect& available);

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(FrameContext context);
    ~CMainFrame() override;

    // Window flags, the centred 440 x 600 geometry, the icon and the start-up caption. True.
    bool PreCreateWindow();
    // Creates the view (its PreCreateWindow and OnCreate), then the menu, the toolbar, the status
    // bar and the accelerators. 0, or -1 when the view could not be created.
    int OnCreate();

    CPyrelok32View* GetActiveView() const { return m_pView; }

    // Sends a command along the route: the view, then the frame, then the application. False
    // when nobody on the route handles it.
    bool OnCmdMsg(int command);
    bool HasHandler(int command) const;

    // The action a menu item or toolbar button sends `command` through; null when none.
    QAction* CommandAction(int command) const;
    // The text of the status bar's message pane and of the CAP / NUM / SCRL panes.
    QString MessageText() const;
    QString IndicatorText(int indicatorId) const;
    // Reads the lock keys into their panes (also polled on a timer when there is an X display).
    void UpdateIndicators();

    // No menu to hide or show the bars: a right-click on them opens nothing.
    QMenu* createPopupMenu() override;
    // The first show keeps the fitted frame inside the screen's available area.
    void setVisible(bool visible) override;

    QStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;

public slots:
    void OnRunServer();
    void OnWebLink(int command);

protected:
    bool event(QEvent* event) override;

private:
    QAction* ensureAction(int command);
    void buildMenu(QMenu* menu, const std::vector<MenuEntry>& entries);
    void buildMenuBar();
    void buildToolBar();
    void buildStatusBar();
    void bindAccelerators();
    void showPrompt(const QString& tip);
    QRect availableArea() const;
    void keepOnScreen();
    void showIdleWhenMenusClosed();
    // Wayland: see watchWindowState in the source.
    void watchWindowState();
    void onWindowStateChanged(Qt::WindowState state);
    void fixSizeAgain();

    FrameContext m_context;
    CPyrelok32View* m_pView = nullptr;
    std::map<int, QAction*> m_actions;
    std::map<int, QString> m_shortcutTexts; // what the menu shows after "\t", per command
    QLabel* m_messagePane = nullptr;
    std::map<int, QLabel*> m_indicators;
    QTimer* m_indicatorTimer = nullptr;
    std::optional<QPoint> m_intendedPos; // where the frame stood when first shown
    bool m_awaitingFrameMargins = false; // placed before the window manager framed it
    bool m_watchingState = false;
    bool m_sizeReleased = false; // the window may take the size a compositor gives it
    QTimer* m_refixTimer = nullptr;
};
