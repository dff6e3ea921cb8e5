// The desktop tool's form and Run command against the host's real Wine: a file saved by the
// form is read by the game as show prints it, and Run starts the stand-in, refuses the paths the
// game would read as another file, and explains a 32-bit game that this Wine cannot run.
#include "launcher/LaunchCommand.h"
#include "launcher/RunServer.h"
#include "platform/PosixShell.h"
#include "platform/WindowsProgram.h"
#include "tests/editor/EditorFixture.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/Fakes.h"
#include "tests/support/GameLocks.h"
#include "tests/wine/RealWine.h"

#include <QAbstractButton>
#include <QComboBox>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the operator fills in: the boxes by their labels, the lists by index, the check boxes.
struct FormFill {
    // Shown through SCOPED_TRACE, so a failure names the fill it came from.
    const char* name;
    std::vector<std::pair<QString, QString>> page1, page2; // box label, typed text
    int gameType, mission, connection;
    std::vector<std::pair<QString, bool>> page3;
};

// The test drives the form through EditorTest's helpers, saves through a faked file dialog, and
// then compares show's output with what the game reads under Wine.
class RealWineForm : public EditorTest {
protected:
    // Goes through the three tabs in order, clicking each one before its widgets are touched. Only
    // the boxes and check boxes listed in the fill are set, while the three lists are set every
    // time. A fill that leaves something out therefore says nothing about its value.
    void fill(const FormFill& f) {
        clickTab(0);
        for (const auto& [box, text] : f.page1)
            type(box, text);
        named<QComboBox>(QStringLiteral("Game Type"))->setCurrentIndex(f.gameType);
        named<QComboBox>(QStringLiteral("Mission Name"))->setCurrentIndex(f.mission);
        clickTab(1);
        for (const auto& [box, text] : f.page2)
            type(box, text);
        named<QComboBox>(QStringLiteral("Connection Type"))->setCurrentIndex(f.connection);
        clickTab(2);
        for (const auto& [box, checked] : f.page3)
            named<QAbstractButton>(box)->setChecked(checked);
    }
};

TEST_F(RealWineForm, WhatTheGameReadsOfAFileSavedByTheFormIsWhatShowPrints) {
    REQUIRE_REAL_WINE(64);
    // Each fill gathers several edge cases. The first two put the numeric boxes at their ends,
    // such as -2147483648 and 2147483647, the limits of a 32-bit signed integer, and the lengths
    // 255 and 256 sit on both sides of a boundary. The third lists no numbers or check boxes and
    // is about quoting and blanks.
    const FormFill fills[] = {
        {"blanks at both ends, quotes, ; and = inside, Windows-1252 letters, an empty password, "
         "the lower limits",
         {{"Game Name", QStringLiteral("  \"Friday\" FFA; mode=ctf  ")},
          {"Max Players", "2"},
          {"Kill Goal", "-2147483648"},
          {"Time Limit", "-2147483648"},
          {"Respawn Time", "0"}},
         {{"ZNO Username", QStringLiteral("Ren\u00e9 M\u00fcller \u20ac")},
          {"ZNO Password", ""},
          {"Packets Per Second", "3"},
          {"Host Port", "-2147483648"}},
         1,
         1,
         2,
         {{"Use Rotational Velocity", true},
          {"Bright Ships", false},
          {"Transmit Ship Logos", true},
          {"Peer 2 Peer", true}}},
        {"255 and 256 characters, quotes around the whole value, the upper limits",
         {{"Game Name", QString(255, QLatin1Char('g'))},
          {"Max Players", "16"},
          {"Kill Goal", "2147483647"},
          {"Time Limit", "2147483647"},
          {"Respawn Time", "999"}},
         {{"ZNO Username", QString(256, QLatin1Char('u'))},
          {"ZNO Password", QStringLiteral("\"hunter2\"")},
          {"Packets Per Second", "20"},
          {"Host Port", "2147483647"}},
         0,
         0,
         0,
         {{"Use Autolag", false}, {"Accurate Weapon Collisions", true}, {"Use Smoothing", true}}},
        {"single quotes, blanks inside quotes, a password with blanks",
         {{"Game Name", QStringLiteral("'Friday'")}},
         {{"ZNO Username", QStringLiteral("\" padded \"")},
          {"ZNO Password", QStringLiteral("  pass; word=  ")}},
         1,
         0,
         1,
         {}},
    };
    int n = 0;
    for (const FormFill& f : fills) {
        SCOPED_TRACE(f.name);
        RealWine wine;
        fill(f);
        // The counter is raised before use, so the files are form1.cfg, form2.cfg and form3.cfg,
        // and no fill saves over the file of another.
        const std::string file = path("form" + std::to_string(++n) + ".cfg");
        // The fake dialog must have its answer before OnFileSaveAs asks for a name.
        platform.fileDialog.setNextFileName(QString::fromStdString(file));
        view->OnFileSaveAs();
        // A message box here means the save was refused or failed. The streamed text is evaluated
        // only when the assertion fails, so calls[0] is not read from an empty list.
        ASSERT_TRUE(platform.messageBox.calls.empty())
            << platform.messageBox.calls[0].text.toStdString();
        ASSERT_TRUE(fs::exists(file));
        ExpectTheGameReadsWhatShowPrints(wine, file);
        RemoveGameLocksOf(fs::path(file).parent_path().string());
    }
}

