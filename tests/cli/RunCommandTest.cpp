/*
 * Runs the command line tool's `run` as a child process, with `set`, `stop` and `doctor` where a
 * case needs them, and compares its exit status and output with what the started game recorded.
 * Tests build a ServerFixture, put a Main.exe below its directory (a recorder script, or bytes
 * beginning with MZ that go through wine), and pass f.env() to the child. The game's side comes
 * back as files in f.records, such as args, pid and signal, while f.starts() counts launches.
 * Records outlive a run, so a loop that reuses a fixture removes the file it waits for before the
 * next start. RunCli serves runs that end by themselves; BackgroundCli serves supervisors that a
 * test signals while they run.
 */
#include "platform/GameLock.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeFile.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ends every item with a newline, the last one too: {"a", "b"} gives "a\nb\n" and an empty list
// gives "". That is the form --dry-run prints, one argument to a line, so an argument with blanks
// in it stays recognisable as one.
std::string lines(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += item + "\n";
    return text;
}

// Maps an absolute path to its name on drive Z: "/tmp/a.cfg" becomes "Z:\tmp\a.cfg". The result is
// exactly two characters longer than the input, which the path length test below counts on. A
// relative path must be made absolute first, since nothing here adds the leading separator.
std::string windowsForm(const std::string& posixPath) {
    std::string windows = "Z:";
    for (const char c : posixPath)
        windows += c == '/' ? '\\' : c;
    return windows;
}

// Covers the two ways a game is started: a program beginning with MZ gets wine in front and a
// Windows form of the file, an executable script is started directly with the file's own path. The
// relative cases give relative input and expect absolute output.
TEST(RunCommand, DryRunPrintsTheArgumentVectorAndStartsNothing) {
    ServerFixture f;
    f.installWine();
    f.registerGame("C:\\Games\\Varnock 3");
    // Installed in another letter case than the launch command names it.
    const std::string windowsGame = f.write("prefix/drive_c/Games/VARNOCK 3/main.exe", "MZ\x90");
    // The last argument makes the file executable, which lets it be started without wine although
    // its name ends in .exe.
    const std::string scriptGame = f.write("native/Main.exe", kRecorderScript, true);
    // This file lies below drive_c, so the expected form is the short "C:\servers\ffa 1.cfg"; the
    // one in `outside` is not on that drive and is expected through drive Z. The blank in its name
    // must not split the argument.
    const std::string insidePrefix = f.config("prefix/drive_c/servers/ffa 1.cfg");
    const std::string outside = f.config("cfg/ffa.cfg");
    const std::string wine = f.dir + "/bin/wine";
    // The expected program path goes through the prefix's dosdevices link for drive C, but carries
    // the letter case found on disk: "C:\Games\Varnock 3" is looked up and "VARNOCK 3/main.exe"
    // comes out.
    const std::string exe = f.prefix + "/dosdevices/c:/Games/VARNOCK 3/main.exe";

    // An empty workingDirectory goes with the cases whose paths are all absolute; those with a
    // relative path run in f.dir, against which "cfg/ffa.cfg" and "./native" are resolved.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string workingDirectory;
        std::vector<std::string> expected;
    } cases[] = {
        {"Windows program, file on drive C",
         {"run", insidePrefix, "--dry-run"},
         "",
         {wine, exe, "-launched", "-dedicated", "C:\\servers\\ffa 1.cfg"}},
        {"Windows program, file reached through drive Z, given relative",
         {"run", "cfg/./ffa.cfg", "--dry-run"},
         f.dir,
         {wine, exe, "-launched", "-dedicated", windowsForm(outside)}},
        {"a program of this system, path unchanged",
         {"run", outside, "--dry-run", "--game-dir", f.dir + "/native"},
         "",
         {scriptGame, "-launched", "-dedicated", outside}},
        // What starts does not depend on the directory the game runs in.
        {"a relative game directory, a Windows program",
         {"run", "cfg/ffa.cfg", "--dry-run", "--game-dir", "prefix/drive_c/Games/VARNOCK 3/"},
         f.dir,
         {wine, f.dir + "/prefix/drive_c/Games/VARNOCK 3/main.exe", "-launched", "-dedicated",
          windowsForm(outside)}},
        {"a relative game directory, a program of this system",
         {"run", "cfg/ffa.cfg", "--dry-run", "--game-dir", "./native"},
         f.dir,
         {scriptGame, "-launched", "-dedicated", outside}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliRunOptions options;
        options.extraEnv = f.env();
        options.workingDirectory = c.workingDirectory;
        const CliRun run = RunCli(c.arguments, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, lines(c.expected));
        // A dry run must not print the "started the game" line either, so standard error has to be
        // empty and not merely free of failures.
        EXPECT_EQ(run.err, "");
    }
    // Counted once after all five cases: a start in any one of them would show here.
    EXPECT_EQ(f.starts(), 0);
}

// Takes the list by value, so the caller's environment stays as it is. The "=" is part of the
// prefix that is compared: removing XDG_RUNTIME_DIR leaves a longer name that begins the same way.
// If a name occurs twice, both entries go.
std::vector<std::string> without(std::vector<std::string> env, const std::string& name) {
    std::erase_if(env, [&name](const std::string& entry) { return entry.starts_with(name + "="); });
    return env;
}

