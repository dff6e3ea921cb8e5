#include "platform/ForegroundProcess.h"

#include "platform/ChildStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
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

// Orphaned descendants become our children while this lives, so that what a program leaves
// behind is reaped by us (and is not a zombie of its group under an init that reaps nothing).
class ChildSubreaper {
public:
    ChildSubreaper() {
        ::prctl(PR_GET_CHILD_SUBREAPER, &m_previous);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~ChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, m_previous); }
    ChildSubreaper(const ChildSubreaper&) = delete;
    ChildSubreaper& operator=(const ChildSubreaper&) = delete;

private:
    int m_previous = 0;
};

// The steps of a process group's stop: Ctrl+C (SIGINT) first, then SIGTERM, then SIGKILL,
// each after its wait, and each told as it happens.
class StopSteps {
public:
    using Clock = std::chrono::steady_clock;

    StopSteps(pid_t group, const ForegroundStop& stop) : m_group(group), m_stop(stop) {}

    void tell(ForegroundEvent::Kind kind, int signal, std::chrono::milliseconds after) const {
        if (m_stop.onEvent)
            m_stop.onEvent(ForegroundEvent{kind, m_group, signal, after});
    }

    void send(int signal) const { ::kill(-m_group, signal); }

    bool begun() const { return m_phase != Phase::Running; }
    bool due() const { return begun() && Clock::now() >= m_deadline; }
    Clock::time_point deadline() const { return m_deadline; }

    void interrupt() { step(SIGINT, Phase::Interrupted, m_stop.stopTimeout); }

    // The next step once a wait ran out; false when there is none left: the group is still
    // there after SIGKILL, stuck in the kernel.
    bool escalate() {
        switch (m_phase) {
        case Phase::Interrupted:
            step(SIGTERM, Phase::Terminated, m_stop.killGrace);
            tell(ForegroundEvent::Kind::Escalated, SIGTERM, m_stop.stopTimeout);
            return true;
        case Phase::Terminated:
            step(SIGKILL, Phase::Killed, m_stop.killGrace);
            tell(ForegroundEvent::Kind::Escalated, SIGKILL, m_stop.killGrace);
            return true;
        case Phase::Killed:
        case Phase::Running:
            break;
        }
        tell(ForegroundEvent::Kind::Abandoned, 0, m_stop.killGrace);
        return false;
    }

private:
    enum class Phase { Running, Interrupted, Terminated, Killed };

    // Sends `signal` to the group and waits `wait` in the `next` phase.
    void step(int signal, Phase next, std::chrono::milliseconds wait) {
        send(signal);
        m_phase = next;
        m_deadline = Clock::now() + wait;
    }

    const pid_t m_group;
    const ForegroundStop& m_stop;
    Phase m_phase = Phase::Running;
    Clock::time_point m_deadline{};
};

// The wait for a program's process group, and its stop as StopSteps goes.
class Supervision {
public:
    Supervision(pid_t program, const sigset_t& waited, const ForegroundStop& stop)
        : m_program(program), m_waited(waited), m_steps(program, stop) {}

    void run(ForegroundResult& result) {
        m_steps.tell(ForegroundEvent::Kind::Started, 0, ms(0));
        for (;;) {
            reap(result);
            if (m_programEnded && !groupExists())
                return;
            if (m_programEnded && !m_steps.begun()) {
                m_steps.interrupt();
                m_steps.tell(ForegroundEvent::Kind::LeftBehind, SIGINT, ms(0));
            }
            if (m_steps.due()) {
                if (!m_steps.escalate()) {
                    // Its status will never be ours.
                    if (!m_programEnded) {
                        result.exitStatus = 128 + SIGKILL;
                        result.signal = SIGKILL;
                    }
                    return;
                }
                continue;
            }
            const int signal = waitForSignal();
            if (signal == SIGHUP) {
                m_steps.send(SIGHUP);
                m_steps.tell(ForegroundEvent::Kind::PassedOn, SIGHUP, ms(0));
            } else if ((signal == SIGTERM || signal == SIGINT) && !m_steps.begun()) {
                m_steps.interrupt();
                m_steps.tell(ForegroundEvent::Kind::StopRequested, signal, ms(0));
            }
        }
    }

private:
    using Clock = StopSteps::Clock;
    static std::chrono::milliseconds ms(long count) { return std::chrono::milliseconds(count); }

    // Whether any process is left in the program's group (the group keeps its number while it
    // has one, so no other group can answer for it).
    bool groupExists() const { return ::kill(-m_program, 0) == 0 || errno != ESRCH; }

    // Our children of its group that ended: the program, and those we adopted. Others of ours
    // (Wine's server, adopted too) are not waited for here.
    void reap(ForegroundResult& result) {
        for (;;) {
            int waitStatus = 0;
            const pid_t got = ::waitpid(-m_program, &waitStatus, WNOHANG);
            if (got <= 0)
                return;
            if (got == m_program) {
                m_programEnded = true;
                result.exitStatus = statusOf(waitStatus);
                result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
            }
        }
    }

