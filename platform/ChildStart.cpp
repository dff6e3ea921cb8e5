#include "platform/ChildStart.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Only async-signal-safe calls from here on; whatever fails ends the child with 127 after its
// errno went to `report`.
[[noreturn]] void failChild(int report) {
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void runChild(const ProgramStart& start, char* const* args, const ChildSetup& setup,
                           pid_t parent, int report) {
    if (setup.detached) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            failChild(report);
        if (grandchild > 0)
            ::_exit(0);
    } else if (setup.ownGroup) {
        ::setpgid(0, 0);
    }
    if (setup.dieWithUs && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent))
        ::_exit(127);
    if (setup.output >= 0) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(setup.output, 1) < 0 ||
            ::dup2(setup.output, 2) < 0)
            failChild(report);
    }
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(start.program.c_str(), args);
    failChild(report);
}

void reap(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

StartedChild StartChild(const ProgramStart& start, const ChildSetup& setup) {
    // Everything the child touches is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(start.argv.size() + 1);
    for (const std::string& arg : start.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return {-1, errno};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return {-1, error};
    }
    if (child == 0) {
        ::close(report[0]);
        runChild(start, args.data(), setup, parent, report[1]);
    }

    // Both sides set the group, so that it exists before either goes on.
    if (setup.ownGroup && !setup.detached)
        ::setpgid(child, child);
    ::close(report[1]);
    // The intermediate child of a detached start exits at once.
    if (setup.detached)
        reap(child);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        if (!setup.detached)
            reap(child);
        return {-1, error};
    }
    return {setup.detached ? 0 : child, 0};
}