// Once the game has started, the supervisor ends with the game's own status, or 128 + N when
// signal N ended it, and says so on standard error, as it said the start.
TEST(RunCommand, ForegroundRunsTheGameWithItsArgumentsAndEndsWithItsStatus) {
    ServerFixture f;
    const std::string game = f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    // Status 200 shows that a game's status above 128 passes through unchanged. A game that ended
    // with 137 by itself would give the same number as one killed by signal 9 (128 + 9), so the
    // text on standard error is what tells the two apart.
    const struct {
        const char* mode;
        int status;
        std::string end;
    } cases[] = {
        {"exit0", 0, "exited with status 0"},
        {"exit1", 1, "exited with status 1"},
        {"exit3", 3, "exited with status 3"},
        {"exit200", 200, "exited with status 200"},
        {"kill9", 128 + SIGKILL, "was ended by SIGKILL: status 137"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Without this the arguments recorded in the case before would satisfy the check below
        // even if this game never started.
        fs::remove(f.records + "/args");
        CliRunOptions options;
        options.extraEnv = f.env({std::string("MODE=") + c.mode});
        const CliRun run = RunCli({"run", config, "--foreground"}, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(f.recordedArguments(false),
                  (std::vector<std::string>{"-launched", "-dedicated", config}));
        const std::string pid = f.recorded("pid");
        // The whole of standard error is compared: exactly two lines, one for the start and one
        // for the end, both with the pid that the game itself recorded.
        EXPECT_EQ(run.err, "pyrelok32-cli: started the game, pid " + pid + ": " + game +
                               " -launched -dedicated " + config + "\n" +
                               "pyrelok32-cli: the game (pid " + pid + ") " + c.end + "\n");
    }
}

// Before the game starts, each failure of the tool's own has a status of its own above the
// game's usual ones, and nothing starts.
TEST(RunCommand, ForegroundFailuresOfTheToolItselfAreItsOwnStatuses) {
    ServerFixture f;
    f.installWine();
    f.write("game/Main.exe", kRecorderScript, true);
    f.write("windows/Main.exe", "MZ\x90");
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    const std::string held = f.config("held.cfg");
    const std::string dotted = f.config("ffa.cfg.");
    f.write("bad.cfg", "[server config file]\r\nGameName=\r\n");
    // This supervisor stays alive through the whole test and keeps held.cfg in use for the last
    // case. Its game is the single start that the count at the end allows.
    BackgroundCli holder({"run", held, "--foreground"}, f.env({"MODE=wait"}), f.dir);
    // Three recorded arguments (-launched, -dedicated and the file) mean that the game is running,
    // so the file is held by the time the cases begin.
    ASSERT_EQ(f.recordedArguments().size(), 3u) << holder.err();
    // A folder where the lock file of `unlockable` would go, in the account's lock folder.
    const std::string unlockable = f.config("unlockable.cfg");
    // Removes what is planted in the lock folder when the test leaves its scope, also when an
    // ASSERT returns early. That folder belongs to the account and not to the fixture, so a
    // leftover directory would go on blocking this lock name. The path comes from opening the lock
    // once; the opened object is a temporary and is gone before the next statement.
    struct Planted {
        std::string path;
        ~Planted() { fs::remove(path); }
    } planted{GameLockFile::Open(unlockable).value.path()};
    ASSERT_FALSE(planted.path.empty());
    // A regular file of that name has to go first, because create_directory cannot put a directory
    // in its place. Removing a name that does not exist is no error.
    fs::remove(planted.path);
    fs::create_directory(planted.path);

    // Each row breaks one thing and leaves the rest in order, so the status can be put down to
    // that one cause. The row with the dotted name points --game-dir at the Windows program,
    // because a program of this system would get the path "ffa.cfg." unchanged and start.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> env;
        int status;
    } cases[] = {
        {"a wrong command line", {"run", config, "--foreground", "--stop-timeout", "soon"}, {}, 64},
        {"a file that does not pass check", {"run", f.dir + "/bad.cfg", "--foreground"}, {}, 65},
        {"a path the game would read as another file",
         {"run", dotted, "--foreground", "--game-dir", f.dir + "/windows"},
         {},
         65},
        {"a missing file", {"run", f.dir + "/missing.cfg", "--foreground"}, {}, 66},
        {"no game", {"run", config, "--foreground", "--game-dir", f.dir + "/none"}, {}, 69},
        {"a lock that cannot be made", {"run", unlockable, "--foreground"}, {}, 73},
        {"a file another run holds", {"run", held, "--foreground"}, {}, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliRunOptions options;
        options.extraEnv = f.env(c.env);
        const CliRun run = RunCli(c.arguments, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The status alone could also come from a game that ended with the same number, so the
        // missing start line is checked as well.
        EXPECT_EQ(run.err.find("started the game"), std::string::npos) << run.err;
    }
    EXPECT_EQ(f.starts(), 1) << "only the holder's game started";
}

// Shows that the game's status comes back through wine too, and that the supervisor hands over the
// same vector a dry run prints. Four arguments are recorded here instead of three, since the
// program's path is itself an argument to wine.
TEST(RunCommand, ForegroundGoesThroughWineForAWindowsProgram) {
    ServerFixture f;
    f.installWine();
    f.registerGame("C:\\Games\\Varnock3");
    // The two letters MZ are enough for the file to be treated as a Windows program.
    const std::string game = f.write("prefix/drive_c/Games/Varnock3/Main.exe", "MZ");
    const std::string config = f.config("prefix/drive_c/ffa.cfg");
    CliRunOptions options;
    options.extraEnv = f.env({"MODE=exit5"});
    const CliRun run = RunCli({"run", config, "--foreground"}, options);
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_EQ(f.recordedArguments(false),
              (std::vector<std::string>{f.prefix + "/dosdevices/c:/Games/Varnock3/Main.exe",
                                        "-launched", "-dedicated", "C:\\ffa.cfg"}));
}

// One supervised server per file: while it runs, every other start with that file is refused,
// and its supervisor's SIGTERM asks the game to stop with Ctrl+C (SIGINT), whose exit status
// then ends the supervisor.
TEST(RunCommand, ARunningForegroundServerHoldsItsFileAndStopsOnSigterm) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("servers/ffa.cfg");
    // A second way to the same folder. "link/../servers/ffa.cfg" reaches the same file whether
    // ".." is taken as text or followed through the link, as both lead back to f.dir.
    fs::create_directory_symlink(f.dir + "/servers", f.dir + "/link");

    BackgroundCli first({"run", config, "--foreground"}, f.env({"MODE=wait"}), f.dir);
    ASSERT_GT(first.pid(), 0);
    // The other starts must not race the first: only when its game has recorded its arguments is
    // it certain which of them holds the file.
    ASSERT_EQ(f.recordedArguments().size(), 3u) << first.err();

    CliRunOptions options;
    // No MODE is given, with which the recorder ends at once with status 0. The start with another
    // file below depends on this to return by itself.
    options.extraEnv = f.env();
    const std::vector<std::vector<std::string>> second = {
        {"run", config, "--foreground"},
        {"run", config},                             // detached
        {"run", f.dir + "/link/../servers/ffa.cfg"}, // the same file, written otherwise
        {"run", f.dir + "/link/ffa.cfg", "--foreground"},
    };
    for (const auto& arguments : second) {
        const CliRun run = RunCli(arguments, options);
        EXPECT_EQ(run.status, 75) << testing::PrintToString(arguments);
        EXPECT_NE(run.err.find("pyrelok32-cli: Varnock 3 Server Already Running"),
                  std::string::npos)
            << run.err;
    }
    // All four refused commands together started nothing; the one start is that of `first`.
    EXPECT_EQ(f.starts(), 1);
    // Another file is not held.
    const std::string other = f.config("servers/ctf.cfg");
    EXPECT_EQ(RunCli({"run", other, "--foreground"}, options).status, 0);
    EXPECT_EQ(f.starts(), 2);

    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    // Status 8 is how the recorder ends on SIGINT, where 7 is its status when SIGTERM reaches it
    // directly. An 8 therefore confirms that the supervisor turned SIGTERM into SIGINT and did not
    // pass it on as it came.
    EXPECT_EQ(first.wait(), 8) << first.err();
    EXPECT_EQ(f.recorded("signal"), "INT");
    // Free again once it has ended.
    EXPECT_EQ(RunCli({"run", config, "--foreground"}, options).status, 0);
}

// A change to the file of a running game is saved, and set says that the game reads it only at
// its next start; nothing is said where no game runs with the file or nothing changed.
TEST(RunCommand, SetOnARunningGamesFileSaysTheGameReadsItAtItsNextStart) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("servers/ffa.cfg");
    const std::string other = f.config("servers/ctf.cfg");
    CliRunOptions options;
    options.extraEnv = f.env();
    // Only the beginning of the message, so the search below can tell a note about this file from
    // silence; the full line is compared where a note is expected.
    const std::string note = "pyrelok32-cli: the game running with " + config;

    BackgroundCli game({"run", config, "--foreground"}, f.env({"MODE=wait"}), f.dir);
    ASSERT_EQ(f.recordedArguments().size(), 3u) << game.err();
    // The order of the rows matters, as each works on what the one before saved: 9 is a change, 9
    // again is none, 10 is a change once more. The last row is a real change to a file that no
    // game runs with, so silence there has to come from the missing game.
    const struct {
        std::string file;
        std::string assignment;
        bool told;
    } cases[] = {
        {config, "MaxPlayers=9", true},
        {config, "MaxPlayers=9", false}, // unchanged
        {config, "MaxPlayers=10", true}, // after a save too
        {other, "MaxPlayers=9", false},  // no game runs with it
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli({"set", c.file, c.assignment}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find(note) != std::string::npos, c.told) << c.file << ": " << run.err;
        if (c.told) {
            EXPECT_EQ(run.err, note + " (process " + f.recorded("pid") +
                                   ") reads the change at its next start\n");
        }
    }
    ASSERT_EQ(::kill(game.pid(), SIGTERM), 0);
    EXPECT_EQ(game.wait(), 8) << game.err();
    // Going from 10 to 11 is a real change to the same file, so the silence afterwards shows that
    // the note depends on the game running now and not on the file having been used before.
    const CliRun after = RunCli({"set", config, "MaxPlayers=11"}, options);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.err, "");
}

