// The main frame built from the menu, toolbar and accelerator tables, its geometry, its status
// bar and where each command ends up.
#include "app/CMainFrame.h"
#include "editor/CMainSheet.h"
#include "launcher/WebLinks.h"
#include "res/resource.h"
#include "tests/app/FrameDoubles.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>
#include <set>

namespace {

// Each test here builds a frame with makeFrame over the doubles in FrameDoubles, drives it with
// actions, keys or mouse events, and reads back either the frame's own state or what the doubles
// and applicationCalls recorded. The parameterised fixtures further down add a table row to the
// same set-up. The frame points into the fixture's document, store and protector, so it must go
// first; tests hold it in a local variable, which ends before the fixture does.
class FrameTest : public ::testing::Test, protected FrameDoubles {
protected:
    // GoogleTest makes a new fixture, and with it new doubles, for each test. This call takes no
    // arguments, so what it resets lives outside the fixture and would otherwise carry over from
    // the test before.
    void SetUp() override { ResetEditorState(); }

    // The screen is passed in rather than read from the machine, so expected positions hold
    // wherever the tests run. An unset available area stands for the whole screen.
    std::unique_ptr<CMainFrame> makeFrame(std::optional<QSize> screen = QSize(1024, 768),
                                          std::optional<QRect> available = std::nullopt) {
        FrameContext frameContext = context();
        frameContext.screenSize = screen;
        frameContext.availableArea = available;
        // These three commands are recorded instead of carried out. The id is captured by value
        // because the loop variable is gone when the command fires; `this` is captured too, so the
        // frame must not outlive the fixture.
        for (const int id : {ID_FILE_NEW, ID_APP_ABOUT, ID_APP_EXIT})
            frameContext.applicationCommands[id] = [this, id] {
                applicationCalls.push_back(id);
            };
        // The frame comes back created but neither fitted nor shown. Tests that need the final
        // size call OnInitialUpdate themselves, and those that send input or look at the window
        // show it first.
        return CreatedFrame(std::move(frameContext));
    }

    // One entry per call, in order, so a command delivered twice fails a comparison with a
    // one-element vector.
    std::vector<int> applicationCalls;
};

// One line per menu entry: its menu path, the caption as menu 128 spells it (shortcut text
// after "\t"), the command id and the status-bar prompt.
void describeMenu(const QMenu* menu, const QString& path, std::vector<std::string>& out) {
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out.push_back((path + QStringLiteral(" | -")).toStdString());
        } else if (action->menu()) {
            out.push_back((path + QStringLiteral(" | ") + action->text() + QStringLiteral(" >"))
                              .toStdString());
            // Entries of a submenu are prefixed with its own caption, not the full path:
            // "&Internet | ..." rather than "&Help | &Internet | ...". The descent happens on the
            // spot, so they follow their title line directly.
            describeMenu(action->menu(), action->text(), out);
        } else {
            // An action may carry an icon as long as the menu hides it. A failure is reported
            // without ending the walk, so the list is still complete for the comparison.
            EXPECT_TRUE(action->icon().isNull() || !action->isIconVisibleInMenu())
                << "a picture in the menu: " << action->text().toStdString();
            QString caption = action->text();
            // The tab is added only with a shortcut: "&New" with Ctrl+N becomes "&New\tCtrl+N",
            // while "&Run..." stays bare.
            if (!action->shortcut().isEmpty())
                caption += QLatin1Char('\t') + action->shortcut().toString();
            // An action without a prompt ends in " | " with nothing after it, as the website
            // entries do. Passing all four strings to one arg() call keeps a percent sign in a
            // caption from being taken for a placeholder.
            out.push_back(QStringLiteral("%1 | %2 | %3 | %4")
                              .arg(path, caption, QString::number(action->data().toInt()),
                                   action->statusTip())
                              .toStdString());
        }
    }
}

