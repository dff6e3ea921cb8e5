// The lock that marks a running game: where it lives, what names it, and that it is the game's
// own process's for exactly as long as that process runs.
#include "platform/GameLock.h"

#include "platform/ChildStart.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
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

// The folder is found by the uid alone: the login manager's runtime folder of that user when it
// is there, else one under /tmp; one that is not the user's alone is refused.
TEST(GameLockPlace, TheFolderIsTheUsersAloneOrRefused) {
    const uid_t uid = ::geteuid();
    const std::string id = std::to_string(uid);
    const struct {
        const char* name;
        std::function<void(const std::string& run, const std::string& tmp)> setUp;
        std::string directory; // below the root, on success
        std::string problem;   // else, with % for the root
    } cases[] = {
        {"the runtime folder", [](const std::string&, const std::string&) {},
         "/run/" + id + "/pyrelok32", ""},
        {"no runtime folder",
         [](const std::string& run, const std::string&) { fs::remove_all(run); },
         "/tmp/pyrelok32-" + id, ""},
        {"a runtime folder of another user's",
         [uid](const std::string& run, const std::string&) {
             ASSERT_EQ(::chown(run.c_str(), uid + 1000, ::getegid()), 0);
         },
         "/tmp/pyrelok32-" + id, ""},
        {"others may enter it (0707)",
         [](const std::string& run, const std::string&) {
             fs::create_directory(run + "/pyrelok32");
             ::chmod((run + "/pyrelok32").c_str(), 0707);
         },
         "", "%/run/" + id + "/pyrelok32 is open to other users (it must be mode 0700)"},
        {"the group may enter it (0770)",
         [](const std::string& run, const std::string&) {
             fs::create_directory(run + "/pyrelok32");
             ::chmod((run + "/pyrelok32").c_str(), 0770);
         },
         "", "%/run/" + id + "/pyrelok32 is open to other users (it must be mode 0700)"},
        {"another user's",
         [uid](const std::string& run, const std::string&) {
             fs::create_directory(run + "/pyrelok32");
             ::chmod((run + "/pyrelok32").c_str(), 0700);
             ASSERT_EQ(::chown((run + "/pyrelok32").c_str(), uid + 1000, ::getegid()), 0);
         },
         "", "%/run/" + id + "/pyrelok32 belongs to another user"},
        {"a file",
         [](const std::string& run, const std::string&) {
             std::ofstream(run + "/pyrelok32") << "";
         },
         "", "%/run/" + id + "/pyrelok32 is not a directory"},
        {"a link to a private folder",
         [](const std::string& run, const std::string& tmp) {
             fs::create_directory(tmp + "/private");
             ::chmod((tmp + "/private").c_str(), 0700);
             fs::create_directory_symlink(tmp + "/private", run + "/pyrelok32");
         },
         "", "%/run/" + id + "/pyrelok32 is not a directory"},
        {"nowhere to make it",
         [](const std::string& run, const std::string& tmp) {
             fs::remove_all(run);
             fs::remove_all(tmp);
         },
         "", "cannot create %/tmp/pyrelok32-" + id + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const std::string run = root.path + "/run/" + id;
        const std::string tmp = root.path + "/tmp";
        fs::create_directories(run);
        fs::create_directories(tmp);
        ::chmod(run.c_str(), 0700);
        c.setUp(run, tmp);
        const Result<std::string> directory =
            GameLockDirectory(uid, root.path + "/run", root.path + "/tmp");
        if (c.problem.empty()) {
            ASSERT_TRUE(directory.ok) << directory.reason;
            EXPECT_EQ(directory.value, root.path + c.directory);
            EXPECT_EQ(modeOf(directory.value), 0700u);
        } else {
            EXPECT_FALSE(directory.ok);
            std::string problem = c.problem;
            problem.replace(problem.find('%'), 1, root.path);
            EXPECT_EQ(directory.reason, problem);
        }
    }
}

// The real folders of the account that runs the tests, whatever its environment says.
TEST(GameLockPlace, TheEnvironmentDoesNotMoveIt) {
    const std::string before = GameLockDirectory().value;
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    EXPECT_EQ(GameLockDirectory().value, before);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(GameLockDirectory().value, before);
    const std::string uid = std::to_string(::getuid());
    EXPECT_TRUE(before == "/run/user/" + uid + "/pyrelok32" || before == "/tmp/pyrelok32-" + uid)
        << before;
}

class GameLockFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root.path + "/run/" + std::to_string(::geteuid()));
        fs::create_directories(root.path + "/tmp");
        fs::create_directories(root.path + "/cfg");
        config = root.path + "/cfg/ffa.cfg";
        std::ofstream(config) << "[server config file]\n";
    }
    Result<GameLockFile> open(const std::string& path) {
        return GameLockFile::Open(path, ::geteuid(), root.path + "/run", root.path + "/tmp");
    }
    // A program started as the game is: in a process group of its own, taking `lock`.
    StartedChild start(const std::string& script, const GameLockFile& lock) {
        ProgramStart program{"/bin/sh", {"sh", "-c", script}, &lock};
        ChildSetup setup;
        setup.ownGroup = true;
        return StartChild(program, setup);
    }

    TempRoot root;
    std::string config;
};

