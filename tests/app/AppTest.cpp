// The application object as a whole, headless: start-up in its different forms, New, About,
// Exit, and the exit codes with the settings written back.
#include "about/CAboutDlg.h"
#include "app/CPyrelok32App.h"
#include "app/CSplashDlg.h"
#include "editor/CMainSheet.h"
#include "platform/RealPlatform.h"
#include "res/resource.h"
#include "settings/MemorySettingsStore.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/FakeProtector.h"
#include "tests/support/Fakes.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const QString kUntitled = QStringLiteral("Varnock Manager PYRELOK32 - [Untitled]");
const std::string kRecent = "Recent File List";

// Options hand out pointers to these members, and each test's app is a local variable, so the
// fakes and the store outlive the app that uses them.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests read globals such as g_bUnsaved and g_strConfigPath, which outlast a single
        // app object; without the reset one test's state would reach the next.
        ResetEditorState();
        ASSERT_TRUE(dir.isValid());
        cfgPath = dir.filePath(QStringLiteral("ffa.cfg")).toStdString();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before an app reads it.
        std::ofstream(cfgPath) << "[server config file]\nGameName=Duel\n";
        // An older entry lets the tests tell a list that was extended, where it moves to File2,
        // from one that was left alone.
        store.sections[kRecent]["File1"] = std::string("/old/one.cfg");
    }

    AppOptions options() {
        AppOptions o;
        o.services = fakes.services();
        o.store = &store;
        o.passwordProtector = &protector;
        // Emptying the store makes a later write back visible: after an unregister run, a section
        // found in it must have been written afterwards.
        o.unregisterStore = [this] {
            ++unregisterCalls;
            store.sections.clear();
        };
        o.winePrefix = "/nonexistent/wine-prefix";
        // No splash delay by default; StartUpBlocksForTheSplashTime sets its own.
        o.splashMilliseconds = 0;
        // Goes with the literal window position (292, 84) that the plain start test expects,
        // whatever screen the tests run on.
        o.screenSize = QSize(1024, 768);
        return o;
    }

    std::string stored(const std::string& entry) {
        return store.GetProfileString(kRecent, entry, std::string("<none>"));
    }

    FakePlatform fakes;
    MemorySettingsStore store;
    FakeProtector protector;
    int unregisterCalls = 0;
    QTemporaryDir dir;
    std::string cfgPath;
};

// Only visible splash windows count; one that is hidden but not yet deleted does not.
bool anySplashAlive() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CSplashDlg*>(widget) && widget->isVisible())
            return true;
    return false;
}

TEST_F(AppTest, PlainStartShowsTheMainWindowWithGameSetupInFront) {
    CPyrelok32App app(options());
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.MainWindow();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), kUntitled);
    EXPECT_EQ(frame->pos(), QPoint(292, 84));
    EXPECT_FALSE(anySplashAlive());
    // A start without a file already counts as unsaved, although no path is set.
    EXPECT_EQ(g_bUnsaved, 1);
    EXPECT_TRUE(g_strConfigPath.empty());
    CMainSheet* sheet = frame->GetActiveView()->m_pSheet;
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetActivePage(), sheet->GetPage(0));
    EXPECT_EQ(sheet->tabText(sheet->currentIndex()), QStringLiteral("Game Setup"));
    EXPECT_TRUE(fakes.messageBox.calls.empty());
}

TEST_F(AppTest, NewReusesEverythingAndKeepsTheCaption) {
    CPyrelok32App app(options());
    ASSERT_TRUE(app.InitInstance({cfgPath}));
    CMainFrame* frame = app.MainWindow();
    CPyrelok32View* view = frame->GetActiveView();
    CPyrelok32Doc* document = app.Document();
    const QString opened = frame->windowTitle();
    const QSize size = frame->size();
    // Opening a file leaves the flag at 0, so the 1 expected after New can only come from the
    // command.
    ASSERT_EQ(g_bUnsaved, 0);

    frame->CommandAction(ID_FILE_NEW)->trigger();

    EXPECT_EQ(app.MainWindow(), frame);
    EXPECT_EQ(frame->GetActiveView(), view);
    EXPECT_EQ(app.Document(), document);
    EXPECT_EQ(frame->windowTitle(), opened);
    EXPECT_EQ(frame->size(), size);
    EXPECT_EQ(g_bUnsaved, 1);
    EXPECT_EQ(g_strConfigPath, cfgPath); // New keeps the file
    EXPECT_TRUE(fakes.messageBox.calls.empty()) << "New asked something";
}

