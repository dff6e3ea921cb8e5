// The desktop tool's Run and pyrelok32-cli share one lock per configuration file: whichever
// starts the game first, the other refuses while it runs and starts it once it has ended.
#include "launcher/RunServer.h"
#include "platform/PosixShell.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EditorStateReset.h"
#include "tests/support/Fakes.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DesktopRunLock : public ::testing::Test {
protected:
    void SetUp() override {
        ResetEditorState();
        f.write("game/Main.exe", kRecorderScript, true);
        f.storeExec(f.dir + "/game"); // for the command line, as the desktop tool would store it
        config = f.config("servers/ffa.cfg");
        fs::create_directories(f.dir + "/links");
        fs::create_symlink(config, f.dir + "/links/link.cfg");
        fs::create_directory_symlink(f.dir + "/servers", f.dir + "/links/folder");
        g_strGameDir = f.dir + "/game";
        g_bUnsaved = 0;
        context.services = fakes.services();
        context.services.shell = &shell;
        context.winePrefix = f.prefix;
    }
    void TearDown() override { ResetEditorState(); }

    // The desktop tool's Run with the file under `path`; the game it starts is detached and gets
    // our environment, as from the desktop.
    void desktopRun(const std::string& path, const std::string& mode) {
        const ScopedProcessEnvironment environment(f.env({"MODE=" + mode}));
        g_strConfigPath = path;
        RunServer(context);
    }
    CliRun cliRun(const std::vector<std::string>& arguments, const std::string& mode) {
        CliRunOptions options;
        options.extraEnv = f.env({"MODE=" + mode});
        return RunCli(arguments, options);
    }
    bool startsWithin(int count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (f.starts() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return f.starts() == count;
    }
    pid_t endGame(int signal) {
        const pid_t game = std::stoi(f.recorded("pid"));
        ::kill(game, signal);
        EXPECT_TRUE(EndsWithin(game, 10s));
        return game;
    }

    ServerFixture f;
    std::string config;
    PosixShellService shell{f.prefix};
    FakePlatform fakes;
    RunServerContext context;
};

TEST_F(DesktopRunLock, TheDesktopsGameHoldsTheFileAgainstTheCommandLineAndAnotherDesktop) {
    desktopRun(f.dir + "/links/link.cfg", "wait");
    EXPECT_TRUE(fakes.messageBox.calls.empty());
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
    ASSERT_TRUE(startsWithin(1));
    const std::string game = f.recorded("pid");
    const std::string refusal = "pyrelok32-cli: Varnock 3 Server Already Running: process " + game +
                                " runs it with " + config + "\n";

    for (const std::vector<std::string>& second :
         {std::vector<std::string>{"run", config},
          std::vector<std::string>{"run", f.dir + "/links/folder/ffa.cfg", "--foreground"}}) {
        const CliRun refused = cliRun(second, "exit0");
        EXPECT_EQ(refused.status, 75);
        EXPECT_EQ(refused.err, refusal);
    }
    // A second desktop tool, and the same one after a retry: refused, and it stays open.
    desktopRun(config, "exit0");
    ASSERT_EQ(fakes.messageBox.calls.size(), 1u);
    EXPECT_EQ(fakes.messageBox.calls[0].text,
              QString::fromStdString("Varnock 3 Server Already Running\n(process " + game +
                                     " runs it with " + config + ")"));
    EXPECT_EQ(fakes.messageBox.calls[0].style, MB_ICONSTOP | MB_OK);
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
    EXPECT_EQ(f.starts(), 1);

    // Killed, it leaves the file free.
    endGame(SIGKILL);
    EXPECT_EQ(cliRun({"run", config, "--foreground"}, "exit0").status, 0);
    EXPECT_EQ(f.starts(), 2);
}

TEST_F(DesktopRunLock, TheCommandLinesGameHoldsTheFileAgainstTheDesktop) {
    const CliRun first = cliRun({"run", f.dir + "/links/folder/ffa.cfg"}, "wait");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(startsWithin(1));
    const std::string game = f.recorded("pid");
    EXPECT_EQ(first.out, game + "\n");

    desktopRun(f.dir + "/links/link.cfg", "exit0");
    ASSERT_EQ(fakes.messageBox.calls.size(), 1u);
    EXPECT_EQ(fakes.messageBox.calls[0].text,
              QString::fromStdString("Varnock 3 Server Already Running\n(process " + game +
                                     " runs it with " + config + ")"));
    EXPECT_TRUE(fakes.quit.requests.empty());
    EXPECT_EQ(f.starts(), 1);

    // Ended by itself, it leaves the file free for the desktop tool.
    endGame(SIGTERM);
    EXPECT_EQ(f.recorded("signal"), "TERM");
    desktopRun(config, "exit0");
    EXPECT_EQ(fakes.messageBox.calls.size(), 1u);
    EXPECT_EQ(fakes.quit.requests, (std::vector<int>{-1}));
    EXPECT_TRUE(startsWithin(2));
    endGame(0); // it ends by itself
}

} // namespace