TEST_F(GameLockFileTest, EveryNameOfTheFileIsOneLock) {
    fs::create_symlink(config, root.path + "/cfg/link.cfg");
    fs::create_hard_link(config, root.path + "/cfg/hard.cfg");
    std::ofstream(root.path + "/cfg/other.cfg") << "";
    struct stat info {};
    ASSERT_EQ(::stat(config.c_str(), &info), 0);
    const std::string expected = root.path + "/run/" + std::to_string(::geteuid()) + "/pyrelok32/" +
                                 std::to_string(major(info.st_dev)) + "-" +
                                 std::to_string(minor(info.st_dev)) + "-" +
                                 std::to_string(info.st_ino) + ".lock";
    for (const std::string name : {"ffa.cfg", "link.cfg", "hard.cfg", "../cfg/./ffa.cfg"}) {
        SCOPED_TRACE(name);
        const Result<GameLockFile> lock = open(root.path + "/cfg/" + name);
        ASSERT_TRUE(lock.ok) << lock.reason;
        EXPECT_EQ(lock.value.path(), expected);
        EXPECT_EQ(modeOf(lock.value.path()), 0600u);
    }
    EXPECT_NE(open(root.path + "/cfg/other.cfg").value.path(), expected);
    const Result<GameLockFile> missing = open(root.path + "/cfg/missing.cfg");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason,
              "cannot read " + root.path + "/cfg/missing.cfg: No such file or directory");
}

// The game's process holds the lock, a second start gets none and runs nothing, and the lock is
// free once the process ends, killed or not, also while a program it started (as Wine's
// wineserver is) lives on with the inherited descriptor.
TEST_F(GameLockFileTest, TheGamesProcessHoldsItForExactlyAsLongAsItRuns) {
    const Result<GameLockFile> lock = open(config);
    ASSERT_TRUE(lock.ok) << lock.reason;
    EXPECT_FALSE(lock.value.Holder());

    const std::string started = root.path + "/started";
    const StartedChild game = start("echo $$ > " + started + "; exec sleep 60", lock.value);
    ASSERT_EQ(game.error, 0);
    ASSERT_EQ(readPid(started), game.pid);
    const Result<GameLockFile> throughLink = open(config);
    EXPECT_EQ(throughLink.value.Holder(), (GameLockHolder{game.pid, config}));
    EXPECT_EQ(readFile(lock.value.path()), config + "\n");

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

// A start made while the login manager's folder was not there (from cron before the user logged
// in) locked under /tmp: a start made after it appeared still finds that game.
TEST_F(GameLockFileTest, AGameLockedInTheOtherFolderIsFound) {
    const std::string runtime = root.path + "/run/" + std::to_string(::geteuid());
    fs::rename(runtime, root.path + "/away");
    const Result<GameLockFile> early = open(config);
    ASSERT_TRUE(early.ok) << early.reason;
    EXPECT_TRUE(early.value.path().starts_with(root.path + "/tmp/pyrelok32-"))
        << early.value.path();
    const StartedChild game = start("exec sleep 60", early.value);
    ASSERT_EQ(game.error, 0);

    fs::rename(root.path + "/away", runtime);
    const Result<GameLockFile> late = open(config);
    ASSERT_TRUE(late.ok) << late.reason;
    EXPECT_TRUE(late.value.path().starts_with(runtime + "/pyrelok32/")) << late.value.path();
    const auto holder = late.value.Holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, game.pid);
    endChild(game.pid);
    EXPECT_FALSE(late.value.Holder());
}

} // namespace
