// The lock that marks a running game: where it lives, what names it, and that it is the game's
// own process's for exactly as long as that process runs.
#include "platform/GameLock.h"

#include "platform/ChildStart.h"
#include "tests/config/OtherAccount.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/game-lock-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        path = pattern;
    }
    ~TempRoot() { fs::remove_all(path); }
    std::string path;
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

pid_t readPid(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    pid_t pid = 0;
    while (!(std::ifstream(path) >> pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return pid;
}

// Ends our child `pid` if it still runs and reaps it, within bounds.
int endChild(pid_t pid, int signal = SIGKILL) {
    ::kill(pid, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status;
}

// The folder is found by the uid and the home alone: the login manager's runtime folder of that
// user when it is there, else one below the home; one that is not the user's alone is refused.
TEST(GameLockPlace, TheFolderIsTheUsersAloneOrRefused) {
    const std::string kRemedy = " (remove it; the next start makes the folder)";
    const uid_t uid = ::geteuid();
    const std::string id = std::to_string(uid);
    const struct {
        const char* name;
        std::function<void(const std::string& run, const std::string& home)> setUp;
        std::string directory; // below the root, on success
        std::string problem;   // else, with % for the root
    } cases[] = {
        {"the runtime folder", [](const std::string&, const std::string&) {},
         "/run/" + id + "/pyrelok32", ""},
        {"no runtime folder",
         [](const std::string& run, const std::string&) { fs::remove_all(run); },
         "/home/.local/state/pyrelok32", ""},
        {"no runtime folder, the state folder there already",
         [](const std::string& run, const std::string& home) {
             fs::remove_all(run);
             fs::create_directories(home + "/.local/state");
             ::chmod((home + "/.local").c_str(), 0755);
         },
         "/home/.local/state/pyrelok32", ""},
        {"a runtime folder of another user's",
         [uid](const std::string& run, const std::string&) {
             ASSERT_EQ(::chown(run.c_str(), uid + 1000, ::getegid()), 0);
         },
         "/home/.local/state/pyrelok32", ""},
        {"others may enter it (0707)",
         [](const std::string& run, const std::string&) {
             fs::create_directory(run + "/pyrelok32");
             ::chmod((run + "/pyrelok32").c_str(), 0707);
         },
         "",
         "%/run/" + id +
             "/pyrelok32 is open to other users (it must be mode 0700: chmod 700 %/run/" + id +
             "/pyrelok32)"},
        {"the group may enter it (0770)",
         [](const std::string& run, const std::string&) {
             fs::create_directory(run + "/pyrelok32");
             ::chmod((run + "/pyrelok32").c_str(), 0770);
         },
         "",
         "%/run/" + id +
             "/pyrelok32 is open to other users (it must be mode 0700: chmod 700 %/run/" + id +
             "/pyrelok32)"},
        {"another user's",
         [uid](const std::string& run, const std::string&) {
             fs::create_directory(run + "/pyrelok32");
             ::chmod((run + "/pyrelok32").c_str(), 0700);
             ASSERT_EQ(::chown((run + "/pyrelok32").c_str(), uid + 1000, ::getegid()), 0);
         },
         "", "%/run/" + id + "/pyrelok32 belongs to another user" + kRemedy},
        {"another user's state folder",
         [uid](const std::string& run, const std::string& home) {
             fs::remove_all(run);
             fs::create_directories(home + "/.local/state/pyrelok32");
             ::chmod((home + "/.local/state/pyrelok32").c_str(), 0700);
             ASSERT_EQ(::chown((home + "/.local/state/pyrelok32").c_str(), uid + 1000, ::getegid()),
                       0);
         },
         "", "%/home/.local/state/pyrelok32 belongs to another user" + kRemedy},
        {"a file",
         [](const std::string& run, const std::string&) {
             std::ofstream(run + "/pyrelok32") << "";
         },
         "", "%/run/" + id + "/pyrelok32 is not a directory" + kRemedy},
        {"a link to a private folder",
         [](const std::string& run, const std::string& home) {
             fs::create_directory(home + "/private");
             ::chmod((home + "/private").c_str(), 0700);
             fs::create_directory_symlink(home + "/private", run + "/pyrelok32");
         },
         "", "%/run/" + id + "/pyrelok32 is not a directory" + kRemedy},
        {"a home that is not there",
         [](const std::string& run, const std::string& home) {
             fs::remove_all(run);
             fs::remove_all(home);
         },
         "", "cannot create %/home: No such file or directory"},
        {"a folder on the way that another user may change",
         [uid](const std::string& run, const std::string& home) {
             fs::remove_all(run);
             fs::create_directories(home + "/.local");
             ASSERT_EQ(::chown((home + "/.local").c_str(), uid + 1000, ::getegid()), 0);
         },
         "",
         "%/home/.local may be changed by another user, who could put a folder of their own in "
         "place of the locks' folder"},
        {"a home every user may write to",
         [](const std::string& run, const std::string& home) {
             fs::remove_all(run);
             ::chmod(home.c_str(), 0777);
         },
         "",
         "%/home may be changed by another user, who could put a folder of their own in place "
         "of the locks' folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const std::string run = root.path + "/run/" + id;
        const std::string home = root.path + "/home";
        fs::create_directories(run);
        fs::create_directories(home);
        ::chmod(run.c_str(), 0700);
        c.setUp(run, home);
        const Result<std::string> directory =
            GameLockDirectory(GameLockPlace{uid, root.path + "/run", home});
        if (c.problem.empty()) {
            ASSERT_TRUE(directory.ok) << directory.reason;
            EXPECT_EQ(directory.value, root.path + c.directory);
            EXPECT_EQ(modeOf(directory.value), 0700u);
        } else {
            EXPECT_FALSE(directory.ok);
            std::string problem = c.problem;
            for (std::size_t at; (at = problem.find('%')) != std::string::npos;)
                problem.replace(at, 1, root.path);
            EXPECT_EQ(directory.reason, problem);
        }
    }
    // Without a runtime folder and a home, there is nowhere to keep them.
    EXPECT_FALSE(GameLockDirectory(GameLockPlace{uid, "/nonexistent", ""}).ok);
}

std::string homeInUserDatabase() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// The real folders of the account that runs the tests, whatever its environment says: the home
// comes from the user database.
TEST(GameLockPlace, TheEnvironmentDoesNotMoveIt) {
    const std::string before = GameLockDirectory().value;
    ASSERT_FALSE(before.empty()) << GameLockDirectory().reason;
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    const std::string home = ::getenv("HOME") != nullptr ? ::getenv("HOME") : "";
    ::setenv("HOME", "/nonexistent", 1);
    ::setenv("XDG_STATE_HOME", "/nonexistent", 1);
    EXPECT_EQ(GameLockDirectory().value, before);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    EXPECT_EQ(GameLockDirectory().value, before);
    if (!home.empty())
        ::setenv("HOME", home.c_str(), 1);
    const std::string uid = std::to_string(::getuid());
    EXPECT_TRUE(before == "/run/user/" + uid + "/pyrelok32" ||
                before == homeInUserDatabase() + "/.local/state/pyrelok32")
        << before;
}

// Where the login manager made no runtime folder (cron before the user logged in), a folder
// another account planted where such a folder was once looked for, /tmp/pyrelok32-<uid>, is
// not looked at: the user's own home holds the locks, and a start takes its lock there.
TEST(GameLockPlace, AFolderAnotherAccountPlantedInTmpStopsNothing) {
    const Account user = TestUser();
    if (user.uid == ::geteuid() && user.uid != 0)
        GTEST_SKIP() << "needs root to act as another account and plant for it";
    TempRoot root;
    const std::string home = root.path + "/home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), user.uid, user.gid), 0);
    ::chmod(root.path.c_str(), 0755);
    const std::string config = home + "/ffa.cfg";
    std::ofstream(config) << "[server config file]\n";
    ASSERT_EQ(::chown(config.c_str(), user.uid, user.gid), 0);
    const std::string planted = "/tmp/pyrelok32-" + std::to_string(user.uid);
    struct Remove {
        std::string path;
        ~Remove() { fs::remove_all(path); }
    } removePlanted{planted};
    fs::remove_all(planted);
    ASSERT_TRUE(fs::create_directory(planted));
    ::chmod(planted.c_str(), 0700);
    ASSERT_EQ(::chown(planted.c_str(), kNobody.uid, kNobody.gid), 0);

    const ChildOutcome outcome = RunAs(user, [&]() -> std::string {
        const GameLockPlace place{user.uid, "/run/user", home};
        const std::string expected = home + "/.local/state/pyrelok32";
        if (GameLockDirectories(place) != std::vector<std::string>{expected})
            return "looked elsewhere than " + expected;
        const Result<GameLockFile> lock = GameLockFile::Open(config, "ffa.cfg", place);
        if (!lock.ok)
            return "refused: " + lock.reason;
        ProgramStart program{"/bin/sleep", {"sleep", "60"}, &lock.value};
        ChildSetup setup;
        setup.ownGroup = true;
        const StartedChild game = StartChild(program, setup);
        if (game.error != 0)
            return std::string("not started: ") + std::strerror(game.error);
        const Result<std::optional<GameLockHolder>> holder = FindGameLockHolder(config, place);
        std::string seen = holder.ok && holder.value && holder.value->pid == game.pid
                               ? "held in " + fs::path(lock.value.path()).parent_path().string()
                               : "not held";
        ::kill(game.pid, SIGKILL);
        ::waitpid(game.pid, nullptr, 0);
        return seen;
    });
    ASSERT_NE(outcome.end, ChildOutcome::End::CouldNotSwitch) << outcome.text;
    EXPECT_EQ(outcome.end, ChildOutcome::End::Returned) << outcome.text;
    EXPECT_EQ(outcome.text, "held in " + home + "/.local/state/pyrelok32");
}

class GameLockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime());
        fs::create_directories(root.path + "/home");
        fs::create_directories(root.path + "/cfg");
        config = root.path + "/cfg/ffa.cfg";
        std::ofstream(config) << "[server config file]\n";
    }
    std::string runtime() const { return root.path + "/run/" + std::to_string(::geteuid()); }
    GameLockPlace place() const {
        return GameLockPlace{::geteuid(), root.path + "/run", root.path + "/home"};
    }
    Result<GameLockFile> open(const std::string& path, const std::string& givenAs = {}) {
        return GameLockFile::Open(path, givenAs, place());
    }
    // A program started as the game is: in a process group of its own, taking `lock`.
    StartedChild start(const std::string& script, const GameLockFile& lock) {
        ProgramStart program{"/bin/sh", {"sh", "-c", script}, &lock};
        ChildSetup setup;
        setup.ownGroup = true;
        return StartChild(program, setup);
    }
    // A save as every writer of the file makes it: a new file renamed over the old one.
    void save(const std::string& path) {
        std::ofstream(path + ".new") << "[server config file]\nMaxPlayers=9\n";
        fs::rename(path + ".new", path);
    }

    TempRoot root;
    std::string config;
};

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// The lock is named by the file's folder and its name there, which a save keeps: every way of
// writing the path reaches it, before and after saves, and no other file does, also one that
// now has the inode the file had.
TEST_F(GameLockFileTest, WhatASaveKeepsNamesTheLock) {
    fs::create_symlink(config, root.path + "/cfg/link.cfg");
    fs::create_directory_symlink(root.path + "/cfg", root.path + "/folder");
    fs::create_directories(root.path + "/elsewhere");
    std::ofstream(root.path + "/cfg/other.cfg") << "";
    std::ofstream(root.path + "/elsewhere/ffa.cfg") << "";
    fs::create_hard_link(config, root.path + "/elsewhere/old-inode.cfg");
    const Result<GameLockFile> first = open(config);
    ASSERT_TRUE(first.ok) << first.reason;
    const std::string expected = first.value.path();
    struct stat folder {};
    ASSERT_EQ(::stat((root.path + "/cfg").c_str(), &folder), 0);
    const std::string prefix = runtime() + "/pyrelok32/" + std::to_string(major(folder.st_dev)) +
                               "-" + std::to_string(minor(folder.st_dev)) + "-" +
                               std::to_string(folder.st_ino) + "-";
    EXPECT_TRUE(expected.starts_with(prefix)) << expected;
    EXPECT_EQ(expected.size(), prefix.size() + 32 + 5) << expected;
    EXPECT_EQ(modeOf(expected), 0600u);

    const ino_t before = inodeOf(config);
    save(config);
    ASSERT_NE(inodeOf(config), before);
    for (const std::string name : {"/cfg/ffa.cfg", "/cfg/link.cfg", "/folder/ffa.cfg",
                                   "/cfg/../cfg/./ffa.cfg", "/folder/../cfg/link.cfg"}) {
        SCOPED_TRACE(name);
        const Result<GameLockFile> lock = open(root.path + name);
        ASSERT_TRUE(lock.ok) << lock.reason;
        EXPECT_EQ(lock.value.path(), expected);
        save(config);
    }
    for (const std::string name :
         {"/cfg/other.cfg", "/elsewhere/ffa.cfg", "/elsewhere/old-inode.cfg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(open(root.path + name).ok);
        EXPECT_NE(open(root.path + name).value.path(), expected);
    }
    EXPECT_EQ(inodeOf(root.path + "/elsewhere/old-inode.cfg"), before);

    // A file removed since is named as it was, so that its game can still be found; a start
    // needs the file.
    fs::remove(config);
    const Result<GameLockName> gone = GameLockNameOf(config);
    ASSERT_TRUE(gone.ok) << gone.reason;
    EXPECT_EQ(runtime() + "/pyrelok32/" + gone.value.lockFileName, expected);
    EXPECT_EQ(gone.value.configPath, config);
    const Result<GameLockFile> missing = open(config);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason, "cannot read " + config + ": No such file or directory");
    EXPECT_FALSE(GameLockNameOf(root.path + "/nofolder/ffa.cfg").ok);
}

// The game's process holds the lock and records who it is, a second start gets none and runs
// nothing, and the lock is free once the process ends, killed or not, also while a program it
// started (as Wine's wineserver is) lives on with the inherited descriptor.
TEST_F(GameLockFileTest, TheGamesProcessHoldsItForExactlyAsLongAsItRuns) {
    const Result<GameLockFile> lock = open(config, "cfg/ffa.cfg");
    ASSERT_TRUE(lock.ok) << lock.reason;
    EXPECT_FALSE(lock.value.Holder());

    const std::string started = root.path + "/started";
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const StartedChild game = start("echo $$ > " + started + "; exec sleep 60", lock.value);
    ASSERT_EQ(game.error, 0);
    ASSERT_EQ(readPid(started), game.pid);
    fs::create_symlink(config, root.path + "/cfg/link.cfg");
    const Result<GameLockFile> throughLink = open(root.path + "/cfg/link.cfg");
    const std::optional<GameLockHolder> holder = throughLink.value.Holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, game.pid);
    EXPECT_EQ(holder->processGroup, game.pid);
    EXPECT_EQ(holder->configPath, config);
    EXPECT_EQ(holder->file, "cfg/ffa.cfg");
    EXPECT_GE(holder->sinceUnix, now - 1);
    EXPECT_LE(holder->sinceUnix, now + 2);
    const std::string pid = std::to_string(game.pid);
    EXPECT_EQ(readFile(lock.value.path()), "pid " + pid + "\nprocessGroup " + pid + "\nsince " +
                                               std::to_string(holder->sinceUnix) + "\npath " +
                                               config + "\nfile cfg/ffa.cfg\n");
    EXPECT_FALSE(RemoveGameLockIfFree(lock.value.path()));
    EXPECT_TRUE(fs::exists(lock.value.path()));

    const std::string second = root.path + "/second";
    const StartedChild again = start("echo run > " + second, lock.value);
    EXPECT_EQ(again.error, kGameLockHeld);
    EXPECT_EQ(again.pid, -1);
    EXPECT_FALSE(fs::exists(second));

    endChild(game.pid);
    EXPECT_FALSE(lock.value.Holder());

    // A program that leaves a helper running with every descriptor it had.
    const std::string helperPid = root.path + "/helper";
    const StartedChild parent = start("sleep 60 & echo $! > " + helperPid + "; exit 0", lock.value);
    ASSERT_EQ(parent.error, 0);
    const pid_t helper = readPid(helperPid);
    ASSERT_GT(helper, 1);
    int status = endChild(parent.pid, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    bool inherited = false;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(helper) + "/fd")) {
        std::error_code error;
        inherited = inherited || fs::read_symlink(entry, error) == lock.value.path();
    }
    EXPECT_TRUE(inherited);
    EXPECT_FALSE(lock.value.Holder());
    ::kill(-parent.pid, SIGKILL);
}

