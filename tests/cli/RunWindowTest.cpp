#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/platform/X11TestWindow.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs `run` until its status is `expected`, for at most five seconds: the window manager lists
// a new window, and forgets a destroyed one, a moment later.
CliRun runUntil(int expected, const std::vector<std::string>& arguments,
                const CliRunOptions& options) {
    CliRun run;
    for (int i = 0; i < 100; ++i) {
        run = RunCli(arguments, options);
        if (run.status == expected)
            break;
        std::this_thread::sleep_for(50ms);
    }
    return run;
}

TEST(RunWindowLookup, TheGamesWindowOnTheDisplayRefusesTheStart) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (std::getenv("PYRELOK32_REQUIRE_X") != nullptr)
            FAIL() << "no X display";
        GTEST_SKIP() << "no X display";
    }
    ServerFixture f;
    const std::string config = f.config("ffa.cfg");
    // No game there: a start that is not refused ends in status 69 and runs nothing.
    const std::vector<std::string> arguments{"run", config, "--game-dir", f.dir + "/none"};
    CliRunOptions options;
    options.extraEnv = f.env({std::string("DISPLAY=") + display});

    X11TestWindow window("Varnock 3 Demo");
    ASSERT_TRUE(window.valid());
    const CliRun refused = runUntil(75, arguments, options);
    EXPECT_EQ(refused.status, 75);
    EXPECT_EQ(refused.err, "pyrelok32-cli: Varnock 3 Server Already Running: a window titled "
                           "\"Varnock 3 Demo\" is open\n");

    X11TestWindow other("Varnock 3 Demo - chat");
    window.destroy();
    EXPECT_EQ(runUntil(69, arguments, options).status, 69);

    const CliRun doctor = RunCli({"doctor"}, options);
    EXPECT_NE(doctor.out.find(std::string("\nok   display: ") + display + " opens\n"),
              std::string::npos)
        << doctor.out;

    // A display that does not answer hides no game.
    options.extraEnv = f.env({"DISPLAY=:4095"});
    EXPECT_EQ(RunCli(arguments, options).status, 69);
    EXPECT_NE(RunCli({"doctor"}, options)
                  .out.find("\nwarn display: :4095 (it does not answer); the game may need one: "
                            "xvfb-run -a\n"),
              std::string::npos);
}

} // namespace