// Run with the real shell, in this process: its environment is the test's private machine.
class RealWineDesktopRun : public ::testing::Test {
protected:
    // run() writes the editor's globals, so they are reset before and after each test to keep one
    // test's paths out of the next.
    void SetUp() override { ResetEditorState(); }
    void TearDown() override { ResetEditorState(); }

    // Run on `config` with the game in `gameDir`, as the frame's handler runs it.
    void run(const RealWine& wine, const std::string& gameDir, const std::string& config) {
        // A new platform for each run, so the message boxes and quit requests counted afterwards
        // belong to that run alone.
        fakes = std::make_unique<FakePlatform>();
        PosixShellService shell(wine.prefix);
        RunServerContext context;
        context.services = fakes->services();
        // Replaces only the shell of the fake services. Message boxes and quit requests are still
        // recorded by the fakes, while the start itself is real.
        context.services.shell = &shell;
        context.winePrefix = wine.prefix;
        g_strGameDir = gameDir;
        g_strConfigPath = config;
        g_bUnsaved = 0;
        // Has to be in place before RunServer and stay alive until it returns, because the shell
        // works with this process's own environment.
        const ScopedProcessEnvironment environment(wine.env());
        RunServer(context);
    }
    // A member and not a local of run(), so that the tests can read what was recorded after the
    // run has returned.
    std::unique_ptr<FakePlatform> fakes;
};

TEST_F(RealWineDesktopRun, StartsTheGameAndRefusesThePathsItWouldReadAsAnotherFile) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    // The space and the UTF-8 e-acute show that the path arrives as one argument with its letters
    // intact.
    const std::string good = wine.write("my servers/caf\xC3\xA9 1.cfg",
                                        "[server config file]\r\nGameName=Friday FFA\r\n");
    run(wine, wine.gameDir, good);
    EXPECT_TRUE(fakes->messageBox.calls.empty());
    // The tool asks to quit with -1, which a POSIX parent sees as exit status 255.
    EXPECT_EQ(fakes->quit.requests, (std::vector<int>{-1}));
    const StandInLog log = wine.waitForLog();
    EXPECT_EQ(log.arguments(),
              (std::vector<std::string>{"C:\\Games\\Varnock 3\\Main.exe", "-launched", "-dedicated",
                                        GameSeesPath(good)}));
    EXPECT_EQ(log.value("exists"), "1");
    // Ends the good run and removes its log, since the checks after the loop take any process or
    // log as proof that a refused path was started.
    wine.endWine();
    fs::remove(wine.logPath());

    // A backslash separates directories in a Windows path, a question mark is a wildcard there,
    // and the snowman has no place in Windows-1252.
    for (const char* name : {"back\\slash.cfg", "what?.cfg", "\xE2\x98\x83 snow.cfg"}) {
        SCOPED_TRACE(name);
        const std::string config =
            wine.write(std::string("refused/") + name, "[server config file]\r\nGameName=A\r\n");
        run(wine, wine.gameDir, config);
        // Fatal on purpose, as the lines below index calls[0].
        ASSERT_EQ(fakes->messageBox.calls.size(), 1u);
        EXPECT_TRUE(fakes->messageBox.calls[0].text.startsWith(
            QStringLiteral("Cannot start the server with\n") + QString::fromStdString(config)))
            << fakes->messageBox.calls[0].text.toStdString();
        EXPECT_EQ(fakes->messageBox.calls[0].style, MB_ICONSTOP);
        EXPECT_TRUE(fakes->quit.requests.empty()) << "the tool stays open";
    }
    EXPECT_TRUE(wine.processes().empty()) << "something was started";
    EXPECT_FALSE(fs::exists(wine.logPath()));
}

TEST_F(RealWineDesktopRun, A32BitGameThisWineCannotRunIsExplainedInTheErrorReport) {
    REQUIRE_REAL_WINE(32);
    RealWine wine;
    const std::string game = wine.installStandIn("game32", 32);
    const std::string config =
        wine.write("ffa.cfg", "[server config file]\r\nGameName=Friday FFA\r\n");
    const Wine32Support support = FindWine32Support(wine.machine.bin + "/wine");
    // Without knowing whether the 32-bit part is there, neither outcome below can be expected.
    if (support == Wine32Support::Unknown)
        GTEST_SKIP() << "the 32-bit part of " << FindHostWine().wine
                     << " cannot be told from its files";
    run(wine, game, config);
    // Holds for both outcomes: the tool quits even when the game could not be started, unlike with
    // a refused path, where it stays open.
    EXPECT_EQ(fakes->quit.requests, (std::vector<int>{-1}));
    if (support == Wine32Support::Present) {
        EXPECT_TRUE(fakes->messageBox.calls.empty());
        EXPECT_EQ(wine.waitForLog().value("exists"), "1");
        return;
    }
    // With the 32-bit part absent, the one box must carry the reason for NoWine32, and nothing may
    // be left running in the prefix.
    ASSERT_EQ(fakes->messageBox.calls.size(), 1u);
    EXPECT_EQ(fakes->messageBox.calls[0].text.toStdString(),
              "Pyrelok32 Encountered Error # 11\n\n" +
                  FormatStartObstacle(StartObstacle::NoWine32));
    EXPECT_EQ(fakes->messageBox.calls[0].style, MB_OK);
    EXPECT_TRUE(wine.processes().empty()) << "something was started";
}

} // namespace