TEST_F(AppTest, FileOnTheCommandLineIsOpenedAndRemembered) {
    CPyrelok32App app(options());
    ASSERT_TRUE(app.InitInstance({cfgPath}));
    EXPECT_EQ(app.MainWindow()->windowTitle(),
              QStringLiteral("Varnock Manager PYRELOK32 - [ffa.cfg]"));
    EXPECT_EQ(g_strConfigPath, cfgPath);
    EXPECT_EQ(g_strConfigName, "ffa.cfg");
    EXPECT_EQ(g_bUnsaved, 0);
    EXPECT_EQ(app.MainWindow()->GetActiveView()->m_pSheet->m_Page1.m_strGameName, "Duel");
    // Called directly because this test does not go through Run; the recent list is read from the
    // store only afterwards.
    app.ExitInstance();
    EXPECT_EQ(stored("File1"), cfgPath);
    EXPECT_EQ(stored("File2"), "/old/one.cfg");
}

TEST_F(AppTest, RelativeFileNameIsMadeAbsolute) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    CPyrelok32App app(options());
    // The directory "sub" is never created, so the path has to be shortened as text:
    // "./sub/../ffa.cfg" in the test's directory must give cfgPath, with no "." or ".." left.
    const bool started = app.InitInstance({"./sub/../ffa.cfg"});
    // Restored before the ASSERT, since a failing one would return and leave the whole process in
    // the temporary directory.
    QDir::setCurrent(previous);
    ASSERT_TRUE(started);
    EXPECT_EQ(g_strConfigPath, cfgPath);
}

// One start that must end before a main window exists. The message is a fragment to look for, not
// the full text of the box.
struct FailedStart {
    const char* name;
    std::vector<std::string> arguments; // "@DIR" stands for the test's directory
    const char* message;                // empty: no message box
    int unregisterCalls;
};

void PrintTo(const FailedStart& c, std::ostream* out) {
    *out << c.name;
}

class AppFailedStartTest : public AppTest, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(AppFailedStartTest, EndsWithoutMainWindow) {
    const FailedStart& c = GetParam();
    std::vector<std::string> arguments;
    // The table is built before any fixture has its temporary directory, so the placeholder is
    // replaced here.
    for (const std::string& a : c.arguments)
        arguments.push_back(a == "@DIR" ? dir.path().toStdString() : a);
    CPyrelok32App app(options());
    EXPECT_EQ(app.Run(arguments), 1);
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_EQ(unregisterCalls, c.unregisterCalls);
    if (*c.message) {
        ASSERT_EQ(fakes.messageBox.calls.size(), 1u);
        EXPECT_EQ(fakes.messageBox.calls[0].caption, QStringLiteral("Pyrelok32"));
        EXPECT_TRUE(fakes.messageBox.calls[0].text.contains(QString::fromUtf8(c.message)))
            << fakes.messageBox.calls[0].text.toStdString();
        // A message about a file must name that file. "@DIR" is skipped because the app was given
        // the real path instead, and unregister rows because their argument is a switch.
        if (c.arguments[0] != "@DIR" && c.unregisterCalls == 0) {
            EXPECT_TRUE(
                fakes.messageBox.calls[0].text.contains(QString::fromStdString(c.arguments[0])));
        }
    } else {
        EXPECT_TRUE(fakes.messageBox.calls.empty());
    }
    // After unregistering, leaving the app must not write settings again. In the other rows the
    // old entry must still be first, which shows that a file that failed to open was not added to
    // the list.
    if (c.unregisterCalls) {
        EXPECT_TRUE(store.sections.empty()) << "written back after the unregister run";
    } else {
        EXPECT_EQ(stored("File1"), "/old/one.cfg");
    }
}

// The last row pairs unregistering with embedding: the store is still unregistered once, but no
// message box appears.
INSTANTIATE_TEST_SUITE_P(
    Table, AppFailedStartTest,
    ::testing::Values(
        FailedStart{"MissingFile", {"/nonexistent/dir/ffa.cfg"}, "does not exist", 0},
        FailedStart{"DirectoryNamed", {"@DIR"}, "cannot be read", 0},
        FailedStart{
            "SlashUnregister", {"/unregister"}, "System registry entries have been removed", 1},
        FailedStart{"DashUpperUnregister", {"-UNREGISTER"}, "INI file (if any) was deleted", 1},
        FailedStart{"UnregserverEmbedding", {"/Unregserver", "/Embedding"}, "", 1}),
    [](const ::testing::TestParamInfo<FailedStart>& info) { return info.param.name; });

