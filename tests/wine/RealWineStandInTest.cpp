// The stand-in for Main.exe under the real Wine does what its mode says, so that the tests that
// stop the game or hold it running can rely on it.
#include "tests/wine/RealWine.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The three modes run one after another on the same prefix and log path, so each block relies on
// the one before having ended Wine and removed its log.
TEST(RealWineStandIn, DoesWhatItsModeSays) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    // Started as run starts it, so that the process started is the stand-in's own.
    const std::vector<std::string> command = wine.commandOf(wine.gameDir + "/Main.exe");
    std::vector<std::string> launched = command;
    launched.push_back("-launched");

    {
        SCOPED_TRACE("ctrl-c:7 ends with 7 when Ctrl+C comes");
        BackgroundChild game(command, wine.env({"STAND_IN_MODE=ctrl-c:7"}), "/dev/null",
                             "/dev/null");
        ASSERT_TRUE(wine.waitForLog("waiting").has("waiting"));
        ASSERT_EQ(::kill(game.pid(), SIGINT), 0);
        EXPECT_EQ(game.wait(30s), 7);
        const StandInLog log = ReadStandInLog(wine.logPath());
        EXPECT_EQ(log.value("event"), "ctrl-c");
        EXPECT_EQ(log.value("exit"), "7");
    }
    // A leftover log would satisfy the next wait for "waiting" at once, before the new process has
    // started.
    wine.endWine();
    std::filesystem::remove(wine.logPath());
    {
        SCOPED_TRACE("ignore-ctrl-c takes Ctrl+C and runs on");
        BackgroundChild game(command, wine.env({"STAND_IN_MODE=ignore-ctrl-c"}), "/dev/null",
                             "/dev/null");
        ASSERT_TRUE(wine.waitForLog("waiting").has("waiting"));
        ASSERT_EQ(::kill(game.pid(), SIGINT), 0);
        EXPECT_TRUE(wine.waitForLog("event", 10s).has("event"));
        // Staying alive can only be seen over time, so an exit caused by the signal gets half a
        // second to show.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(wine.standIns().size(), 1u) << "it ended on Ctrl+C";
        EXPECT_FALSE(ReadStandInLog(wine.logPath()).has("exit"));
    }
    wine.endWine();
    std::filesystem::remove(wine.logPath());
    {
        SCOPED_TRACE("child starts itself again and ends with its child's code");
        // The code 4 travels from the child to the parent's log and then to the parent's own
        // status, which RunChild returns.
        const ChildRun run =
            RunChild(launched, wine.env({"STAND_IN_MODE=child", "STAND_IN_CHILD_MODE=exit:4"}),
                     {"", "", 60s});
        EXPECT_EQ(run.status, 4) << run.err;
        const StandInLog parent = ReadStandInLog(wine.logPath());
        // The child writes a log of its own beside the parent's, so the two process ids can be
        // compared.
        const StandInLog child = ReadStandInLog(wine.logPath() + ".child");
        EXPECT_EQ(parent.value("child"), child.value("pid"));
        EXPECT_EQ(parent.value("child-exit"), "4");
        EXPECT_EQ(child.value("mode"), "exit:4");
        EXPECT_EQ(child.arguments().back(), "-child");
    }
}

} // namespace