// A lock file nobody holds is removed; a start that opened it before takes the lock on the new
// file of that name, so that a later start sees its game.
TEST_F(GameLockFileTest, AFreeLockFileGoesAndAStartThatHadItTakesTheNewOne) {
    const Result<GameLockFile> lock = open(config);
    ASSERT_TRUE(lock.ok) << lock.reason;
    EXPECT_TRUE(RemoveGameLockIfFree(lock.value.path()));
    EXPECT_FALSE(fs::exists(lock.value.path()));
    const StartedChild game = start("exec sleep 60", lock.value);
    ASSERT_EQ(game.error, 0);
    EXPECT_TRUE(fs::exists(lock.value.path()));
    const Result<std::optional<GameLockHolder>> holder = FindGameLockHolder(config, place());
    ASSERT_TRUE(holder.ok) << holder.reason;
    ASSERT_TRUE(holder.value);
    EXPECT_EQ(holder.value->pid, game.pid);
    const Result<GameLockFile> later = open(config);
    EXPECT_EQ(start("exit 0", later.value).error, kGameLockHeld);
    endChild(game.pid);
    EXPECT_TRUE(RemoveGameLockIfFree(lock.value.path()));
}

// Every running game of the place, in the order of their start, with what they recorded; the
// lock files of those that have ended go.
TEST_F(GameLockFileTest, TheRunningGamesAreListedAndTheEndedOnesLockFilesGo) {
    std::ofstream(root.path + "/cfg/ctf.cfg") << "";
    std::ofstream(root.path + "/cfg/ended.cfg") << "";
    const Result<GameLockFile> ffa = open(config, "ffa.cfg");
    const Result<GameLockFile> ctf = open(root.path + "/cfg/ctf.cfg", "ctf.cfg");
    const Result<GameLockFile> ended = open(root.path + "/cfg/ended.cfg");
    const StartedChild first = start("exec sleep 60", ffa.value);
    ASSERT_EQ(first.error, 0);
    ASSERT_EQ(endChild(start("exit 0", ended.value).pid, 0), 0);
    std::this_thread::sleep_for(1100ms); // a later start time
    const StartedChild second = start("exec sleep 60", ctf.value);
    ASSERT_EQ(second.error, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::vector<GameLockHolder> games;
    while ((games = RunningGames(place())).size() < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].pid, first.pid);
    EXPECT_EQ(games[0].file, "ffa.cfg");
    EXPECT_EQ(games[1].pid, second.pid);
    EXPECT_EQ(games[1].configPath, root.path + "/cfg/ctf.cfg");
    EXPECT_LT(games[0].sinceUnix, games[1].sinceUnix);
    EXPECT_FALSE(fs::exists(ended.value.path()));
    EXPECT_TRUE(fs::exists(ffa.value.path()));
    endChild(first.pid);
    endChild(second.pid);
    EXPECT_TRUE(RunningGames(place()).empty());
    EXPECT_TRUE(fs::is_empty(runtime() + "/pyrelok32"));
}

// A start made while the login manager's folder was not there (from cron before the user logged
// in) locked below the home: a start made after it appeared still finds that game.
TEST_F(GameLockFileTest, AGameLockedInTheOtherFolderIsFound) {
    fs::rename(runtime(), root.path + "/away");
    const Result<GameLockFile> early = open(config);
    ASSERT_TRUE(early.ok) << early.reason;
    EXPECT_TRUE(early.value.path().starts_with(root.path + "/home/.local/state/pyrelok32/"))
        << early.value.path();
    const StartedChild game = start("exec sleep 60", early.value);
    ASSERT_EQ(game.error, 0);

    fs::rename(root.path + "/away", runtime());
    const Result<GameLockFile> late = open(config);
    ASSERT_TRUE(late.ok) << late.reason;
    EXPECT_TRUE(late.value.path().starts_with(runtime() + "/pyrelok32/")) << late.value.path();
    const auto holder = late.value.Holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, game.pid);
    ASSERT_EQ(RunningGames(place()).size(), 1u);
    endChild(game.pid);
    EXPECT_FALSE(late.value.Holder());
}

} // namespace