TEST_F(AppTest, WindowsWithoutOwnerShowTheToolsIcon) {
    // The application icon is shared by the whole process, so one set by an earlier test is
    // cleared first; otherwise this test could pass without the app setting any.
    QApplication::setWindowIcon(QIcon());
    CPyrelok32App app(options());
    EXPECT_EQ(app.Run({"/nonexistent/dir/ffa.cfg"}), 1); // its message box has no owner
    const QList<QSize> sizes = QWidget().windowIcon().availableSizes();
    for (const int size : {16, 32, 48})
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

// With no file beside it, the print switch must lead to the same untitled window as a start
// without arguments.
TEST_F(AppTest, PrintSwitchStartsNormally) {
    CPyrelok32App app(options());
    ASSERT_TRUE(app.InitInstance({"/p"}));
    ASSERT_NE(app.MainWindow(), nullptr);
    EXPECT_EQ(app.MainWindow()->windowTitle(), kUntitled);
    EXPECT_EQ(unregisterCalls, 0);
}

// Runs `action` once the event loop of Run is going (not from the event handling that start-up
// itself does while it waits for windows to be painted).
void whenLoopRuns(std::function<void()> action) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        // Event handling through processEvents does not raise the loop level; only a running exec
        // does. At level 0 the timer just tries again 10 ms later.
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        // Stopped before the action runs, because an action that handles events itself would let
        // the timer fire again and repeat it.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(10);
}

TEST_F(AppTest, ClosingTheWindowEndsWithZeroAndWritesBack) {
    CPyrelok32App app(options());
    g_bUnsaved = 1;
    whenLoopRuns([&] {
        // Set again here because opening cfgPath during start-up puts the flag back to 0.
        g_bUnsaved = 1; // unsaved edits: closing still asks nothing
        app.MainWindow()->close();
    });
    EXPECT_EQ(app.Run({cfgPath}), 0);
    EXPECT_TRUE(fakes.messageBox.calls.empty());
    EXPECT_EQ(stored("File1"), cfgPath);
}

TEST_F(AppTest, CloseDuringStartUpEndsWithZeroInsteadOfHanging) {
    CPyrelok32App app(options());
    // Closes the main window as soon as start-up has shown it, while start-up still handles
    // events; a watchdog ends a loop that would otherwise run on without any window.
    QTimer closer;
    // Fires each time start-up handles events, and does nothing until the main window exists and
    // is visible.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (app.MainWindow() && app.MainWindow()->isVisible()) {
            closer.stop();
            app.MainWindow()->close();
        }
    });
    closer.start(0);
    // If the loop runs on without a window, Run returns 99 after three seconds, so the test fails
    // instead of hanging.
    QTimer::singleShot(3000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(app.Run({}), 0);
    EXPECT_FALSE(closer.isActive()) << "the close must have happened during start-up";
}

TEST_F(AppTest, ExitCommandClosesTheWindow) {
    CPyrelok32App app(options());
    whenLoopRuns([&] { app.MainWindow()->CommandAction(ID_APP_EXIT)->trigger(); });
    EXPECT_EQ(app.Run({}), 0);
}

TEST_F(AppTest, RunCommandEndsWithMinusOneAndWritesBack) {
    AppOptions o = options();
    // Declared before the app, which holds a pointer to it through its options, so that it is
    // destroyed after the app.
    QtQuitService quit; // the real one: it ends Run's event loop
    o.services.quit = &quit;
    CPyrelok32App app(o);
    whenLoopRuns([&] { app.MainWindow()->CommandAction(ID_FILE_RUN)->trigger(); });
    EXPECT_EQ(app.Run({cfgPath}), -1);
    ASSERT_EQ(fakes.shell.calls.size(), 1u);
    EXPECT_TRUE(app.MainWindow()->isVisible()) << "Run ends the tool without closing the window";
    EXPECT_EQ(stored("File1"), cfgPath);
}

TEST_F(AppTest, AboutOpensTheAboutBox) {
    CPyrelok32App app(options());
    ASSERT_TRUE(app.InitInstance({}));
    bool sawAbout = false;
    // Queued before the command is triggered, since trigger() does not return while the modal box
    // is open. Any modal QDialog is rejected, even a wrong one, so the test goes on to the EXPECT.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        sawAbout = qobject_cast<CAboutDlg*>(modal) != nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
    app.MainWindow()->CommandAction(ID_APP_ABOUT)->trigger();
    EXPECT_TRUE(sawAbout);
}

TEST_F(AppTest, StartUpBlocksForTheSplashTime) {
    AppOptions o = options();
    o.splashMilliseconds = 300;
    CPyrelok32App app(o);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(app.InitInstance({}));
    // Only a lower bound, so a slow machine cannot fail the test.
    EXPECT_GE(timer.elapsed(), 300);
}

TEST(SplashTest, FramelessCentredNotOnTop) {
    CSplashDlg splash;
    EXPECT_EQ(splash.parentWidget(), nullptr);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.size(), QSize(421, 261));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer division rounds the half pixel down: on a 1024 x 768 screen the position is (301,
    // 253).
    EXPECT_EQ(splash.pos(), QPoint((screen.width() - 421) / 2, (screen.height() - 261) / 2));
    splash.ShowAndPaint();
    // Checked without waiting, so ShowAndPaint itself has to handle events until the window is
    // exposed.
    EXPECT_TRUE(splash.windowHandle()->isExposed());
}

} // namespace