// One game per file, whoever starts it: detached or in the foreground, under any name of the
// file, with any runtime folder in the environment or none, a second start is refused with the
// game's text naming the process that holds the file. The game's own process holds the lock, so
// it is free again as soon as the game ends, by itself or killed.
TEST(RunCommand, OneGamePerFileWhoeverStartsIt) {
    // These select the XDG_RUNTIME_DIR a start sees. Mixing them between the two starts checks
    // that the refusal does not depend on both having the same runtime folder.
    enum Runtime { Fixture, Other, None };
    struct Start {
        bool foreground;
        const char* name; // ffa.cfg, a symbolic link to it or to its folder
        Runtime runtime;  // XDG_RUNTIME_DIR: the machine's, another folder, unset
    };
    const struct {
        const char* name;
        Start first;
        Start second;
        bool killed; // the first game is killed, else it ends itself on SIGTERM
    } cases[] = {
        {"detached, then detached",
         {false, "ffa.cfg", Fixture},
         {false, "ffa.cfg", Fixture},
         false},
        {"foreground, then detached",
         {true, "ffa.cfg", Fixture},
         {false, "ffa.cfg", Fixture},
         true},
        {"detached, then foreground",
         {false, "ffa.cfg", Fixture},
         {true, "ffa.cfg", Fixture},
         true},
        {"through a symbolic link",
         {false, "ffa.cfg", Fixture},
         {true, "link.cfg", Fixture},
         false},
        {"through a link to its folder",
         {true, "folder/ffa.cfg", Fixture},
         {false, "ffa.cfg", Fixture},
         false},
        {"without XDG_RUNTIME_DIR, then with",
         {false, "ffa.cfg", None},
         {false, "link.cfg", Fixture},
         true},
        {"with one XDG_RUNTIME_DIR, then another",
         {true, "link.cfg", Fixture},
         {true, "folder/ffa.cfg", Other},
         false},
    };
    // Each case gets a fixture of its own, so the start counts of 1 and then 2 hold for every row
    // and no lock passes from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture f;
        f.write("game/Main.exe", kRecorderScript, true);
        f.storeExec(f.dir + "/game");
        const std::string config = f.config("servers/ffa.cfg");
        fs::create_directories(f.dir + "/links");
        fs::create_symlink(config, f.dir + "/links/link.cfg");
        fs::create_directory_symlink(f.dir + "/servers", f.dir + "/links/folder");
        fs::create_directories(f.dir + "/other-run");
        // Gives the folder mode 0700, which the XDG base directory rules require of a runtime
        // directory, so that its permissions are no reason to pass it over.
        fs::permissions(f.dir + "/other-run", fs::perms::owner_all);
        // "ffa.cfg" stands for the real file in servers; other names are looked up below links, so
        // "folder/ffa.cfg" becomes links/folder/ffa.cfg. The std::string is needed for the
        // comparison, since == on two char pointers would compare addresses.
        const auto path = [&](const Start& start) {
            return std::string(start.name) == "ffa.cfg" ? config : f.dir + "/links/" + start.name;
        };
        // Builds the environment of one start from the fixture's own: the variable is dropped for
        // None, given another value for Other, and left alone for Fixture.
        const auto env = [&](const Start& start, const std::string& mode) {
            const std::vector<std::string> all = f.env({"MODE=" + mode});
            if (start.runtime == None)
                return without(all, "XDG_RUNTIME_DIR");
            if (start.runtime == Other)
                return WithEntries(all, {"XDG_RUNTIME_DIR=" + f.dir + "/other-run"});
            return all;
        };

        // Filled only when the first start is in the foreground. It is declared outside the branch
        // because the supervisor has to live on until its status is read further down, and emplace
        // builds it in place.
        std::optional<BackgroundCli> supervisor;
        pid_t game = 0;
        if (c.first.foreground) {
            supervisor.emplace(std::vector<std::string>{"run", path(c.first), "--foreground"},
                               env(c.first, "wait"), f.dir);
            ASSERT_EQ(f.recordedArguments().size(), 3u) << supervisor->err();
            game = std::stoi(f.recorded("pid"));
        } else {
            CliRunOptions options;
            options.extraEnv = env(c.first, "wait");
            // A detached run returns while its game goes on, so RunCli can be used here although
            // the game waits. Its output must be the game's pid and a newline, nothing more.
            const CliRun first = RunCli({"run", path(c.first)}, options);
            ASSERT_EQ(first.status, 0) << first.err;
            ASSERT_EQ(f.recordedArguments().size(), 3u);
            game = std::stoi(f.recorded("pid"));
            EXPECT_EQ(first.out, std::to_string(game) + "\n");
        }

        // The same command is used twice, first while the game runs and then after its end.
        // Nothing but the end of the game can account for the different outcome.
        std::vector<std::string> second{"run", path(c.second)};
        if (c.second.foreground)
            second.push_back("--foreground");
        CliRunOptions options;
        options.extraEnv = env(c.second, "exit0");
        const CliRun refused = RunCli(second, options);
        EXPECT_EQ(refused.status, 75);
        // The file is named by its canonical path, however the first start wrote it: a game
        // started through links/link.cfg is reported with servers/ffa.cfg. The pid is that of the
        // game, also when a supervisor started it.
        EXPECT_EQ(refused.err, "pyrelok32-cli: Varnock 3 Server Already Running: process " +
                                   std::to_string(game) + " runs it with " +
                                   fs::canonical(path(c.first)).string() + "\n");
        EXPECT_EQ(f.starts(), 1);

        // The signal goes to the game itself, past any supervisor, so nothing but the game's own
        // end can free the file.
        ASSERT_EQ(::kill(game, c.killed ? SIGKILL : SIGTERM), 0);
        if (supervisor) {
            // 7 is the recorder's status when SIGTERM reaches it directly; a killed game gives 128
            // + 9 = 137. A detached game has no supervisor whose status could be read.
            EXPECT_EQ(supervisor->wait(), c.killed ? 128 + SIGKILL : 7) << supervisor->err();
        }
        // The game holds the lock until its process ends, and kill returns before that. Starting
        // again without this wait could be refused with 75.
        ASSERT_TRUE(EndsWithin(game, 10s));
        const CliRun again = RunCli(second, options);
        EXPECT_EQ(again.status, 0) << again.err;
        // A detached run can return before its game has counted the start, so the count is polled
        // every 10 ms for at most 10 s. The steady clock keeps the limit right if the system time
        // is changed meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (f.starts() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(f.starts(), 2);
        EXPECT_TRUE(EndsWithin(std::stoi(f.recorded("pid")), 10s)); // it ends by itself
    }
}