// The whole menu tree is flattened to lines and compared as one vector, so a missing, extra or
// moved entry fails just as a wrong caption, id or prompt does.
TEST_F(FrameTest, MenuBarIsMenu128) {
    auto frame = makeFrame();
    std::vector<std::string> built;
    for (const QAction* top : frame->menuBar()->actions()) {
        built.push_back(("bar | " + top->text() + " >").toStdString());
        describeMenu(top->menu(), top->text(), built);
    }
    // The last link's caption is this constant itself, so the expected line follows when the host
    // changes.
    const std::string host = kWebSiteHost;
    const std::vector<std::string> expected{
        "bar | &File >",
        "&File | &New\tCtrl+N | 57600 | Create a new document",
        "&File | &Open...\tCtrl+O | 57601 | Open an existing document",
        "&File | &Save\tCtrl+S | 57603 | Save the active document",
        "&File | Save &As... | 57604 | Save the active document with a new name",
        "&File | -",
        "&File | &Run... | 32777 | Run Dedicated Server",
        "&File | -",
        "&File | E&xit | 57665 | Quit the application; prompts to save documents",
        "bar | &Help >",
        "&Help | &Internet >",
        "&Internet | Pyrelok website | 32772 | ",
        "&Internet | -",
        "&Internet | Multiplayer Settings Tutorial | 32778 | Tutorial written by Maren Tolliver",
        "&Internet | -",
        "&Internet | Varnock Manager website | 32773 | ",
        "&Internet | Varnock Manager FAQ | 32774 | ",
        "&Internet | Varnock Manager - Known Bugs | 32775 | ",
        "&Internet | -",
        "&Internet | " + host + " | 32776 | ",
        "&Help | -",
        "&Help | &About Pyrelok32... | 57664 | Display program information, version number and "
        "copyright",
    };
    EXPECT_EQ(built, expected);
}

TEST_F(FrameTest, ToolBarIsToolbar128) {
    auto frame = makeFrame();
    QToolBar* bar = frame->m_wndToolBar;
    ASSERT_NE(bar, nullptr);
    struct Button {
        int command; // 0: separator
        const char* prompt;
        const char* tooltip;
    };
    const std::vector<Button> expected{
        {ID_FILE_NEW, "Create a new document", "New"},
        {ID_FILE_OPEN, "Open an existing document", "Open"},
        {ID_FILE_SAVE, "Save the active document", "Save"},
        {0, "", ""},
        {ID_RUN_SERVER, "Start Varnock Dedicated Server", ""}, // a prompt, but no tooltip
        {0, "", ""},
        {ID_APP_ABOUT, "Display program information, version number and copyright", "About"},
    };
    const QList<QAction*> actions = bar->actions();
    // The loop below indexes the actions by position in the expected table, so a difference in
    // length has to end the test here.
    ASSERT_EQ(actions.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        QAction* action = actions[qsizetype(i)];
        // A separator is no QToolButton, so the button checks below would fail on it.
        if (expected[i].command == 0) {
            EXPECT_TRUE(action->isSeparator());
            continue;
        }
        EXPECT_EQ(action->data().toInt(), expected[i].command);
        EXPECT_EQ(action->statusTip(), QString::fromLatin1(expected[i].prompt));
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        ASSERT_NE(button, nullptr);
        // Read from the button, the widget the pointer rests on. Qt falls back to an action's text
        // when it has no tooltip, so the empty one of the server button is worth pinning.
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(expected[i].tooltip));
        EXPECT_TRUE(button->autoRaise()); // flat
        EXPECT_FALSE(action->icon().isNull());
    }
    EXPECT_EQ(bar->iconSize(), QSize(22, 22));
    EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);
    // Along the top only: no handle to drag it by, no floating.
    EXPECT_FALSE(bar->isMovable());
    EXPECT_FALSE(bar->isFloatable());
    EXPECT_EQ(bar->allowedAreas(), Qt::TopToolBarArea);
}

