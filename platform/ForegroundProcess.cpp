#include "platform/ForegroundProcess.h"

#include "platform/ChildStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kForwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return 128;
}

pid_t waitFor(pid_t child, int& waitStatus) {
    pid_t got;
    do {
        got = ::waitpid(child, &waitStatus, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Children are reaped by us: an inherited "ignore SIGCHLD" would reap them behind our back and
// lose their exit status.
class DefaultChildSignal {
public:
    DefaultChildSignal() {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGCHLD, &action, &m_previous);
    }
    ~DefaultChildSignal() { ::sigaction(SIGCHLD, &m_previous, nullptr); }
    DefaultChildSignal(const DefaultChildSignal&) = delete;
    DefaultChildSignal& operator=(const DefaultChildSignal&) = delete;

private:
    struct sigaction m_previous {};
};

// Our child in a process group of its own; -1 with `startError` set when it did not start.
pid_t startChild(const ProgramStart& start, int output, bool dieWithUs, int& startError) {
    ChildSetup setup;
    setup.ownGroup = true;
    setup.dieWithUs = dieWithUs;
    setup.output = output;
    const StartedChild started = StartChild(start, setup);
    startError = started.error;
    return started.pid;
}

} // namespace

ForegroundResult PosixForegroundProcess::RunForeground(const ProgramStart& start) {
    ForegroundResult result;
    const DefaultChildSignal childSignal;

    // The signals are blocked before the fork and taken with sigwaitinfo, so none is lost
    // between the start and the wait, and no handler runs in the middle of anything.
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGCHLD);
    for (const int signal : kForwardedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&waited, signal);
    }
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &waited, &previous);

    const pid_t child = startChild(start, -1, true, result.startError);
    if (child > 0) {
        for (;;) {
            siginfo_t info{};
            const int signal = ::sigwaitinfo(&waited, &info);
            if (signal < 0) {
                if (errno == EINTR)
                    continue;
                int waitStatus = 0;
                waitFor(child, waitStatus);
                result.exitStatus = statusOf(waitStatus);
                break;
            }
            if (signal == SIGCHLD) {
                int waitStatus = 0;
                if (::waitpid(child, &waitStatus, WNOHANG) == child) {
                    result.exitStatus = statusOf(waitStatus);
                    break;
                }
                continue;
            }
            ::kill(-child, signal);
        }
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

CapturedRun PosixForegroundProcess::RunCaptured(const ProgramStart& start,
                                                std::chrono::milliseconds timeout) {
    CapturedRun result;
    const DefaultChildSignal childSignal;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    const pid_t child = startChild(start, pipeFds[1], false, result.startError);
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        return result;
    }

    // Read until every writer is gone; a program that keeps its output open past the time
    // limit is killed with its whole group.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            result.timedOut = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (result.timedOut)
        ::kill(-child, SIGKILL);
    int waitStatus = 0;
    waitFor(child, waitStatus);
    result.exitStatus = statusOf(waitStatus);
    return result;
}