// Follows symbolic links, as stat does, so a link gives the inode of the file it leads to. The
// structure starts zeroed, so a path that cannot be looked up gives 0 and not an indeterminate
// value.
ino_t inodeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// The lock files of the account's lock folders that name a file below `dir`.
int lockFilesBelow(const std::string& dir) {
    int count = 0;
    // A lock folder that does not exist counts as empty: with the error_code the iterator is then
    // at its end at once, where the other form would throw.
    for (const std::string& folder : GameLockDirectories(ThisUsersGameLockPlace())) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            std::ifstream in(entry.path());
            const std::string text(std::istreambuf_iterator<char>(in), {});
            // The leading newline ties the match to the start of a line, and the slash after `dir`
            // keeps "/tmp/a" from also counting files below "/tmp/ab". A lock file adds at most
            // one to the count.
            count += text.find("\npath " + dir + "/") != std::string::npos ? 1 : 0;
        }
    }
    return count;
}

// One game per file over the server's whole life: every save replaces the file, and a start
// with it is still refused, whichever name reaches it; a file that now has the inode the game's
// file had is another file and starts; start after start leaves no lock files behind.
TEST(RunCommand, OneGamePerFileAcrossSaves) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("servers/ffa.cfg");
    fs::create_directories(f.dir + "/links");
    fs::create_symlink(config, f.dir + "/links/link.cfg");
    fs::create_directory_symlink(f.dir + "/servers", f.dir + "/links/folder");
    fs::create_directories(f.dir + "/other");
    // Keeps the inode the game starts with, once the first save has replaced the file.
    fs::create_hard_link(config, f.dir + "/other/old.cfg");
    // Taken before any save. The hard link above keeps this inode in use, so the file system
    // cannot give it to one of the files that later replace the config.
    const ino_t started = inodeOf(config);

    CliRunOptions options;
    options.extraEnv = f.env({"MODE=wait"});
    options.workingDirectory = f.dir;
    // Started with a relative path, yet the refusal expected below names the absolute one, so the
    // path must have been resolved at the start, before later commands run in other directories.
    const CliRun first = RunCli({"run", "servers/ffa.cfg"}, options);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(f.recordedArguments().size(), 3u);
    // The detached run printed its pid with a newline; cutting the last character leaves the
    // number for the message. One text serves every refused case, because the holder and its file
    // stay the same throughout.
    const std::string refusal = "pyrelok32-cli: Varnock 3 Server Already Running: process " +
                                first.out.substr(0, first.out.size() - 1) + " runs it with " +
                                config + "\n";

    // The rows build on each other: after the first save, every later name leads to a file with
    // another inode than the one the game started with. The last row turns this round, with the
    // old inode under another name, and has to start. A lock known by inode alone would fail on
    // both counts.
    const struct {
        const char* name;
        int saves; // set runs before the start
        std::vector<std::string> arguments;
        std::string workingDirectory;
        int status;
    } cases[] = {
        {"after a save", 1, {"run", config}, "", 75},
        {"through a link", 0, {"run", f.dir + "/links/link.cfg", "--foreground"}, "", 75},
        {"through a link to its folder", 0, {"run", f.dir + "/links/folder/ffa.cfg"}, "", 75},
        {"a relative path", 0, {"run", "ffa.cfg", "--foreground"}, f.dir + "/servers", 75},
        {"with ..", 0, {"run", f.dir + "/links/../servers/./ffa.cfg"}, "", 75},
        {"after two more saves", 2, {"run", "servers/ffa.cfg"}, f.dir, 75},
        {"a new file with the inode the game started with",
         0,
         {"run", f.dir + "/other/old.cfg", "--foreground"},
         "",
         0},
    };
    // Runs on across all cases, so each save writes a new value: 9 in the first case, then 10 and
    // 11. Repeating a value would leave nothing to save, and the file might not be replaced.
    int saves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.saves; ++i, ++saves) {
            const CliRun set = RunCli({"set", config, "MaxPlayers=" + std::to_string(9 + saves)});
            ASSERT_EQ(set.status, 0) << set.err;
        }
        CliRunOptions second;
        // The start that is allowed has to end by itself, or RunCli would not return from the
        // foreground run.
        second.extraEnv = f.env({"MODE=exit0"});
        second.workingDirectory = c.workingDirectory;
        const CliRun run = RunCli(c.arguments, second);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 75) {
            EXPECT_EQ(run.err, refusal);
        }
    }
    // Confirms what the cases rest on: the saves did replace the file, while the hard link still
    // has the first inode. If either did not hold, the cases above would pass without having
    // tested anything.
    EXPECT_NE(inodeOf(config), started);
    EXPECT_EQ(inodeOf(f.dir + "/other/old.cfg"), started);
    // One start by the first game and one with old.cfg; the six refused commands add none.
    EXPECT_EQ(f.starts(), 2);
    // The loop starts a game with the same file straight afterwards, so the stop has to return
    // with the file already free.
    EXPECT_EQ(RunCli({"stop", config}).status, 0);

    // Twenty servers' lives, a save between each, detached and stopped or in the foreground.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        CliRunOptions cycle;
        // Even rounds run in the foreground and end by themselves; odd rounds run detached and
        // wait until they are stopped, which makes ten of each.
        cycle.extraEnv = f.env({i % 2 == 0 ? "MODE=exit0" : "MODE=wait"});
        if (i % 2 == 0) {
            EXPECT_EQ(RunCli({"run", config, "--foreground"}, cycle).status, 0);
        } else {
            // The wait for the arguments below would otherwise be met by those of an earlier
            // round, and the stop could come before this game has counted its start.
            fs::remove(f.records + "/args");
            EXPECT_EQ(RunCli({"run", config}, cycle).status, 0);
            EXPECT_EQ(f.recordedArguments().size(), 3u); // it has counted its start
            EXPECT_EQ(RunCli({"stop", config}, cycle).status, 0);
        }
        // Walks through 2 to 11 and then begins again at 2, which stays within the 2 to 16 that
        // check accepts. Neighbouring rounds never share a value, and the first 2 differs from the
        // 11 saved last above, so each round is a real change.
        EXPECT_EQ(RunCli({"set", config, "MaxPlayers=" + std::to_string(2 + i % 10)}).status, 0);
    }
    // The 2 starts from before the loop and 20 from within it.
    EXPECT_EQ(f.starts(), 22);
    EXPECT_EQ(lockFilesBelow(f.dir), 0);
}