    // The next signal of ours, or 0 when the wait ran out. Once the program has ended, what it
    // left in its group is looked at often: their ends need not reach us as SIGCHLD.
    int waitForSignal() const {
        siginfo_t info{};
        if (!m_steps.begun() && !m_programEnded)
            return std::max(::sigwaitinfo(&m_waited, &info), 0);
        auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(m_steps.deadline() - Clock::now());
        if (m_programEnded)
            left = std::min<std::chrono::nanoseconds>(left, kLeftBehindPoll);
        if (left.count() <= 0)
            return 0;
        const timespec timeout{static_cast<time_t>(left.count() / 1000000000),
                               static_cast<long>(left.count() % 1000000000)};
        return std::max(::sigtimedwait(&m_waited, &info, &timeout), 0);
    }

    static constexpr std::chrono::milliseconds kLeftBehindPoll{100};

    const pid_t m_program;
    const sigset_t m_waited;
    StopSteps m_steps;
    bool m_programEnded = false;
};

// The process group of /proc/<pid>/stat, unless that process has ended (a zombie); -1 then.
pid_t liveGroupOf(const std::string& statPath) {
    const int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0)
        return -1;
    const std::string text(buffer, static_cast<std::size_t>(got));
    // The name is in parentheses and may hold anything; state, parent and group follow it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z')
        return -1;
    char state = 0;
    long parent = 0;
    long group = -1;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3)
        return -1;
    return static_cast<pid_t>(group);
}

} // namespace

ForegroundResult PosixForegroundProcess::RunForeground(const ProgramStart& start,
                                                       const ForegroundStop& stop) {
    ForegroundResult result;
    const DefaultChildSignal childSignal;
    const ChildSubreaper subreaper;

    // The signals are blocked before the fork and taken with sigtimedwait, so none is lost
    // between the start and the wait, and no handler runs in the middle of anything.
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (const int signal : kForwardedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&forwarded, signal);
    }
    sigset_t waited = forwarded;
    sigaddset(&waited, SIGCHLD);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &waited, &previous);

    const pid_t child = startChild(start, -1, true, result.startError);
    if (child > 0) {
        result.pid = child;
        Supervision(child, waited, stop).run(result);
    }
    // A stop request that came after the group had ended has nothing left to stop; delivered
    // now it would end us instead of letting us report the program's status.
    const timespec now{};
    while (::sigtimedwait(&forwarded, nullptr, &now) > 0) {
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

    // The time limit covers the whole run, whatever the program does with its output: one that
    // closes it and goes on, or keeps it open, or never stops writing, is killed with its whole
    // group when the time is up. What comes past the first kCapturedOutputLimit bytes is read
    // and dropped, so that the program is not held up on a full pipe.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto timeLeft = [deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    for (;;) {
        const auto left = timeLeft();
        if (left.count() <= 0)
            break;
        pollfd fd{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const std::size_t room = kCapturedOutputLimit - result.output.size();
        result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
    ::close(pipeFds[0]);

    int waitStatus = 0;
    pid_t got = 0;
    while ((got = ::waitpid(child, &waitStatus, WNOHANG)) == 0 && timeLeft().count() > 0)
        ::usleep(10 * 1000);
    if (got != child) {
        result.timedOut = true;
        ::kill(-child, SIGKILL);
        waitFor(child, waitStatus);
    }
    result.exitStatus = statusOf(waitStatus);
    return result;
}

bool PosixProcessGroups::GroupRuns(pid_t group) {
    if (group <= 1 || (::kill(-group, 0) != 0 && errno == ESRCH))
        return false;
    // Ended processes nobody has reaped yet still answer kill: only a live one counts.
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return true;
    bool runs = false;
    while (const dirent* entry = ::readdir(processes)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        if (liveGroupOf(std::string("/proc/") + entry->d_name + "/stat") == group) {
            runs = true;
            break;
        }
    }
    ::closedir(processes);
    return runs;
}

GroupStopEnd PosixProcessGroups::StopGroup(pid_t group, const ForegroundStop& stop) {
    if (!GroupRuns(group))
        return GroupStopEnd::Gone;
    StopSteps steps(group, stop);
    steps.interrupt();
    steps.tell(ForegroundEvent::Kind::StopRequested, SIGINT, std::chrono::milliseconds(0));
    for (;;) {
        if (!GroupRuns(group))
            return GroupStopEnd::Gone;
        if (steps.due()) {
            if (!steps.escalate())
                return GroupStopEnd::Abandoned;
            continue;
        }
        const auto left = steps.deadline() - StopSteps::Clock::now();
        std::this_thread::sleep_for(
            std::min<StopSteps::Clock::duration>(left, std::chrono::milliseconds(50)));
    }
}
