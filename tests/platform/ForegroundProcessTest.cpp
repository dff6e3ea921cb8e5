// A stop that comes late, once the game's group is on its way out or gone, does no harm: the
// supervisor ends with the game's own status, and no signal goes to a group that has ended.
// Each run is supervised in a child of this test, which may be stopped without ending the test.
#include "platform/ForegroundProcess.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Supervised {
    int waitStatus = 0;
    std::string events; // one letter per event, in order
    std::chrono::milliseconds took{0};
};

char letterOf(const ForegroundEvent& event) {
    using Kind = ForegroundEvent::Kind;
    switch (event.kind) {
    case Kind::Started:
        return 's';
    case Kind::StopRequested:
        return event.signal == SIGTERM ? 'T' : 'I';
    case Kind::LeftBehind:
        return 'l';
    case Kind::Escalated:
        return event.signal == SIGKILL ? 'K' : 'E';
    case Kind::PassedOn:
        return 'h';
    case Kind::Abandoned:
        return 'a';
    }
    return '?';
}

// Supervises `sh -c script` in a child of ours, which then sends itself `afterwards` (a stop
// that arrives once the run has returned, as the tool prints its last line) and exits with the
// game's status.
Supervised superviseInChild(const std::string& script, std::chrono::milliseconds stopTimeout,
                            const std::vector<int>& afterwards = {}) {
    int events[2];
    if (::pipe(events) != 0)
        return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(events[0]);
        ForegroundStop stop;
        stop.stopTimeout = stopTimeout;
        stop.killGrace = 1s;
        stop.onEvent = [&](const ForegroundEvent& event) {
            const char letter = letterOf(event);
            (void)!::write(events[1], &letter, 1);
        };
        PosixForegroundProcess foreground;
        const ForegroundResult result =
            foreground.RunForeground({"/bin/sh", {"sh", "-c", script}}, stop);
        for (const int signal : afterwards)
            ::kill(::getpid(), signal);
        ::_exit(result.exitStatus);
    }
    ::close(events[1]);
    Supervised run;
    // Every case ends in a few seconds; one that does not is ended here.
    const auto deadline = start + 20s;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{events[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        char letter = 0;
        if (::read(events[0], &letter, 1) != 1)
            break;
        run.events += letter;
    }
    ::close(events[0]);
    ::waitpid(child, &run.waitStatus, 0);
    run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return run;
}

TEST(ForegroundProcess, ALateStopEndsWithTheGamesStatusAndSignalsNoEndedGroup) {
    const struct {
        const char* name;
        const char* script;
        std::chrono::milliseconds stopTimeout;
        std::vector<int> afterwards;
        const char* events;
        std::chrono::milliseconds within;
    } cases[] = {
        // The tool is finishing (the game's group is gone) when a stop or a hangup comes.
        {"a stop after the run", "exit 3", 1s, {SIGTERM, SIGINT, SIGHUP}, "s", 1s},
        // The game asks for its own stop twice, the second while the first is under way: the
        // second is not a new stop, and no SIGTERM follows.
        {"a second stop during the stop",
         "trap 'kill -TERM $PPID; sleep 0.2; exit 3' INT; kill -TERM $PPID; "
         "while :; do sleep 0.05; done",
         2s,
         {},
         "sT",
         1500ms},
        // The game, deaf to Ctrl+C, ends by itself before the stop's timer is up: the timer
        // sends nothing once its group is gone.
        {"the game ends before the timer",
         "trap '' INT; kill -TERM $PPID; sleep 0.3; exit 3",
         2s,
         {},
         "sT",
         1500ms},
        // What the game left behind ends by itself, deaf to Ctrl+C, before the timer.
        {"what it left ends before the timer",
         "(trap '' INT; sleep 0.3) & exit 3",
         2s,
         {},
         "sl",
         1500ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Supervised run = superviseInChild(c.script, c.stopTimeout, c.afterwards);
        EXPECT_TRUE(WIFEXITED(run.waitStatus))
            << "the supervisor was ended by signal " << WTERMSIG(run.waitStatus);
        EXPECT_EQ(WIFEXITED(run.waitStatus) ? WEXITSTATUS(run.waitStatus) : -1, 3);
        EXPECT_EQ(run.events, c.events);
        // The group's end is seen when it comes, not when the timer is up.
        EXPECT_LT(run.took, c.within);
    }
}

} // namespace
