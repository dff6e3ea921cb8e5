#include "cli/GameLock.h"
#include "cli/RunCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/Shell.h"
#include "settings/MemorySettingsStore.h"
#include "tests/cli/ServerFixture.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

class FakeShell final : public ShellService {
public:
    std::uintptr_t code = 42;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    std::uintptr_t ShellExecuteOpen(const std::string& file,
                                    const std::vector<std::string>& arguments) override {
        calls.emplace_back(file, arguments);
        return code;
    }
    std::optional<RefusedArgument> FindRefusedArgument(const std::string&,
                                                       const std::vector<std::string>&) override {
        return std::nullopt;
    }
};

class FakeForeground final : public ForegroundProcessService {
public:
    ForegroundResult result;
    std::string configPath;                          // looked at while "running"
    std::optional<GameLock::State> lockWhileRunning; // what another start would find
    std::vector<ProgramStart> starts;
    ForegroundResult RunForeground(const ProgramStart& start, const ForegroundStop&) override {
        starts.push_back(start);
        lockWhileRunning = GameLock::Acquire(configPath).state();
        return result;
    }
    CapturedRun RunCaptured(const ProgramStart&, std::chrono::milliseconds) override { return {}; }
};

class FakeWindows final : public WindowLookupService {
public:
    bool gameRuns = false;
    std::vector<std::string> asked;
    bool FindWindowByTitle(const std::string& title) override {
        asked.push_back(title);
        return gameRuns;
    }
};

RunOptions options(const std::string& file, bool foreground = false, bool dryRun = false) {
    RunOptions o;
    o.file = file;
    o.foreground = foreground;
    o.dryRun = dryRun;
    return o;
}

class RunSeams : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", (f.dir + "/run").c_str(), 1);
        game = f.write("game/Main.exe", kRecorderScript, true);
        config = f.config("ffa.cfg");
        store.sections[kSettingsSection][kExecEntry] = f.dir + "/game";
        foreground.configPath = config;
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    int run(const RunOptions& runOptions) {
        out.str("");
        err.str("");
        const CliStreams streams{out, err, in};
        const ServerSeams seams{shell, foreground, windows, store, "store.conf", f.prefix};
        return RunRun(runOptions, streams, seams);
    }

    ServerFixture f;
    std::string game;
    std::string config;
    FakeShell shell;
    FakeForeground foreground;
    FakeWindows windows;
    MemorySettingsStore store;
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
};

