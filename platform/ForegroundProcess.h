#pragma once
// Programs started as our own child and waited for: a supervised server, and short queries such
// as a program's version. Standard library and POSIX only.

#include "platform/PosixShell.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

struct ForegroundResult {
    int startError = 0; // the errno of a start that failed (fork or exec); then nothing ran
    int exitStatus = 0; // its exit status, or 128 + the number of the signal that ended it
    int signal = 0;     // the signal that ended it; 0 when it exited by itself
    pid_t pid = 0;      // its process id once it was started
};

// What happens to a supervised program on the way, as it happens.
struct ForegroundEvent {
    enum class Kind {
        Started,       // `pid` runs
        StopRequested, // `signal` (SIGTERM or SIGINT) reached us: SIGINT went to its group
                       // (StopGroup: SIGINT went to the group)
        LeftBehind,    // it ended, but processes of its group remain: SIGINT went to them
        Escalated,     // its group outlived the wait of `after`: `signal` (SIGTERM, SIGKILL) went
        PassedOn,      // `signal` (SIGHUP) reached us and went to its group unchanged
        Abandoned,     // its group is still there `after` SIGKILL; we stop waiting
    };
    Kind kind = Kind::Started;
    pid_t pid = 0;
    int signal = 0;
    std::chrono::milliseconds after{0};
};

// How a supervised program is stopped: SIGINT to its process group (a Windows console program
// under Wine takes it as Ctrl+C), `stopTimeout` later SIGTERM, `killGrace` after that SIGKILL.
struct ForegroundStop {
    std::chrono::milliseconds stopTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds killGrace = std::chrono::seconds(5);
    std::function<void(const ForegroundEvent&)> onEvent; // may be empty
};

// What RunCaptured keeps of a program's output at most.
inline constexpr std::size_t kCapturedOutputLimit = 64 * 1024;

struct CapturedRun {
    int startError = 0;
    bool timedOut = false; // it was killed when the time ran out
    int exitStatus = 0;
    std::string output; // standard output and standard error, as they came, cut after
                        // kCapturedOutputLimit bytes
};

class ForegroundProcessService {
public:
    virtual ~ForegroundProcessService() = default;

    // Starts the program as our child in a process group of its own and waits until that group
    // is empty: the program and whatever it started there (a Windows program's own children
    // under Wine are there; Wine's server and services, in sessions of their own, are not and
    // are never signalled). SIGTERM or SIGINT that reaches us stops the group as `stop` says;
    // so does the program's own end while others of its group remain. SIGHUP is passed on as
    // it is. Signals we were told to ignore stay ignored. The result is the program's own
    // status, whatever it left behind. While it waits, this process adopts what is orphaned
    // below it (PR_SET_CHILD_SUBREAPER), so that the group's ends are reaped here. No shell ever
    // sees the arguments.
    virtual ForegroundResult RunForeground(const ProgramStart& start,
                                           const ForegroundStop& stop) = 0;

    // Runs the program with no input and collects its output. `timeout` bounds the whole run:
    // when it is up, the program and its group are killed, whatever it did with its output.
    virtual CapturedRun RunCaptured(const ProgramStart& start,
                                    std::chrono::milliseconds timeout) = 0;
};

class PosixForegroundProcess final : public ForegroundProcessService {
public:
    ForegroundResult RunForeground(const ProgramStart& start, const ForegroundStop& stop) override;
    CapturedRun RunCaptured(const ProgramStart& start, std::chrono::milliseconds timeout) override;
};

// How a stop of a process group that is not ours ended.
enum class GroupStopEnd {
    Gone,      // none of its processes runs (any more)
    Abandoned, // still there `killGrace` after SIGKILL; no longer waited for
};

// Process groups started by someone else: the game of a lock, started by another tool or an
// earlier run.
class ProcessGroupService {
public:
    virtual ~ProcessGroupService() = default;
    // Whether a process of the group runs; one that has ended and waits to be reaped does not.
    virtual bool GroupRuns(pid_t group) = 0;
    // Stops the group as RunForeground stops its program's (the same steps and waits), and
    // waits until none of it runs. Each step is told through `stop.onEvent`: StopRequested
    // (SIGINT sent), Escalated, Abandoned; nothing when none of it ran.
    virtual GroupStopEnd StopGroup(pid_t group, const ForegroundStop& stop) = 0;
};

class PosixProcessGroups final : public ProcessGroupService {
public:
    bool GroupRuns(pid_t group) override;
    GroupStopEnd StopGroup(pid_t group, const ForegroundStop& stop) override;
};