// A detached run prints the game's process id and leaves the operator's terminal: the game has
// a session of its own and /dev/null for its input, and writes to /dev/null, to the terminal's
// output with --attach, or to the end of a log of the user's alone with --log.
TEST(RunCommand, ADetachedGameHasASessionOfItsOwnAndItsOutputGoesWhereItIsSent) {
    ServerFixture f;
    f.machine.linkHostPrograms({"readlink"});
    // Records where the three standard streams lead and which session the game is in, the sixth
    // field of /proc/PID/stat. The blanks in that line separate fields reliably because the
    // program's name has none. The pid is written last, and by a rename, so once the file pid
    // exists it is complete and so are fds and session.
    f.write(
        "game/Main.exe",
        "#!/bin/sh\n"
        "echo game out; echo game err >&2\n"
        "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
        "printf '%s\\n' \"$i\" \"$o\" \"$e\" > \"$RECORDS/fds\"\n"
        "read -r _ _ _ _ _ session _ < /proc/$$/stat; echo $session > \"$RECORDS/session\"\n"
        "echo $$ > \"$RECORDS/pid.tmp\"; mv \"$RECORDS/pid.tmp\" \"$RECORDS/pid\"\n",
        true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    const std::string log = f.dir + "/logs/game.log";
    fs::create_directories(f.dir + "/logs");
    // The two log rows depend on their order: the first makes the file and the second finds it, so
    // the text expected afterwards is there twice. "pipe:" stands for the child's own output,
    // which the test reads through a pipe.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::string output;   // where its standard output and error go; "pipe:" for ours
        std::string ourOut;   // after the pid line, in any order with it
        std::string logAfter; // the log's text afterwards
    } cases[] = {
        {"by default", {}, "/dev/null", "", ""},
        {"--attach", {"--attach"}, "pipe:", "game out\n", ""},
        {"--log, made", {"--log", log}, log, "", "game out\ngame err\n"},
        {"--log, appended", {"--log", log}, log, "", "game out\ngame err\ngame out\ngame err\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pid file is the sign that the game has finished recording, so the one from the case
        // before must be gone before this start.
        fs::remove(f.records + "/pid");
        std::vector<std::string> arguments{"run", config};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        CliRunOptions options;
        options.extraEnv = f.env();
        const CliRun run = RunCli(arguments, options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string pid = f.recorded("pid", true);
        ASSERT_FALSE(pid.empty());
        // With --attach the tool and the game write to the same pipe, and either may come first.
        // The pid line may therefore stand at the beginning or the end, and the size rules out
        // anything more: pid 1234 with "game out\n" makes 4 + 1 + 9 = 14 characters.
        EXPECT_TRUE(run.out.starts_with(pid + "\n") || run.out.ends_with(pid + "\n")) << run.out;
        EXPECT_EQ(run.out.size(), pid.size() + 1 + c.ourOut.size()) << run.out;
        EXPECT_NE(run.out.find(c.ourOut), std::string::npos) << run.out;
        // With --attach the game's error output arrives on the tool's standard error; in the other
        // cases it went elsewhere, and the tool itself has nothing to say.
        EXPECT_EQ(run.err, c.output == "pipe:" ? "game err\n" : "");
        // A session of its own, made for it, whose leader has gone.
        const std::string session = f.recorded("session");
        // getsid(0) is the session of the test process, which the tool started out in. The game
        // must have left it.
        EXPECT_NE(session, std::to_string(::getsid(0)));
        // Fails only if a session leader other than the game is still running. A game that leads
        // the session itself is accepted.
        EXPECT_FALSE(StillRuns(std::stoi(session)) && session != pid) << session;
        const std::string fds = f.recorded("fds");
        // For a pipe, readlink gives a text like "pipe:[1234]" whose number is not known here, so
        // only its beginning is compared.
        const std::string out = c.output == "pipe:" ? "pipe:[" : c.output;
        EXPECT_TRUE(fds.starts_with("/dev/null\n" + out)) << fds;
        // Checks the third line, standard error. The search begins after the first newline, at the
        // start of the second line, so the newline it finds must be the one before the third. For
        // "/dev/null" three times it begins at 10 and matches at 19.
        EXPECT_NE(fds.find("\n" + out, fds.find('\n') + 1), std::string::npos) << fds;
        if (!c.logAfter.empty()) {
            std::ifstream in(log);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.logAfter);
            // Mode 0600, both for the log just made and after more was added to it.
            EXPECT_EQ(fs::status(log).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    }

    // A log that cannot be written starts nothing; --attach and --log go with a detached run
    // only, and not together.
    fs::remove(f.records + "/pid");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err; // its first line
    } refused[] = {
        {{"run", config, "--log", f.dir + "/missing/game.log"},
         73,
         "pyrelok32-cli: cannot write " + f.dir + "/missing/game.log: No such file or directory\n"},
        {{"run", config, "--log", f.dir + "/logs"},
         73,
         "pyrelok32-cli: cannot write " + f.dir + "/logs: Is a directory\n"},
        {{"run", config, "--attach", "--log", log}, 64, "pyrelok32-cli: --attach excludes --log\n"},
        {{"run", config, "--foreground", "--attach"},
         64,
         "pyrelok32-cli: --foreground excludes --attach\n"},
        {{"run", config, "--foreground", "--log", log},
         64,
         "pyrelok32-cli: --foreground excludes --log\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CliRunOptions options;
        options.extraEnv = f.env();
        const CliRun run = RunCli(c.arguments, options);
        EXPECT_EQ(run.status, c.status);
        // Compares the first line alone, as a wrong command line may bring more text after it. If
        // there is no newline at all, npos + 1 wraps to 0, the piece is empty and the comparison
        // fails as it should.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), c.err);
        EXPECT_EQ(run.out, "");
    }
    // A detached game could still be on its way when the tool returns, so a pid file that is
    // missing at once would prove little. The pause gives such a start time to show.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(f.records + "/pid"));
}

// SIGTERM and SIGINT both ask for a stop, which the game gets as SIGINT; SIGHUP reaches it as
// it is.
TEST(RunCommand, EveryForwardedSignalReachesTheGame) {
    // Signals the supervisor, never the game, and tells from the recorded name and the status
    // which signal came through: the recorder ends with 8 on SIGINT and 9 on SIGHUP.
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    const struct {
        int signal;
        const char* received;
        int status;
    } cases[] = {{SIGTERM, "INT", 8}, {SIGINT, "INT", 8}, {SIGHUP, "HUP", 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        fs::remove(f.records + "/args");
        // A supervisor lasts for one signal only, so each case starts its own. The file is free
        // again by then because the case before waited for its supervisor to end.
        BackgroundCli cli({"run", config, "--foreground"}, f.env({"MODE=wait"}), f.dir);
        ASSERT_EQ(f.recordedArguments().size(), 3u) << cli.err();
        ASSERT_EQ(::kill(cli.pid(), c.signal), 0);
        EXPECT_EQ(cli.wait(), c.status) << cli.err();
        EXPECT_EQ(f.recorded("signal"), c.received);
    }
}

// Cuts off fractions of a millisecond, so the result is never more than the time that has really
// passed, and a lower limit checked with it is not met too early.
std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// A stop asks with Ctrl+C first and waits --stop-timeout; a game still running then gets SIGTERM,
// and 5 s later SIGKILL. Each step is a line on standard error.
TEST(RunCommand, AStopAsksWithCtrlCThenSendsSigtermThenSigkill) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    // The 1 s in this text and in the next is the --stop-timeout given below; the 5 s before
    // SIGKILL is fixed.
    const std::string asked = "pyrelok32-cli: SIGTERM: asking the game to stop (SIGINT, which "
                              "Wine gives it as Ctrl+C); SIGTERM in 1 s if it has not\n";
    const std::string term = "pyrelok32-cli: the game's processes still run 1 s later: SIGTERM\n";
    const std::string kill = "pyrelok32-cli: the game's processes still run 5 s later: SIGKILL\n";
    // Each mode ignores one signal more than the one before, so each takes the stop one step
    // further. The least time is the sum of the waits gone through: 0 s, 1 s, and 1 + 5 = 6 s. The
    // statuses are 128 + 15 = 143 and 128 + 9 = 137 where a signal ended the game.
    const struct {
        const char* mode;
        int status;
        std::chrono::seconds atLeast;
        std::string steps;
        std::string end;
    } cases[] = {
        {"wait", 8, 0s, asked, "exited with status 8"},
        {"ignore-int", 128 + SIGTERM, 1s, asked + term, "was ended by SIGTERM: status 143"},
        {"ignore-int-term", 128 + SIGKILL, 6s, asked + term + kill,
         "was ended by SIGKILL: status 137"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(f.records + "/args");
        BackgroundCli cli({"run", config, "--foreground", "--stop-timeout", "1"},
                          f.env({std::string("MODE=") + c.mode}), f.dir);
        ASSERT_EQ(f.recordedArguments().size(), 3u) << cli.err();
        // Taken before the signal is sent, so the measured time includes the whole wait and cannot
        // fall short of the least time by a delay on the test's side.
        const auto stop = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(cli.pid(), SIGTERM), 0);
        EXPECT_EQ(cli.wait(), c.status) << cli.err();
        EXPECT_GE(since(stop), c.atLeast);
        // The 2 s of room allow for a slow machine but still tell the steps apart: one step ends
        // within 3 s, where the last cannot end before 6 s.
        EXPECT_LT(since(stop), c.atLeast + 2s);
        const std::string pid = f.recorded("pid");
        const std::string err = cli.err();
        // Skips the first line, which reports the start, and so compares everything from the
        // request to stop onwards.
        const std::size_t steps = err.find('\n') + 1;
        EXPECT_EQ(err.substr(steps),
                  c.steps + "pyrelok32-cli: the game (pid " + pid + ") " + c.end + "\n");
    }
}

// Signal 0 delivers nothing and only asks whether the process can be signalled. The check for a
// positive pid matters, as kill(0, 0) would address the caller's own process group and succeed; an
// empty record therefore counts as no process. One that has ended but was not yet waited for still
// counts as existing.
bool processExists(const std::string& pidText) {
    const pid_t pid = pidText.empty() ? 0 : std::stoi(pidText);
    return pid > 0 && ::kill(pid, 0) == 0;
}

// The stop reaches what the game started in its process group as well, and the supervisor ends
// only once that is gone; a process in a session of its own, as Wine's server is, which other
// servers of the prefix share, gets nothing.
TEST(RunCommand, AStopReachesTheGamesHelpersButNotWinesServer) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    // The helper ignores SIGINT while the game obeys it, so the game is gone at once and only the
    // helper keeps the stop going until SIGTERM after 1 s.
    BackgroundCli cli({"run", config, "--foreground", "--stop-timeout", "1"},
                      f.env({"MODE=helper-wineserver", "HELPER_IGNORES=INT"}), f.dir);
    ASSERT_EQ(f.recordedArguments().size(), 3u) << cli.err();
    const std::string helper = f.recorded("helper.pid");
    const std::string wineserver = f.recorded("wineserver.pid");
    // Both must be running before the stop, or finding the helper gone afterwards would prove
    // nothing.
    ASSERT_TRUE(processExists(helper));
    ASSERT_TRUE(processExists(wineserver));

    ASSERT_EQ(::kill(cli.pid(), SIGTERM), 0);
    // The status is 8 from the game's answer to SIGINT, although the last signal sent was a
    // SIGTERM for the helper.
    EXPECT_EQ(cli.wait(), 8) << "the game's own status on Ctrl+C\n" << cli.err();
    EXPECT_FALSE(processExists(helper)) << "the helper outlived the stop";
    EXPECT_NE(cli.err().find("still run 1 s later: SIGTERM"), std::string::npos) << cli.err();
    EXPECT_TRUE(processExists(wineserver)) << "Wine's server was signalled";
}

// When the game ends by itself, what it left in its group is stopped the same way, and the
// status is still the game's.
TEST(RunCommand, WhatTheGameLeavesRunningIsStoppedWhenItEnds) {
    // No signal comes from outside here: the game's end alone sets off the stop of its group. The
    // helper again ignores SIGINT, so the run lasts until the SIGTERM after the 1 s given.
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    CliRunOptions options;
    options.extraEnv = f.env({"MODE=helper-exit3", "HELPER_IGNORES=INT"});
    const CliRun run = RunCli({"run", config, "--foreground", "--stop-timeout", "1"}, options);
    EXPECT_EQ(run.status, 3) << run.err;
    // Needs no waiting, because RunCli returns only once the supervisor has ended, and that must
    // not happen before the group is empty.
    EXPECT_FALSE(processExists(f.recorded("helper.pid")));
    EXPECT_NE(run.err.find("pyrelok32-cli: the game has ended; asking the processes it left in "
                           "its group to stop (SIGINT)\n"),
              std::string::npos)
        << run.err;
}

// Started under nohup, the supervisor does not pass SIGHUP on either, also to a game that
// handles it itself (a shell script could not: it cannot trap what it inherits as ignored).
TEST(RunCommand, AnIgnoredSignalIsNotPassedOn) {
    ServerFixture f;
    // The handlers are set before args is written, so a test that has seen the arguments can send
    // a signal without catching the game unprepared. Closing the file flushes it at once. The two
    // statuses, 9 for SIGHUP and 8 for SIGINT, show which signal arrived.
    f.write(
        "game/Main.exe",
        "#!/usr/bin/perl\n"
        "sub record { open(my $f, '>', \"$ENV{RECORDS}/signal\"); print $f $_[0]; exit $_[1]; }\n"
        "$SIG{HUP} = sub { record('HUP', 9) };\n"
        "$SIG{INT} = sub { record('INT', 8) };\n"
        "open(my $a, '>', \"$ENV{RECORDS}/args\"); print $a join(\"\\0\", @ARGV), \"\\0\";\n"
        "close($a);\n"
        "sleep 1 while 1;\n",
        true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("ffa.cfg");
    // An ignored signal stays ignored across fork and exec, so the child starts as it would under
    // nohup. The test process ignores SIGHUP just for this one start and takes its earlier setting
    // back straight afterwards.
    const auto previous = ::signal(SIGHUP, SIG_IGN);
    BackgroundCli cli({"run", config, "--foreground"}, f.env(), f.dir);
    ::signal(SIGHUP, previous);
    ASSERT_EQ(f.recordedArguments().size(), 3u) << cli.err();
    ASSERT_EQ(::kill(cli.pid(), SIGHUP), 0);
    // Gives a SIGHUP that was passed on the time to reach the game before SIGTERM follows. In that
    // case the game would have recorded HUP and the supervisor would end with 9.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::kill(cli.pid(), SIGTERM), 0);
    EXPECT_EQ(cli.wait(), 8) << cli.err();
    EXPECT_EQ(f.recorded("signal"), "INT");
}

TEST(RunCommand, AHostileFileNameRunsNothingButTheGame) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    const std::string pwned = f.dir + "/pwned";
    // Holds quotes, a command separator, both forms of command substitution, a pipe, an ampersand
    // and a last word that looks like an option. If a shell read it anywhere on the way, one of
    // the touch commands would make the file `pwned`. That file's path brings slashes along, so
    // the name spans several folders.
    const std::string name = "a \"b\"; touch " + pwned + " $(touch " + pwned + ") `touch " + pwned +
                             "` 'c' | x & -rf.cfg";
    const std::string config = f.config(name);
    CliRunOptions options;
    options.extraEnv = f.env();
    for (const bool foreground : {true, false}) {
        SCOPED_TRACE(foreground);
        // Both rounds expect the same arguments, so those of the first must not stand in for the
        // second.
        fs::remove(f.records + "/args");
        std::vector<std::string> arguments{"run", config, "--game-dir", f.dir + "/game"};
        if (foreground)
            arguments.push_back("--foreground");
        const CliRun run = RunCli(arguments, options);
        EXPECT_EQ(run.status, 0) << run.err;
        // The whole name has to arrive as one argument with nothing added or taken away; a split
        // at a blank would give more than three.
        EXPECT_EQ(f.recordedArguments(),
                  (std::vector<std::string>{"-launched", "-dedicated", config}));
        EXPECT_FALSE(fs::exists(pwned));
    }
}

// Compares the complete message, which names each place that was searched and what was found
// there. The blocks share a fixture and build on one another: the second adds a registration and a
// stored directory, and the third runs with both still present.
TEST(RunCommand, NotFoundTellsWhereItLooked) {
    ServerFixture f;
    f.installWine();
    const std::string config = f.config("ffa.cfg");
    const std::string regPlace = "pyrelok32-cli: registry key \"HKEY_LOCAL_MACHINE\\Software\\"
                                 "Microsoft\\Windows\\CurrentVersion\\App Paths\\Varnock 3 "
                                 "Demo.Exe\" value \"Path\" in " +
                                 f.prefix + "/system.reg: ";
    const std::string execPlace = "pyrelok32-cli: stored \"Exec\" in " + f.storeFile() + ": ";
    const std::string hint = "pyrelok32-cli: give the game's directory with --game-dir DIR\n";
    const std::string notFound = "pyrelok32-cli: Unable To Locate Varnock 3 Demo Executable: ";

    {
        SCOPED_TRACE("nothing registered, nothing stored");
        CliRunOptions options;
        options.extraEnv = f.env();
        const CliRun run = RunCli({"run", config}, options);
        EXPECT_EQ(run.status, 69);
        EXPECT_EQ(run.err, notFound + "no game directory is known\n" + regPlace + "not found\n" +
                               execPlace + "not set\n" + hint);
    }
    {
        SCOPED_TRACE("registered directory without Main.exe, Exec also stored");
        f.registerGame("C:\\Games\\Varnock3");
        // The registered directory exists but is empty, so the search fails on Main.exe itself and
        // not on the directory.
        fs::create_directories(f.prefix + "/drive_c/Games/Varnock3");
        // The stored directory is reported as not used: a registration that leads nowhere is still
        // the one that counts, with no falling back to the next place.
        f.storeExec("/opt/elsewhere");
        CliRunOptions options;
        options.extraEnv = f.env();
        const std::string dir = f.prefix + "/dosdevices/c:/Games/Varnock3";
        const CliRun run = RunCli({"run", config, "--foreground"}, options);
        EXPECT_EQ(run.status, 69);
        EXPECT_EQ(run.err, notFound + dir + "/Main.exe (in any letter case)\n" + regPlace + dir +
                               "\n" + execPlace +
                               "/opt/elsewhere (not used: the registration comes first)\n" + hint);
    }
    {
        SCOPED_TRACE("--game-dir");
        CliRunOptions options;
        options.extraEnv = f.env();
        // With --game-dir no other place is consulted or listed, although the registration and the
        // stored directory from the block before are still there. The hint to give the option is
        // left out as well.
        const CliRun run =
            RunCli({"run", config, "--dry-run", "--game-dir", f.dir + "/x"}, options);
        EXPECT_EQ(run.status, 69);
        EXPECT_EQ(run.err, notFound + f.dir + "/x/Main.exe (in any letter case)\n" +
                               "pyrelok32-cli: the game's directory came from --game-dir\n");
    }
    EXPECT_EQ(f.starts(), 0);
}

// The game would read "back\\slash.cfg" as the file "slash.cfg" in a folder "back", "ffa.cfg."
// as "ffa.cfg", "nul.cfg" as the device NUL, and a path longer than 259 characters not at all:
// each is refused before anything starts, whether the server runs supervised or is only shown;
// a folder with a device's name is read as a folder, and a program of this system still gets
// the path as it is.
TEST(RunCommand, APathTheGameWouldReadAsAnotherFileIsRefused) {
    ServerFixture f;
    f.installWine();
    f.write("game/Main.exe", "MZ\x90");
    const std::string scriptGame = f.write("native/Main.exe", kRecorderScript, true);
    // Reached through drive Z, the Windows form is "Z:" and the path with "\\" for "/".
    const std::string longName = std::string(259 - 2 - (f.dir + "/cfg/").size() - 4, 'a');
    // The long name is sized to the limit. If f.dir has 20 characters, "/cfg/" brings that to 25
    // and 259 - 2 - 25 - 4 leaves 228 letters; with "Z:" and ".cfg" the Windows form is then
    // exactly 259 long and allowed. One more letter makes it 260 and is refused.
    const struct {
        std::string file;
        std::string why; // empty: started
    } cases[] = {
        {"cfg/back\\slash.cfg", "Rename the file or folder."},
        {"cfg/ffa.cfg.", ": The game would not read the name \"ffa.cfg.\" as written: it ends in "
                         "a dot. Rename the file or folder."},
        {"cfg/ffa.cfg ", ": The game would not read the name \"ffa.cfg \" as written: it ends in "
                         "a blank. Rename the file or folder."},
        {"dir./ffa.cfg", "\"dir.\" as written: it ends in a dot."},
        {"cfg/nul.cfg", ": The game would not read the name \"nul.cfg\" as written: \"nul\" is a "
                        "device name Windows reserves, with or without an extension. Rename the "
                        "file."},
        {"cfg/Lpt1.tar.cfg", "\"Lpt1\" is a device name Windows reserves"},
        {"cfg/" + longName + "a.cfg",
         ": The game would not read it: its Windows form is 260 characters long, which is "
         "longer than Windows programs can open (259 at most). Move the file to a shorter path, "
         "or give it a shorter name."},
        {"cfg/" + longName + ".cfg", ""},
        {"con/ffa.cfg", ""},
        {"nul.d/ffa.cfg", ""},
    };
    CliRunOptions options;
    options.extraEnv = f.env();
    for (const auto& c : cases) {
        const std::string config = f.config(c.file);
        // A dry run has to refuse the same names as a supervised one, or it would show a command
        // that could not be started.
        for (const char* mode : {"--foreground", "--dry-run"}) {
            SCOPED_TRACE(c.file + " " + mode);
            const CliRun run =
                RunCli({"run", config, mode, "--game-dir", f.dir + "/game"}, options);
            if (c.why.empty()) {
                EXPECT_EQ(run.status, 0) << run.err;
                if (std::string(mode) == "--dry-run") {
                    // Checks the end of the output only, so the two lines for wine and the program
                    // need not be repeated here.
                    EXPECT_TRUE(run.out.ends_with("\n-dedicated\n" + windowsForm(config) + "\n"))
                        << run.out;
                } else {
                    EXPECT_EQ(f.recordedArguments(false).back(), windowsForm(config));
                }
                // Clears the record, so the next allowed name is judged by its own start and not
                // by this one.
                fs::remove(f.records + "/args");
                continue;
            }
            EXPECT_EQ(run.status, 65);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(
                run.err.starts_with("pyrelok32-cli: Cannot start the server with " + config))
                << run.err;
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        }
    }
    // Three rows have an empty reason: the name of exactly 259 characters, con/ffa.cfg and
    // nul.d/ffa.cfg. Each starts once in the foreground, and the dry runs add nothing.
    EXPECT_EQ(f.starts(), 3) << "the allowed names, supervised";
    // The first name refused above is accepted for a program of this system, where a backslash is
    // an ordinary character in a file name, and it must come out unchanged.
    const std::string hostile = f.dir + "/cfg/back\\slash.cfg";
    const CliRun direct =
        RunCli({"run", hostile, "--dry-run", "--game-dir", f.dir + "/native"}, options);
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(direct.out, lines({scriptGame, "-launched", "-dedicated", hostile}));
}

TEST(RunCommand, RefusesAFileThatDoesNotPassCheckOrCannotBeRead) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    // Four values are bad at once, and each must be reported, not just the first. The numbers lie
    // one step outside their ranges: 17 above 16, -1 below 0 and 21 above 20.
    f.write("bad.cfg", "[server config file]\r\nGameName=\r\nMaxPlayers=17\r\nRespawnTime=-1\r\n"
                       "PPS=21\r\n");
    // The other end of the player range, 1 below the least value 2, with a valid name so that it
    // is the only complaint.
    f.write("range.cfg", "[server config file]\r\nGameName=x\r\nMaxPlayers=1\r\n");
    // A folder whose name looks like a config file: it exists, so the message must differ from
    // that for a missing file, although both end with 66.
    fs::create_directories(f.dir + "/folder.cfg");
    const struct {
        std::string file;
        int status;
        std::string err;
    } cases[] = {
        {f.dir + "/bad.cfg", 65,
         "pyrelok32-cli: GameName=: Please Enter A Game Name\n"
         "pyrelok32-cli: MaxPlayers=17: Please enter an integer between 2 and 16.\n"
         "pyrelok32-cli: RespawnTime=-1: Please enter an integer between 0 and 999.\n"
         "pyrelok32-cli: PPS=21: Please enter an integer between 3 and 20.\n"
         "pyrelok32-cli: " +
             f.dir + "/bad.cfg does not pass check; nothing was started\n"},
        {f.dir + "/range.cfg", 65,
         "pyrelok32-cli: MaxPlayers=1: Please enter an integer between 2 and 16.\n"
         "pyrelok32-cli: " +
             f.dir + "/range.cfg does not pass check; nothing was started\n"},
        {f.dir + "/missing.cfg", 66, "pyrelok32-cli: " + f.dir + "/missing.cfg does not exist.\n"},
        {f.dir + "/folder.cfg", 66,
         "pyrelok32-cli: cannot read " + f.dir + "/folder.cfg: not a regular file\n"},
    };
    CliRunOptions options;
    options.extraEnv = f.env();
    for (const auto& c : cases) {
        for (const char* mode : {"--foreground", "--dry-run"}) {
            SCOPED_TRACE(c.file + " " + mode);
            const CliRun run =
                RunCli({"run", c.file, mode, "--game-dir", f.dir + "/game"}, options);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.err);
        }
    }
    // The game directory given was valid each time, so what stopped these starts was the file
    // alone.
    EXPECT_EQ(f.starts(), 0);
}

