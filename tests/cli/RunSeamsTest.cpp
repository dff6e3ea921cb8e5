#include "cli/RunCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/GameLock.h"
#include "platform/Shell.h"
#include "settings/MemorySettingsStore.h"
#include "tests/cli/ServerFixture.h"
#include "tests/support/GameLocks.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

class FakeShell final : public ShellService {
public:
    struct Call {
        std::string file;
        std::vector<std::string> arguments;
        ShellExecuteOptions options;
    };
    std::uintptr_t code = 42;
    std::vector<Call> calls;
    Result<std::optional<GameLockHolder>> running; // what FindRunningGame answers
    ShellExecuteResult ShellExecuteEx(const std::string& file,
                                      const std::vector<std::string>& arguments,
                                      const ShellExecuteOptions& options) override {
        calls.push_back({file, arguments, options});
        return {code, code > kShellLastFailure ? 4321 : 0};
    }
    std::optional<RefusedArgument> FindRefusedArgument(const std::string&,
                                                       const std::vector<std::string>&) override {
        return std::nullopt;
    }
    Result<std::optional<GameLockHolder>> FindRunningGame(const std::string&) override {
        return running;
    }
};

class FakeForeground final : public ForegroundProcessService {
public:
    ForegroundResult result;
    std::vector<ProgramStart> starts;
    std::string lockHandedOver; // the path of the game lock the start carried
    ForegroundResult RunForeground(const ProgramStart& start, const ForegroundStop&) override {
        starts.push_back(start);
        lockHandedOver = start.gameLock != nullptr ? start.gameLock->path() : "";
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
        game = f.write("game/Main.exe", kRecorderScript, true);
        config = f.config("ffa.cfg");
        store.sections[kSettingsSection][kExecEntry] = f.dir + "/game";
    }

    int run(const RunOptions& runOptions) {
        out.str("");
        err.str("");
        const CliStreams streams{out, err, in};
        const ServerSeams seams{shell, foreground, windows, store, "store.conf", f.prefix};
        return RunStartServer(runOptions, streams, seams);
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
        EXPECT_EQ(shell.calls[0].file, f.dir + "/game/Main.exe");
        EXPECT_EQ(shell.calls[0].arguments,
                  (std::vector<std::string>{"-launched", "-dedicated", config}));
        // The game takes the file's lock, reads nothing and writes to /dev/null.
        EXPECT_EQ(shell.calls[0].options.gameLockFor, config);
        EXPECT_TRUE(shell.calls[0].options.nullInput);
        EXPECT_GE(shell.calls[0].options.output, 0);
        // A started game's process id, alone on standard output.
        EXPECT_EQ(out.str(), c.status == 0 ? "4321\n" : "");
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

TEST_F(RunSeams, ForegroundHandsTheLockToTheGameAndEndsWithItsStatus) {
    foreground.result = {0, 143};
    EXPECT_EQ(run(options(config, true)), 143);
    ASSERT_EQ(foreground.starts.size(), 1u);
    EXPECT_EQ(foreground.starts[0].program, game);
    EXPECT_EQ(foreground.starts[0].argv,
              (std::vector<std::string>{game, "-launched", "-dedicated", config}));
    const Result<GameLockFile> lock = GameLockFile::Open(config);
    ASSERT_TRUE(lock.ok) << lock.reason;
    EXPECT_EQ(foreground.lockHandedOver, lock.value.path());
    EXPECT_TRUE(shell.calls.empty());
}

// Whoever runs the game with the file, and whether another start took its lock between the look
// and the start, a second start is refused with the game's text and names the holder.
TEST_F(RunSeams, AGameRunningWithTheFileIsRefusedAndNamed) {
    // The path the holder wrote, control characters and all, reaches the terminal escaped.
    const GameLockHolder holder = HolderOf(1234, "/srv/other\x1B]0;x\x07 name.cfg");
    const std::string refusal = "pyrelok32-cli: Varnock 3 Server Already Running: process 1234 "
                                "runs it with /srv/other\\e]0;x\\x07 name.cfg\n";
    for (const bool foregroundStart : {false, true}) {
        SCOPED_TRACE(foregroundStart);
        shell.running = Result<std::optional<GameLockHolder>>::Success(holder);
        EXPECT_EQ(run(options(config, foregroundStart)), 75);
        EXPECT_EQ(err.str(), refusal);
        EXPECT_EQ(out.str(), "");
    }
    EXPECT_TRUE(shell.calls.empty());
    EXPECT_TRUE(foreground.starts.empty());

    shell.running = Result<std::optional<GameLockHolder>>::Failure(
        "/tmp/pyrelok32-0 is open to other users (it must be mode 0700)");
    EXPECT_EQ(run(options(config)), 73);
    EXPECT_EQ(err.str(), "pyrelok32-cli: /tmp/pyrelok32-0 is open to other users (it must be "
                         "mode 0700)\n");
    EXPECT_TRUE(shell.calls.empty());

    // Taken by another start in the meantime: the shell and the game's own process say so.
    shell.running = Result<std::optional<GameLockHolder>>::Success(std::nullopt);
    shell.code = kShellSharingViolation;
    EXPECT_EQ(run(options(config)), 75);
    EXPECT_EQ(err.str(), "pyrelok32-cli: Varnock 3 Server Already Running: another start took "
                         "its lock first\n");
    foreground.result = {kGameLockHeld, 0};
    EXPECT_EQ(run(options(config, true)), 75);
    EXPECT_EQ(err.str(), "pyrelok32-cli: Varnock 3 Server Already Running: another start took "
                         "its lock first\n");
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

} // namespace