TEST_F(RunSeams, DetachedStartReadsTheShellResultAsTheDesktopToolDoes) {
    const struct {
        std::uintptr_t code;
        int status;
        std::string errStart; // the first line of standard error
    } cases[] = {
        {33, 0, ""},
        {42, 0, ""},
        {2, 69, "pyrelok32-cli: Unable To Locate Varnock 3 Demo Executable: "},
        {3, 69, "pyrelok32-cli: Unable To Locate Varnock 3 Demo Executable: "},
        {5, 69, "pyrelok32-cli: Pyrelok32 Encountered Error # 5 (access denied): "},
        {8, 69, "pyrelok32-cli: Pyrelok32 Encountered Error # 8 (out of memory): "},
        {0, 69, "pyrelok32-cli: Pyrelok32 Encountered Error # 0: "},
        {32, 69, "pyrelok32-cli: Pyrelok32 Encountered Error # 32: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        shell.code = c.code;
        shell.calls.clear();
        EXPECT_EQ(run(options(config)), c.status);
        EXPECT_TRUE(err.str().starts_with(c.errStart)) << err.str();
        EXPECT_EQ(err.str().empty(), c.errStart.empty()) << err.str();
        ASSERT_EQ(shell.calls.size(), 1u);
        EXPECT_EQ(shell.calls[0].first, f.dir + "/game/Main.exe");
        EXPECT_EQ(shell.calls[0].second,
                  (std::vector<std::string>{"-launched", "-dedicated", config}));
    }
    EXPECT_TRUE(foreground.starts.empty());
}

TEST_F(RunSeams, ARunningGameIsRefusedFirstAndOnlyWhenSomethingWouldStart) {
    windows.gameRuns = true;
    const std::string bad = f.write("bad.cfg", "[server config file]\r\nGameName=\r\n");
    for (const bool foregroundStart : {false, true}) {
        EXPECT_EQ(run(options(bad, foregroundStart)), 75);
        EXPECT_EQ(err.str(), "pyrelok32-cli: Varnock 3 Server Already Running: a window titled "
                             "\"Varnock 3 Demo\" is open\n");
    }
    EXPECT_EQ(windows.asked, (std::vector<std::string>{"Varnock 3 Demo", "Varnock 3 Demo"}));
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_TRUE(foreground.starts.empty());

    // A dry run starts nothing, so it shows the command all the same.
    EXPECT_EQ(run(options(config, false, true)), 0);
    EXPECT_EQ(out.str(), game + "\n-launched\n-dedicated\n" + config + "\n");
}

TEST_F(RunSeams, ForegroundHoldsTheLockWhileTheGameRunsAndEndsWithItsStatus) {
    foreground.result = {0, 143};
    EXPECT_EQ(run(options(config, true)), 143);
    EXPECT_EQ(foreground.lockWhileRunning, GameLock::State::Busy);
    ASSERT_EQ(foreground.starts.size(), 1u);
    EXPECT_EQ(foreground.starts[0].program, game);
    EXPECT_EQ(foreground.starts[0].argv,
              (std::vector<std::string>{game, "-launched", "-dedicated", config}));
    // Released with the run.
    EXPECT_EQ(GameLock::Acquire(config).state(), GameLock::State::Held);
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(RunSeams, AForegroundStartThatFailsIsReportedByTheShellsNumbers) {
    const struct {
        int error;
        int status;
        std::string err;
    } cases[] = {
        {EACCES, 69, "pyrelok32-cli: Pyrelok32 Encountered Error # 5 (access denied): "},
        {ENOEXEC, 69,
         "pyrelok32-cli: Pyrelok32 Encountered Error # 11 (not a program this system "
         "can run): "},
        {ENOTDIR, 69, "pyrelok32-cli: Unable To Locate Varnock 3 Demo Executable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        foreground.result = {c.error, 0};
        EXPECT_EQ(run(options(config, true)), c.status);
        EXPECT_TRUE(err.str().starts_with(c.err + f.dir + "/game/Main.exe")) << err.str();
    }
}

TEST(GameLockPlace, ALockDirectoryOthersCouldEnterIsRefused) {
    ServerFixture f;
    const std::string config = f.config("ffa.cfg");
    namespace fs = std::filesystem;
    fs::create_directories(f.dir + "/open/pyrelok32");
    fs::permissions(f.dir + "/open/pyrelok32", fs::perms::owner_all | fs::perms::others_all);
    f.write("file/pyrelok32", "");
    fs::create_directories(f.dir + "/other/pyrelok32");
    fs::permissions(f.dir + "/other/pyrelok32", fs::perms::owner_all);
    ASSERT_EQ(::chown((f.dir + "/other/pyrelok32").c_str(), ::geteuid() + 1000, ::getegid()), 0);
    const struct {
        std::string runtimeDir;
        std::string problem;
    } cases[] = {
        {f.dir + "/open", f.dir + "/open/pyrelok32 is open to other users (it must be mode 0700)"},
        {f.dir + "/file", f.dir + "/file/pyrelok32 is not a directory"},
        {f.dir + "/other", f.dir + "/other/pyrelok32 belongs to another user"},
        {f.dir + "/missing", "cannot create " + f.dir +
                                 "/missing/pyrelok32: No such file or "
                                 "directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtimeDir);
        ::setenv("XDG_RUNTIME_DIR", c.runtimeDir.c_str(), 1);
        const GameLock lock = GameLock::Acquire(config);
        EXPECT_EQ(lock.state(), GameLock::State::Failed);
        EXPECT_EQ(lock.problem(), c.problem);
    }
    // Without a runtime directory: a private one of ours under /tmp.
    ::unsetenv("XDG_RUNTIME_DIR");
    const GameLock lock = GameLock::Acquire(config);
    EXPECT_EQ(lock.state(), GameLock::State::Held) << lock.problem();
    EXPECT_TRUE(lock.lockPath().starts_with("/tmp/pyrelok32-" + std::to_string(::geteuid()) + "/"))
        << lock.lockPath();
}

} // namespace
