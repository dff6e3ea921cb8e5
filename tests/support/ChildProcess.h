#pragma once
// Programs a test starts, each in a process group of its own and with exactly the environment
// given, waited for a bounded time: one that does not end in time is killed with its group, so
// that it fails the test instead of hanging the run. Standard library and POSIX only.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct ChildRun {
    int status = -1; // the exit status, or 128 + the signal that ended it; -1: see below
    bool timedOut = false;
    int startError = 0; // the errno of a start that failed
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::string input;            // standard input (a pipe, never a terminal)
    std::string workingDirectory; // empty: ours
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// Starts `argv[0]` (a path, not looked up) with `argv` and exactly `environment`, feeds the
// input, and collects both outputs until it ends. What a program it leaves running writes after
// that is not waited for.
ChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const ChildOptions& options = {});

// Waits for our child `pid` for at most `timeout`. Its exit status (or 128 + the signal), or
// null when the time ran out: then its process group (the child alone when `group` is false)
// has been killed and the child reaped.
std::optional<int> WaitBounded(pid_t pid, std::chrono::milliseconds timeout, bool group = true);

// Whether the process `pid`, ours or not, still runs. A zombie has ended: nobody may reap a
// detached game here, so waiting for one to go away would wait for ever.
bool StillRuns(pid_t pid);
// Waits for at most `timeout` until `pid` no longer runs (StillRuns); whether it has ended.
bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout);
// StillRuns of a pid as a recorder wrote it; false for none.
bool StillRuns(const std::string& pidText);
// The time since `start`.
std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start);

// A program started without waiting, in a process group of its own, its output in files and
// its input from `input` (a descriptor of ours; /dev/null when -1); on destruction whatever of
// its group still runs is killed and it is reaped.
class BackgroundChild {
public:
    BackgroundChild(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, const std::string& outFile,
                    const std::string& errFile, int input = -1);
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    pid_t pid() const { return m_pid; }
    // The exit status, or 128 + the signal; -1 when it had to be killed after `timeout`.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    pid_t m_pid = -1;
    bool m_waited = false;
};
