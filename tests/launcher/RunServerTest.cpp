/*
 * Checks how an attempt to start the server ends, by running RunServer against fakes that record
 * the calls it makes. A refusal, even one met during the start itself, shows a stop box and leaves
 * the tool open; a run that gets past the refusals asks to quit with -1, whether or not the game
 * started. Start results 2 and 3 lead to a question, a file dialog and a nested run from the
 * chosen directory. Part of the input travels through the g_ globals, so they are reset around the
 * tests. The last test puts the real shell in place of the fake one.
 */
#include "launcher/RunServer.h"

#include "platform/PosixShell.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/Fakes.h"
#include "tests/support/GameLocks.h"
#include "tests/support/PrivateMachine.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

const QString kCaption = QStringLiteral("Varnock Manager PYRELOK32");
const QString kQuestion = QStringLiteral(
    "Unable To Locate Varnock 3 Demo Executable\nWould You Like to Manually locate It?");
// The configuration path holds a blank on purpose: it has to reach the shell as one argument, not
// as two.
const std::vector<std::string> kArguments{"-launched", "-dedicated", "/home/op/my servers/ffa.cfg"};

// Gives the tests a state from which a start succeeds as far as the refusals go: a game directory,
// a saved configuration and no running game. A test then changes just the condition it is about.
// The prefix does not exist, so a dialog would open at the root unless the test supplies a real
// one.
class RunServerTest : public ::testing::Test {
protected:
    // The reset comes first, since it would otherwise wipe the values set here. TearDown repeats
    // it because the globals outlive the fixture, and RunServer itself changes g_strGameDir after
    // a manual choice.
    void SetUp() override {
        ResetEditorState();
        g_strGameDir = "/opt/varnock3";
        g_strConfigPath = "/home/op/my servers/ffa.cfg";
        g_strConfigName = "ffa.cfg";
        g_bUnsaved = 0;
        context.services = fakes.services();
        context.winePrefix = "/nonexistent/prefix";
    }
    void TearDown() override { ResetEditorState(); }