// The frame is fitted once to the form under a bar along the top: a bar dragged to a side or off
// the frame would cut the form.
TEST_F(FrameTest, ToolBarDraggedTowardsEachSideStaysOnTopWithTheFormInView) {
    auto frame = makeFrame();
    // Fitting comes before showing, in the same order as ShownFrame, so the rectangle taken below
    // is the final size.
    frame->GetActiveView()->OnInitialUpdate();
    frame->show();
    // The drags go to the native window, which has to exist and be on screen before it gets them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QToolBar* bar = frame->m_wndToolBar;
    QWindow* window = frame->windowHandle();
    const QRect inside = frame->rect();
    // Where a movable bar's handle is, at its left end.
    QStyleOptionToolBar option;
    // The option claims Movable although the bar is not, because the style gives a handle
    // rectangle only for a movable bar. The horizontal state puts that handle at the left end
    // instead of along the top.
    option.initFrom(bar);
    option.features = QStyleOptionToolBar::Movable;
    option.toolBarArea = Qt::TopToolBarArea;
    option.state |= QStyle::State_Horizontal;
    const QRect handleRect = bar->style()->subElementRect(QStyle::SE_ToolBarHandle, &option, bar);
    // With an empty rectangle the press could miss the spot where a handle would be, and the test
    // would pass without having tried a real drag.
    ASSERT_FALSE(handleRect.isEmpty());
    // Mouse events sent to the window use the frame's coordinates, so the point is mapped out of
    // the bar's own.
    const QPoint handle = bar->mapTo(frame.get(), handleRect.center());
    const struct {
        const char* side;
        QPoint to;
    } drags[] = {
        {"left", {2, inside.height() / 2}},
        {"right", {inside.width() - 3, inside.height() / 2}},
        {"bottom", {inside.width() / 2, inside.height() - 3}},
        {"off the frame", {inside.width() + 150, inside.height() + 150}},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.side);
        // Straight down out of the bar first: a drag that starts along the bar only reorders it.
        const QPoint outOfTheBar = handle + QPoint(0, bar->height());
        QTest::mousePress(window, Qt::LeftButton, {}, handle);
        QTest::mouseMove(window, outOfTheBar);
        // Eight even moves imitate a hand: for a target 80 pixels away the pointer goes 10, 20 and
        // so on up to 80, so the last move lands on the point of release.
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window, outOfTheBar + (drag.to - outOfTheBar) * step / 8);
        QTest::mouseRelease(window, Qt::LeftButton, {}, drag.to);
        // A move of the bar would lead to a new layout through the event loop; it has to run
        // before positions are measured.
        QApplication::processEvents();

        EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);
        EXPECT_FALSE(bar->isFloating());
        QWidget* page = frame->GetActiveView()->m_pSheet->currentWidget();
        // Only direct children of the current page named "ctl" plus digits count as form controls,
        // which leaves out the inner widgets that compound controls create for themselves.
        const QList<QWidget*> controls = page->findChildren<QWidget*>(
            QRegularExpression(QStringLiteral("^ctl\\d+$")), Qt::FindDirectChildrenOnly);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(controls.isEmpty());
        for (QWidget* control : controls) {
            // A control's position is relative to its page. Mapped to the frame, it can be
            // compared with both the frame's rectangle and the bar's geometry.
            const QRect onFrame(control->mapTo(frame.get(), QPoint()), control->size());
            EXPECT_TRUE(inside.contains(onFrame)) << control->objectName().toStdString();
            EXPECT_FALSE(onFrame.intersects(bar->geometry()))
                << control->objectName().toStdString();
        }
    }
}

TEST_F(FrameTest, OnlyKeysWithHandlersAreBound) {
    auto frame = makeFrame();
    std::set<QString> bound;
    // Keys can be bound through actions or through separate QShortcut objects, so both are
    // gathered from the whole frame. The set counts a key once even if several actions carry it.
    for (const QAction* action : frame->findChildren<QAction*>())
        for (const QKeySequence& keys : action->shortcuts())
            bound.insert(keys.toString());
    for (const QShortcut* shortcut : frame->findChildren<QShortcut*>())
        bound.insert(shortcut->key().toString());
    // Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z, Ctrl+P, Alt+Backspace, Shift+Del, Ctrl+Ins, Shift+Ins, F6
    // and Shift+F6 stay with the focused control.
    EXPECT_EQ(bound, (std::set<QString>{"Ctrl+N", "Ctrl+O", "Ctrl+S", "Ctrl+R"}));
    // "&Run..." shows no shortcut text although Ctrl+R sends its command.
    EXPECT_TRUE(frame->CommandAction(ID_FILE_RUN)->shortcut().isEmpty());
}