// The number, and what the file is: a file that is no Windows program is not blamed on wine,
// whether wine is on PATH or not.
TEST(RunCommand, LaunchFailuresGiveTheDesktopToolsErrorNumberAndWhatTheFileIs) {
    // Each row runs detached and in the foreground with the same expectation: a detached run has
    // to learn of the failed launch before it returns, and report it with the same status 69 and
    // text.
    ServerFixture f;
    const std::string config = f.config("ffa.cfg");
    f.write("plain/Main.exe", "not runnable\n");
    f.write("empty/MAIN.EXE", "");
    f.write("windows/Main.exe", "MZ");
    // Executable, but neither a script nor in a format the system knows, so it passes the check
    // for permission and fails when it is to be run.
    f.write("garbage/Main.exe", "\x01\x02 no format\n", true);
    const std::string notAProgram = "pyrelok32-cli: Pyrelok32 Encountered Error # 31 (Main.exe is "
                                    "not a Windows program (it does not begin with \"MZ\") and "
                                    "not executable): ";
    const struct {
        std::string gameDir;
        bool wineOnPath;
        std::string err;
    } cases[] = {
        {f.dir + "/plain", true, notAProgram + f.dir + "/plain/Main.exe\n"},
        {f.dir + "/plain", false, notAProgram + f.dir + "/plain/Main.exe\n"},
        {f.dir + "/empty", true,
         "pyrelok32-cli: Pyrelok32 Encountered Error # 31 (Main.exe is an empty file, not a "
         "program): " +
             f.dir + "/empty/Main.exe\n"},
        {f.dir + "/windows", false,
         "pyrelok32-cli: Pyrelok32 Encountered Error # 31 (Main.exe is a Windows program, and no "
         "wine is on PATH to start it): " +
             f.dir + "/windows/Main.exe\n"},
        {f.dir + "/garbage", true,
         "pyrelok32-cli: Pyrelok32 Encountered Error # 11 (not a program this system can run): " +
             f.dir + "/garbage/Main.exe\n"},
    };
    CliRunOptions options;
    options.extraEnv = f.env();
    for (const auto& c : cases) {
        // Sets wine's presence anew for each row, as the fixture is shared and the row before may
        // have left it either way. Removing a wine that is not there is no error.
        if (c.wineOnPath)
            f.installWine();
        else
            fs::remove(f.dir + "/bin/wine");
        for (const bool foreground : {false, true}) {
            SCOPED_TRACE(c.gameDir + (c.wineOnPath ? ", wine on PATH" : ", no wine") +
                         (foreground ? ", foreground" : ", detached"));
            std::vector<std::string> arguments{"run", config, "--game-dir", c.gameDir};
            if (foreground)
                arguments.push_back("--foreground");
            const CliRun run = RunCli(arguments, options);
            EXPECT_EQ(run.status, 69);
            EXPECT_EQ(run.err, c.err);
        }
    }
    EXPECT_EQ(f.starts(), 0);
}