    // Checks that exactly one box was shown, and how. The size assertion guards the indexing below
    // it; being in a helper, it ends only the helper when it fails, and the calling test goes on
    // to its own expectations.
    void expectOnlyBox(const QString& text, unsigned style) {
        ASSERT_EQ(fakes.messageBox.calls.size(), 1u);
        EXPECT_EQ(fakes.messageBox.calls[0].text, text);
        EXPECT_EQ(fakes.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(fakes.messageBox.calls[0].style, style);
    }

    FakePlatform fakes;
    RunServerContext context;
};

// Both refusals apply here, so the text of the single box tells which check came first. Swapping
// the two checks in RunServer would show the message about saving instead.
TEST_F(RunServerTest, RunningGameRefusesBeforeUnsavedChanges) {
    fakes.windows.existingTitles = {"Varnock 3 Demo"};
    g_bUnsaved = 1;
    RunServer(context);
    EXPECT_EQ(fakes.windows.queries, (std::vector<std::string>{"Varnock 3 Demo"}));
    expectOnlyBox(QStringLiteral("Varnock 3 Server Already Running"), MB_ICONSTOP | MB_OK);
    EXPECT_TRUE(fakes.shell.calls.empty());
    EXPECT_TRUE(fakes.quit.requests.empty());
    EXPECT_EQ(g_strGameDir, "/opt/varnock3");
}

TEST_F(RunServerTest, UnsavedChangesRefuse) {
    g_bUnsaved = 1;
    RunServer(context);
    expectOnlyBox(QStringLiteral("File Must Be Saved Prior To Starting Dedicated Server!"),
                  MB_ICONSTOP | MB_OK);
    EXPECT_TRUE(fakes.shell.calls.empty());
    EXPECT_TRUE(fakes.quit.requests.empty());
}

TEST_F(RunServerTest, StartedQuitsWithMinusOneAndShowsNothing) {
    // 33 is the first number past the failures: 32 still shows an error box in the failure test
    // below.
    fakes.shell.results = {33};
    RunServer(context);
    ASSERT_EQ(fakes.shell.calls.size(), 1u);
    EXPECT_EQ(fakes.shell.calls[0].file, "/opt/varnock3/Main.exe");
    EXPECT_EQ(fakes.shell.calls[0].arguments, kArguments);
    // The game takes the file's lock; the tool ends at once.
    EXPECT_EQ(fakes.shell.calls[0].options.gameLockFor, g_strConfigPath);
    EXPECT_EQ(fakes.shell.runningQueries, (std::vector<std::string>{g_strConfigPath}));
    EXPECT_TRUE(fakes.messageBox.calls.empty());
    EXPECT_TRUE(fakes.fileDialog.requests.empty());
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
}

// A game started with the file by either tool, found before the start or taking the lock first
// during it, refuses as a running game's window does: the tool stays open. A lock that cannot be
// looked at refuses too, saying why.
TEST_F(RunServerTest, AGameRunningWithTheFileRefusesAndTheToolStaysOpen) {
    using Running = Result<std::optional<GameLockHolder>>;
    // `running` is what the shell answers when asked who holds the file's lock: a holder, nobody,
    // or a failure with its reason. `results` feeds the start that may follow, and `starts` is how
    // many starts are expected. Only the middle case gets that far: nobody holds the lock when
    // asked, then the start returns 26, which has to read as a running game and not as error
    // number 26. No holder is known at that point, so its text lacks the line with the process.
    const struct {
        const char* name;
        Running running;
        std::deque<std::uintptr_t> results;
        QString text;
        std::size_t starts;
    } cases[] = {
        {"running",
         Running::Success(HolderOf(1234, "/srv/other name.cfg")),
         {},
         QStringLiteral("Varnock 3 Server Already Running\n(process 1234 runs it with "
                        "/srv/other name.cfg)"),
         0},
        {"taken during the start",
         Running::Success(std::nullopt),
         {26},
         QStringLiteral("Varnock 3 Server Already Running"),
         1},
        {"no private lock folder",
         Running::Failure("/tmp/pyrelok32-0 is open to other users (it must be mode 0700)"),
         {},
         QStringLiteral("Cannot start the server with\n/home/op/my servers/ffa.cfg\nThe lock that "
                        "marks a running server cannot be used: /tmp/pyrelok32-0 is open to "
                        "other users (it must be mode 0700)."),
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each case keep the counts from adding up across cases; the context has to
        // be pointed at them before RunServer is called.
        FakePlatform local;
        context.services = local.services();
        local.shell.running = c.running;
        local.shell.results = c.results;
        RunServer(context);
        ASSERT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls[0].text, c.text);
        EXPECT_EQ(local.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(local.messageBox.calls[0].style, MB_ICONSTOP | MB_OK);
        EXPECT_EQ(local.shell.calls.size(), c.starts);
        EXPECT_TRUE(local.fileDialog.requests.empty());
        EXPECT_TRUE(local.quit.requests.empty());
    }
}

TEST_F(RunServerTest, OtherFailureShowsTheNumberWithoutIconThenQuits) {
    // The list takes both ends of the failure range, 0 and 32, and some numbers between. It leaves
    // out 2 and 3, which ask for the executable, and 26, which counts as a running game. For 5 the
    // box reads "Pyrelok32 Encountered Error # 5".
    for (const std::uintptr_t code : {0u, 5u, 8u, 11u, 31u, 32u}) {
        FakePlatform local;
        context.services = local.services();
        local.shell.results = {code};
        RunServer(context);
        SCOPED_TRACE(code);
        ASSERT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls[0].text,
                  QStringLiteral("Pyrelok32 Encountered Error # %1").arg(code));
        EXPECT_EQ(local.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(local.messageBox.calls[0].style, MB_OK);
        EXPECT_TRUE(local.fileDialog.requests.empty());
        EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
    }
}

// A 32-bit game on a Wine that runs only 64-bit programs: the number, then the reason and the
// commands that add the 32-bit part.
TEST_F(RunServerTest, AFailureTheShellCanExplainGivesTheReasonBelowTheNumber) {
    // The loop above also uses 11, but with no obstacle set, and gets the number alone. The longer
    // text thus depends on the obstacle the shell reports, not on the number.
    fakes.shell.results = {11};
    fakes.shell.obstacle = StartObstacle::NoWine32;
    RunServer(context);
    expectOnlyBox(QStringLiteral("Pyrelok32 Encountered Error # 11\n\n"
                                 "Main.exe is a 32-bit Windows program, and the Wine installed "
                                 "here runs only 64-bit programs. Its 32-bit part is added, as "
                                 "root, with:\n"
                                 "dpkg --add-architecture i386\n"
                                 "apt-get update\n"
                                 "apt-get install wine32:i386"),
                  MB_OK);
    // The shell is asked about the full path of the executable that failed, and only once.
    EXPECT_EQ(fakes.shell.obstacleQueries, (std::vector<std::string>{"/opt/varnock3/Main.exe"}));
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
}

TEST_F(RunServerTest, NotFoundAnsweredNoQuitsWithoutDialog) {
    // Both numbers must lead to the same question. The answer No ends the run after one start, yet
    // it still asks to quit, as the other failures do.
    for (const std::uintptr_t code : {2u, 3u}) {
        FakePlatform local;
        context.services = local.services();
        local.shell.results = {code};
        local.messageBox.setNextAnswer(IDNO);
        RunServer(context);
        SCOPED_TRACE(code);
        ASSERT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls[0].text, kQuestion);
        EXPECT_EQ(local.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(local.messageBox.calls[0].style, MB_YESNO);
        EXPECT_TRUE(local.fileDialog.requests.empty());
        EXPECT_EQ(local.shell.calls.size(), 1u);
        EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
    }
}

TEST_F(RunServerTest, ManualChoiceDialogAndCancel) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const std::string root = prefix.path().toStdString();
    std::filesystem::create_directories(root + "/drive_c");
    std::filesystem::create_directories(root + "/dosdevices");
    // Wine's layout: the drive letter is a link in dosdevices, with a target relative to that
    // folder. The dialog is expected to start at the link's own path, not at the drive_c it leads
    // to.
    std::filesystem::create_directory_symlink("../drive_c", root + "/dosdevices/c:");

    // Drive C of the prefix when it exists, else the root.
    const struct {
        std::string winePrefix;
        QString initialDirectory;
    } cases[] = {
        {root, QString::fromStdString(root + "/dosdevices/c:")},
        {"/nonexistent/prefix", QStringLiteral("/")},
        {"", QStringLiteral("/")},
    };
    for (const auto& c : cases) {
        FakePlatform local;
        context.services = local.services();
        context.winePrefix = c.winePrefix;
        local.shell.results = {2};
        local.messageBox.setNextAnswer(IDYES);
        // Yes opens the dialog, and cancelling it has to end the run: no second start, no second
        // question, and the game directory left as it was.
        local.fileDialog.setNextCancel();
        RunServer(context);
        SCOPED_TRACE(c.winePrefix);
        ASSERT_EQ(local.fileDialog.requests.size(), 1u);
        const FileDialogRequest& request = local.fileDialog.requests[0];
        EXPECT_FALSE(request.openForm);
        EXPECT_EQ(request.defaultExtension, QStringLiteral("exe"));
        EXPECT_EQ(request.initialFileName, QStringLiteral("main.exe"));
        EXPECT_EQ(request.filter, QStringLiteral("Varnock 3 Executable File (main.exe)|main.exe|"));
        EXPECT_EQ(request.initialDirectory, c.initialDirectory);
        EXPECT_FALSE(request.overwritePrompt);
        EXPECT_EQ(local.shell.calls.size(), 1u);
        EXPECT_EQ(local.messageBox.calls.size(), 1u);
        EXPECT_EQ(g_strGameDir, "/opt/varnock3");
        EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
    }
}

TEST_F(RunServerTest, RetriesFromEachChosenDirectoryUntilStarted) {
    fakes.shell.results = {2, 3, 42};
    fakes.messageBox.answers = {IDYES, IDYES};
    fakes.fileDialog.setNextFileName(QStringLiteral("/srv/apps/game/launcher.exe"));
    fakes.fileDialog.setNextFileName(QStringLiteral("/main.exe"));
    RunServer(context);

    ASSERT_EQ(fakes.shell.calls.size(), 3u);
    EXPECT_EQ(fakes.shell.calls[0].file, "/opt/varnock3/Main.exe");
    EXPECT_EQ(fakes.shell.calls[1].file, "/srv/apps/game/Main.exe");
    EXPECT_EQ(fakes.shell.calls[2].file, "/Main.exe");
    for (const ShellCall& call : fakes.shell.calls)
        EXPECT_EQ(call.arguments, kArguments);
    ASSERT_EQ(fakes.messageBox.calls.size(), 2u);
    EXPECT_EQ(fakes.messageBox.calls[0].text, kQuestion);
    EXPECT_EQ(fakes.messageBox.calls[1].text, kQuestion);
    EXPECT_EQ(fakes.fileDialog.requests.size(), 2u);
    // The directory of a file in the root is kept as an empty string, so that adding "/Main.exe"
    // gives "/Main.exe" and not a doubled slash.
    EXPECT_EQ(g_strGameDir, "");
    // Each run past the refusals asks to quit; the quit service makes the requests one.
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(g_bUnsaved, 0);
}

// The first run passes the window check, since no title exists yet, and its start returns 2. While
// the question is shown the hook makes the game's window appear, so the nested run is refused by
// its own window check. That refusal adds no quit request; the single -1 comes from the outer run,
// which was already past its refusals.
TEST_F(RunServerTest, RefusalInTheRetryStillEndsTheFirstRun) {
    fakes.shell.results = {2};
    fakes.messageBox.setNextAnswer(IDYES);
    fakes.fileDialog.setNextFileName(QStringLiteral("/srv/game/Main.exe"));
    // The game came up while the user was choosing.
    fakes.messageBox.whileShown = [this] {
        fakes.windows.existingTitles = {"Varnock 3 Demo"};
    };
    RunServer(context);

    ASSERT_EQ(fakes.messageBox.calls.size(), 2u);
    EXPECT_EQ(fakes.messageBox.calls[1].text, QStringLiteral("Varnock 3 Server Already Running"));
    EXPECT_EQ(fakes.shell.calls.size(), 1u);
    // The chosen directory is stored before the nested run begins, and the refusal does not take
    // it back.
    EXPECT_EQ(g_strGameDir, "/srv/game");
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
}

// The refusal as the user reads it: the path, then the name and what is wrong with it.
QString pathRefusal(const QString& path, const QString& name, const QString& why) {
    // The form of arg with several arguments fills the markers in one pass. Chained calls would
    // take a "%2" inside the path itself for a marker.
    return QStringLiteral("Cannot start the server with\n%1\nThe game would not read the name "
                          "\"%2\" as written: %3")
        .arg(path, name, why);
}

// The caller passes the finished description, since its form varies: a quoted character with its
// code point, a control character by code point alone, or a byte that is not UTF-8.
QString holds(const QString& character) {
    return QStringLiteral("it holds %1.\nRename the file or folder.").arg(character);
}

const QString kEndsInDot = QStringLiteral("it ends in a dot.\nRename the file or folder.");
const QString kEndsInBlank = QStringLiteral("it ends in a blank.\nRename the file or folder.");

// The advice names only the file, unlike the other reasons: a folder with a device name is
// accepted, as the row with /tmp/con/nul.d shows.
QString device(const QString& name) {
    return QStringLiteral("\"%1\" is a device name Windows reserves, with or without an "
                          "extension.\nRename the file.")
        .arg(name);
}

struct PathCase {
    // Held as bytes, because a path need not be valid UTF-8: one row holds a lone 0xE9, which a
    // QString could not keep.
    std::string path;
    QString name; // empty: the game starts with the path
    QString why;  // as the refusal says it
    // False stands for a program that is started directly and not through Wine; the same backslash
    // path is then accepted.
    bool windowsProgram = true;
};

// The refusal names the one path component at fault, file or folder, and the first character in it
// that cannot pass: of two unsupported ones, only U+65E5 is reported. Not all characters beyond
// ASCII are refused, as the accepted row with an accented letter shows. A device name is
// recognised before the extension, even with a blank in between, so "COM1 .cfg" reports COM1. The
// literals around \x1f are split because the b after it is a hexadecimal digit and would become
// part of the escape.
const PathCase kPathCases[] = {
    {"/tmp/x/back\\slash.cfg", QStringLiteral("back\\slash.cfg"),
     holds(QStringLiteral("\u201C\\\u201D (U+005C)"))},
    {"/tmp/x/a\"b.cfg", QStringLiteral("a\"b.cfg"),
     holds(QStringLiteral("\u201C\"\u201D (U+0022)"))},
    {"/tmp/x/a*b.cfg", QStringLiteral("a*b.cfg"), holds(QStringLiteral("\u201C*\u201D (U+002A)"))},
    {"/tmp/x/a?b.cfg", QStringLiteral("a?b.cfg"), holds(QStringLiteral("\u201C?\u201D (U+003F)"))},
    {"/tmp/a<b/ffa.cfg", QStringLiteral("a<b"), holds(QStringLiteral("\u201C<\u201D (U+003C)"))},
    {"/tmp/a>b/ffa.cfg", QStringLiteral("a>b"), holds(QStringLiteral("\u201C>\u201D (U+003E)"))},
    {"/tmp/a|b/ffa.cfg", QStringLiteral("a|b"), holds(QStringLiteral("\u201C|\u201D (U+007C)"))},
    {"/tmp/a:b/ffa.cfg", QStringLiteral("a:b"), holds(QStringLiteral("\u201C:\u201D (U+003A)"))},
    {"/tmp/x/a\x1f"
     "b.cfg",
     QStringLiteral("a\x1f"
                    "b.cfg"),
     holds(QStringLiteral("the control character U+001F"))},
    {"/tmp/x/\xe6\x97\xa5\xe6\x9c\xac.cfg", QStringLiteral("\u65E5\u672C.cfg"),
     holds(QStringLiteral("\u201C\u65E5\u201D (U+65E5)"))},
    {"/srv/\xe6\x97\xa5\xe6\x9c\xac/ffa.cfg", QStringLiteral("\u65E5\u672C"),
     holds(QStringLiteral("\u201C\u65E5\u201D (U+65E5)"))},
    {"/tmp/caf\xe9.cfg", QStringLiteral("caf\uFFFD.cfg"),
     holds(QStringLiteral("the byte 0xE9, which is not UTF-8"))},
    {"/tmp/x/ffa.cfg.", QStringLiteral("ffa.cfg."), kEndsInDot},
    {"/tmp/x/ffa.cfg ", QStringLiteral("ffa.cfg "), kEndsInBlank},
    {"/tmp/dir./ffa.cfg", QStringLiteral("dir."), kEndsInDot},
    {"/tmp/x/nul.cfg", QStringLiteral("nul.cfg"), device(QStringLiteral("nul"))},
    {"/tmp/x/COM1 .cfg", QStringLiteral("COM1 .cfg"), device(QStringLiteral("COM1"))},
    {"/home/op/my servers/caf\xc3\xa9 2.cfg", {}, {}},
    {"/tmp/con/nul.d/ffa.cfg", {}, {}},
    // A program started directly reads the path as it is.
    {"/tmp/x/back\\slash.cfg", {}, {}, false},
};

TEST_F(RunServerTest, PathTheGameWouldReadAsAnotherFileIsRefusedBeforeStarting) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.path);
        FakePlatform local;
        local.shell.windowsProgram = c.windowsProgram;
        context.services = local.services();
        g_strConfigPath = c.path;
        RunServer(context);

        const std::vector<std::string> arguments{"-launched", "-dedicated", c.path};
        // The shell is asked to check the start exactly once, with the same program and arguments
        // the start would use, whichever way the case ends.
        ASSERT_EQ(local.shell.checks.size(), 1u);
        EXPECT_EQ(local.shell.checks[0].file, "/opt/varnock3/Main.exe");
        EXPECT_EQ(local.shell.checks[0].arguments, arguments);
        // No results are queued, so the fake's own answer has to count as started here: no box,
        // and a quit request.
        if (c.name.isEmpty()) {
            ASSERT_EQ(local.shell.calls.size(), 1u);
            EXPECT_EQ(local.shell.calls[0].arguments, arguments);
            EXPECT_TRUE(local.messageBox.calls.empty());
            EXPECT_EQ(local.quit.requests, (std::vector<int>{-1}));
            continue;
        }
        ASSERT_EQ(local.messageBox.calls.size(), 1u);
        // fromUtf8 turns the lone byte 0xE9 into U+FFFD, which is why that row expects the
        // replacement character in the name as well.
        EXPECT_EQ(local.messageBox.calls[0].text,
                  pathRefusal(QString::fromUtf8(c.path), c.name, c.why));
        EXPECT_EQ(local.messageBox.calls[0].caption, kCaption);
        EXPECT_EQ(local.messageBox.calls[0].style, MB_ICONSTOP | MB_OK);
        EXPECT_TRUE(local.shell.calls.empty());
        EXPECT_TRUE(local.fileDialog.requests.empty());
        EXPECT_TRUE(local.quit.requests.empty());
        EXPECT_EQ(g_strGameDir, "/opt/varnock3");
    }
}