TEST_F(FrameTest, AcceleratorsReachTheirHandlers) {
    auto frame = makeFrame();
    frame->show();
    frame->activateWindow();
    // Qt delivers window shortcuts only in the active window, so keys sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

    QTest::keyClick(frame.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(applicationCalls, std::vector<int>{ID_FILE_NEW});

    // Ctrl+R runs the server exactly as the menu does: first the look for a running game.
    QTest::keyClick(frame.get(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(fakes.windows.queries.size(), 1u);

    QTest::keyClick(frame.get(), Qt::Key_O, Qt::ControlModifier);
    // Ends the test unless there is exactly one request, because the next line reads it and the
    // count for Save below relies on it.
    ASSERT_EQ(fakes.fileDialog.requests.size(), 1u);
    EXPECT_TRUE(fakes.fileDialog.requests[0].openForm);

    // Only message boxes are counted here, while the open dialog above has already left one
    // request. With no boxes so far the sum stands at 0 + 1, so Save must bring it to at least 2,
    // by a box or by a dialog.
    const size_t boxesBefore = fakes.messageBox.calls.size();
    QTest::keyClick(frame.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_GT(fakes.messageBox.calls.size() + fakes.fileDialog.requests.size(), boxesBefore + 1)
        << "Save reached nobody";
    // Still the single entry from Ctrl+N: none of the later keys went to the application's
    // commands.
    EXPECT_EQ(applicationCalls, std::vector<int>{ID_FILE_NEW});
}

// A command id and the one place it is expected to end up.
struct Route {
    int command;
    enum Target { Application, RunServer, WebLink, View } target;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Route's namespace;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Route& route, std::ostream* out) {
    *out << "command " << route.command;
}

class FrameRouteTest : public FrameTest, public ::testing::WithParamInterface<Route> {};

// Triggers the action directly, without key or click, then tells from the doubles which handler
// ran. The checks that other doubles stayed untouched catch a command that reaches two handlers.
TEST_P(FrameRouteTest, CommandReachesItsHandler) {
    auto frame = makeFrame();
    const Route route = GetParam();
    QAction* action = frame->CommandAction(route.command);
    ASSERT_NE(action, nullptr);
    action->trigger();
    // A file dialog or a message box counts equally, so the test does not depend on which of them
    // open, save or save-as shows first.
    const bool viewActed = !fakes.fileDialog.requests.empty() || !fakes.messageBox.calls.empty();
    switch (route.target) {
    case Route::Application:
        EXPECT_EQ(applicationCalls, std::vector<int>{route.command});
        EXPECT_FALSE(viewActed);
        break;
    // viewActed is left out of this case, so a message box shown while starting the server does
    // not fail it.
    case Route::RunServer:
        EXPECT_EQ(fakes.windows.queries, std::vector<std::string>{"Varnock 3 Demo"});
        EXPECT_TRUE(applicationCalls.empty());
        break;
    case Route::WebLink:
        // The expected address comes from the same lookup by id, so this proves that each command
        // opens its own link, not what the address is.
        EXPECT_EQ(fakes.urls.urls, std::vector<QString>{WebLinkAddress(route.command)});
        EXPECT_TRUE(applicationCalls.empty());
        EXPECT_FALSE(viewActed);
        break;
    case Route::View:
        EXPECT_TRUE(viewActed);
        EXPECT_TRUE(applicationCalls.empty());
        EXPECT_TRUE(fakes.windows.queries.empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameRouteTest,
    ::testing::Values(Route{ID_FILE_NEW, Route::Application},
                      Route{ID_APP_ABOUT, Route::Application},
                      Route{ID_APP_EXIT, Route::Application}, Route{ID_FILE_RUN, Route::RunServer},
                      Route{ID_RUN_SERVER, Route::RunServer}, Route{ID_WEB_PYRELOK, Route::WebLink},
                      Route{ID_WEB_TUTORIAL, Route::WebLink}, Route{ID_WEB_VARNMAN, Route::WebLink},
                      Route{ID_WEB_FAQ, Route::WebLink}, Route{ID_WEB_BUGS, Route::WebLink},
                      Route{ID_WEB_HOME, Route::WebLink}, Route{ID_FILE_OPEN, Route::View},
                      Route{ID_FILE_SAVE, Route::View}, Route{ID_FILE_SAVE_AS, Route::View}),
    [](const ::testing::TestParamInfo<Route>& info) {
        // Test names may hold only letters, digits and underscores and must be unique, which the
        // command id ensures: File New runs as "Command57600".
        return "Command" + std::to_string(info.param.command);
    });

struct Placement {
    const char* name;
    QSize screen;
    std::optional<QRect> available; // the whole screen when unset
    QPoint created;                 // centred for 440 x 600, truncating
    QPoint shown;                   // after the shrink, kept inside the available area
};

void PrintTo(const Placement& placement, std::ostream* out) {
    *out << placement.name;
}

class FrameGeometryTest : public FrameTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(FrameGeometryTest, CreatedCentredThenShrunkAndKeptOnTheScreen) {
    const Placement& p = GetParam();
    auto frame = makeFrame(p.screen, p.available);
    // Centring uses the whole screen, not the available area: with a panel along the top the frame
    // is still created at y 84, although the area begins at 100.
    EXPECT_EQ(frame->pos(), p.created);
    EXPECT_EQ(frame->size(), QSize(440, 600));
    frame->GetActiveView()->OnInitialUpdate();
    EXPECT_EQ(frame->pos(), p.created); // the shrink keeps the top-left corner
    EXPECT_LT(frame->width(), 440);
    EXPECT_LT(frame->height(), 600);
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize()); // still fixed-size
    // The move into the available area is visible only after showing; up to here even a position
    // above the screen is expected to stand.
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    EXPECT_EQ(frame->pos(), p.shown);
}

// On 1024 x 768 the corner is (1024 - 440) / 2 = 292 and (768 - 600) / 2 = 84. On 320 x 240 it is
// -60 and -180, which showing turns into 0 and 0. The panel along the bottom changes nothing: the
// shrunk frame is under 600 high, so from 84 it ends above 740.
INSTANTIATE_TEST_SUITE_P(
    Screens, FrameGeometryTest,
    ::testing::Values(
        Placement{"Screen1024x768", QSize(1024, 768), {}, QPoint(292, 84), QPoint(292, 84)},
        Placement{"Screen800x600", QSize(800, 600), {}, QPoint(180, 0), QPoint(180, 0)},
        // (597 - 600) / 2 is -1: the title bar's top row would lie above the screen.
        Placement{"Screen1024x597", QSize(1024, 597), {}, QPoint(292, -1), QPoint(292, 0)},
        // 1366 x 768 at 150 %: the whole title bar would lie above the screen.
        Placement{"Laptop1366x768At150", QSize(910, 512), {}, QPoint(235, -44), QPoint(235, 0)},
        Placement{"PanelAlongTheTop", QSize(1024, 768), QRect(0, 100, 1024, 668), QPoint(292, 84),
                  QPoint(292, 100)},
        Placement{"PanelAlongTheBottomLeavesItAlone", QSize(1024, 768), QRect(0, 0, 1024, 740),
                  QPoint(292, 84), QPoint(292, 84)},
        Placement{
            "ScreenSmallerThanTheFrame", QSize(320, 240), {}, QPoint(-60, -180), QPoint(0, 0)}),
    [](const ::testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

TEST(KeepFrameOnScreen, MovesOnlyAsFarAsNeeded) {
    struct Case {
        QPoint intended;
        QSize frame; // title bar and borders included
        QRect available;
        QPoint placed;
    };
    const QRect screen(0, 0, 1024, 768);
    // Over the right and bottom edges the corner becomes 1024 - 402 = 622 and 768 - 327 = 441. A
    // frame larger than the area cannot satisfy both sides: aligning it right in the 300 wide area
    // would put it at 50 + 300 - 402 = -52, so the left and top edges win and the corner lands on
    // 50, 30.
    const Case cases[] = {
        {{292, 84}, {402, 327}, screen, {292, 84}},             // fits: where it was put
        {{292, -1}, {402, 327}, screen, {292, 0}},              // the top row above the screen
        {{900, 600}, {402, 327}, screen, {622, 441}},           // over the right and bottom edges
        {{-20, 50}, {402, 327}, screen, {0, 50}},               // over the left edge
        {{292, 84}, {402, 327}, {0, 0, 1024, 400}, {292, 73}},  // a tall panel below: up by 11
        {{10, 10}, {402, 327}, {50, 30, 300, 200}, {50, 30}},   // too large: the corner inside
        {{5, 5}, {402, 327}, {1024, 0, 1280, 1024}, {1024, 5}}, // a second screen to the right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.intended) + " in " +
                     ::testing::PrintToString(c.available));
        EXPECT_EQ(KeepFrameOnScreen(c.intended, c.frame, c.available), c.placed);
    }
}

TEST_F(FrameTest, WindowHasCloseButNoSizingOrMinMax) {
    auto frame = makeFrame();
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are what fix the window; a size grip would offer a resize
    // that cannot happen.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    EXPECT_FALSE(frame->statusBar()->isSizeGripEnabled());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Varnock Manager PYRELOK32 - [Untitled]"));
}

// By default QMainWindow answers a right click on its bars with a menu that can hide the toolbar,
// so the frame has to suppress it.
TEST_F(FrameTest, RightClickOnTheBarsOpensNoMenu) {
    auto frame = makeFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    for (QWidget* bar :
         {static_cast<QWidget*>(frame->m_wndToolBar), static_cast<QWidget*>(frame->menuBar())}) {
        SCOPED_TRACE(bar->metaObject()->className());
        // An empty spot at the bar's right end, clicked through the window as the user does.
        const QPoint spot = bar->mapTo(frame.get(), QPoint(bar->width() - 4, bar->height() / 2));
        // Sent to the native window so that Qt itself turns the right click into a context-menu
        // request; a click sent straight to the widget would skip that step.
        QTest::mouseClick(frame->windowHandle(), Qt::RightButton, {}, spot);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // The expectation above does not stop the test, so a menu that did open is closed before
        // it can catch the next bar's click.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    }
}

TEST_F(FrameTest, MessagePaneShowsPromptsAndReady) {
    auto frame = makeFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    EXPECT_EQ(frame->MessageText(), QStringLiteral("Ready"));

    // The server button: a prompt in the status bar while the pointer rests on it.
    QWidget* server = frame->m_wndToolBar->widgetForAction(frame->CommandAction(ID_RUN_SERVER));
    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(server, &enter);
    EXPECT_EQ(frame->MessageText(), QStringLiteral("Start Varnock Dedicated Server"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(server, &leave);
    EXPECT_EQ(frame->MessageText(), QStringLiteral("Ready"));

    // In the open Internet submenu: the tutorial shows its credit, the others leave it empty.
    QMenuBar* bar = frame->menuBar();
    // Help is the second title and Internet its first entry; MenuBarIsMenu128 pins that order, and
    // a reordered menu needs these indexes changed too.
    QAction* help = bar->actions().at(1);
    bar->setActiveAction(help);
    QMenu* internet = help->menu()->actions().at(0)->menu();
    help->menu()->setActiveAction(internet->menuAction());
    // The submenu need not be up when setActiveAction returns, so the event loop runs until it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return internet->isVisible(); }));
    internet->setActiveAction(frame->CommandAction(ID_WEB_TUTORIAL));
    EXPECT_EQ(frame->MessageText(), QStringLiteral("Tutorial written by Maren Tolliver"));
    // Moving from an entry with a prompt to one without must clear the pane, not leave the
    // tutorial's credit standing.
    internet->setActiveAction(frame->CommandAction(ID_WEB_FAQ));
    EXPECT_EQ(frame->MessageText(), QString());

    // Closing the menus makes the tool idle again.
    internet->hide();
    help->menu()->hide();
    bar->setActiveAction(nullptr);
    // "Ready" may return only after the event loop has run, hence a wait instead of a direct
    // comparison.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->MessageText() == QStringLiteral("Ready"); }));
}

// Together with the test above this separates three states of the pane: "Ready" when idle, empty
// while a menu is open with no item chosen, and the prompt of a highlighted item.
TEST_F(FrameTest, OpenMenuWithNothingHighlightedLeavesThePaneEmpty) {
    auto frame = makeFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QMenuBar* bar = frame->menuBar();
    QAction* file = bar->actions().at(0);
    bar->setActiveAction(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return file->menu()->isVisible(); }));
    EXPECT_EQ(frame->MessageText(), QString()); // the "&File" title is highlighted, not an item
    file->menu()->setActiveAction(frame->CommandAction(ID_FILE_SAVE_AS));
    EXPECT_EQ(frame->MessageText(), QStringLiteral("Save the active document with a new name"));
    // The menu is closed before the test ends, and the wait shows that the pane recovers from this
    // state as well.
    file->menu()->hide();
    bar->setActiveAction(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->MessageText() == QStringLiteral("Ready"); }));
}

TEST_F(FrameTest, LockPanesBlankWithoutDisplay) {
    // Offscreen there is no X display to read: the panes stay blank instead of guessing.
    auto frame = makeFrame();
    // Each pane is looked up by its indicator id, and the id is added to a failure to tell which
    // of the three was not blank.
    for (const int id : {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL})
        EXPECT_EQ(frame->IndicatorText(id), QString()) << id;
}

} // namespace