// Debian's wine with only its 64-bit loader, wine64, in the loader folder beside it: a 32-bit
// game is not started at all (Wine would end with status 0 without running it), and run and
// doctor say what adds the 32-bit part.
TEST(RunCommand, A32BitGameOnAWineWithoutIts32BitPartIsRefusedWithTheCommandsThatAddIt) {
    ServerFixture f;
    f.installWine();
    // Lies in lib/wine beside the bin folder that holds wine. With wine64 there and no 32-bit
    // loader next to it, the installation counts as one that runs 64-bit programs only.
    f.write("lib/wine/wine64", "64-bit loader", true);
    const std::string game = f.write("game32/Main.exe", PeFileBytes(0x10b)); // PE32
    f.storeExec(f.dir + "/game32");
    const std::string config = f.config("ffa.cfg");
    // Shared by both commands, which must give the same advice. They place it differently: run
    // puts the game's path after it, doctor puts the path before it on a FAIL line.
    const std::string report =
        "Pyrelok32 Encountered Error # 11 (Main.exe is a 32-bit Windows program, and the Wine "
        "installed here runs only 64-bit programs. Its 32-bit part is added, as root, with: dpkg "
        "--add-architecture i386 && apt-get update && apt-get install wine32:i386)";
    CliRunOptions options;
    options.extraEnv = f.env();
    for (const bool foreground : {false, true}) {
        SCOPED_TRACE(foreground ? "foreground" : "detached");
        std::vector<std::string> arguments{"run", config};
        if (foreground)
            arguments.push_back("--foreground");
        const CliRun run = RunCli(arguments, options);
        // The refusal has to come from the tool before wine is called. A status of 0 here would
        // mean that the game was handed to wine after all.
        EXPECT_EQ(run.status, 69);
        EXPECT_EQ(run.err, "pyrelok32-cli: " + report + ": " + game + "\n");
    }
    EXPECT_EQ(f.starts(), 0);
    const CliRun doctor = RunCli({"doctor"}, options);
    EXPECT_EQ(doctor.status, 69);
    // The newline in front makes sure that FAIL begins a line of its own in doctor's output and is
    // not found in the middle of another.
    EXPECT_NE(doctor.out.find("\nFAIL Main.exe: " + game + ": " + report + "\n"), std::string::npos)
        << doctor.out;
}

} // namespace