// The real shell, a Windows Main.exe and a `wine` on PATH that records what it was given.
TEST_F(RunServerTest, RealShellHandsTheGameTheWindowsFormOrStartsNothing) {
    namespace fs = std::filesystem;
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The path is resolved first because the Windows form is compared as text further down; a link
    // in the temporary path could make the two differ.
    const std::string dir = fs::canonical(temporary.path().toStdString()).string();
    const std::string records = dir + "/records";
    fs::create_directories(records);
    // The shell passes our environment on to what it starts: only the fake wine and the mv it
    // uses on PATH.
    PrivateMachine machine = PrivateMachineUnder(dir);
    machine.create();
    machine.linkHostPrograms({"mv"});
    fs::create_directories(dir + "/game");
    fs::create_directories(dir + "/prefix/dosdevices");
    // With z: leading to the root, a Unix path has a Windows form outside drive C as well: /a/b
    // becomes Z:\a\b.
    fs::create_directory_symlink("/", dir + "/prefix/dosdevices/z:");
    // Writes the arguments with a NUL after each, so blanks inside them survive. The record is
    // renamed only when complete, so a reader that skips .tmp names cannot see half of one. The
    // process number in the name gives separate runs separate files.
    std::ofstream(dir + "/bin/wine") << "#!/bin/sh\n"
                                        "printf '%s\\0' \"$@\" > \"$RECORDS/args.$$.tmp\"\n"
                                        "mv \"$RECORDS/args.$$.tmp\" \"$RECORDS/args.$$\"\n";
    fs::permissions(dir + "/bin/wine", fs::perms::owner_all);
    // The length is given because the four bytes end in a NUL, which would otherwise be cut off.
    // MZ is the signature that Windows executables begin with.
    std::ofstream(dir + "/game/Main.exe", std::ios::binary) << std::string("MZ\x90\0", 4);
    // Must stay in scope for both runs below: the script finds its output folder through RECORDS.
    const ScopedProcessEnvironment environment(machine.environment({"RECORDS=" + records}));

    PosixShellService shell(dir + "/prefix");
    // Only the shell is replaced; boxes and quit requests still go to the fakes, where they can be
    // counted.
    context.services.shell = &shell;
    g_strGameDir = dir + "/game";

    // Refused first: had it started anything, a second record would turn up below.
    g_strConfigPath = dir + "/back\\slash.cfg";
    RunServer(context);
    ASSERT_EQ(fakes.messageBox.calls.size(), 1u);
    EXPECT_EQ(fakes.messageBox.calls[0].text,
              pathRefusal(QString::fromStdString(g_strConfigPath),
                          QStringLiteral("back\\slash.cfg"),
                          holds(QStringLiteral("\u201C\\\u201D (U+005C)"))));
    EXPECT_TRUE(fakes.quit.requests.empty());

    g_strConfigPath = dir + "/my servers/caf\xc3\xa9 1.cfg";
    fs::create_directories(dir + "/my servers");
    std::ofstream(g_strConfigPath) << "[server config file]\r\n";
    RunServer(context);
    // Still the one box from the refused run: this start showed none.
    EXPECT_EQ(fakes.messageBox.calls.size(), 1u);
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));

    std::vector<fs::path> recorded;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // RunServer returns without waiting for the game, so the record may turn up later. The loop
    // looks every 20 milliseconds, stops at the first complete record, and gives up after ten
    // seconds.
    while (recorded.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const fs::directory_entry& entry : fs::directory_iterator(records))
            if (entry.path().extension() != ".tmp")
                recorded.push_back(entry.path());
    }
    // Leaves a mistaken second start time to show itself. The count that follows includes .tmp
    // files, so an unfinished record would be noticed too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 1);
    ASSERT_EQ(recorded.size(), 1u);
    std::ifstream in(recorded[0], std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    // Only the configuration path is expected in Windows form. The program's own path stays a Unix
    // path, since it is Wine that opens it.
    std::string windowsDir = dir;
    std::replace(windowsDir.begin(), windowsDir.end(), '/', '\\');
    EXPECT_EQ(arguments,
              (std::vector<std::string>{dir + "/game/Main.exe", "-launched", "-dedicated",
                                        "Z:" + windowsDir + "\\my servers\\caf\xc3\xa9 1.cfg"}));
    RemoveGameLocksOf(dir);
}

} // namespace
