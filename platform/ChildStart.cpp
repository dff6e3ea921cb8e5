#include "platform/ChildStart.h"

#include "platform/GameLock.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What the child tells us through the close-on-exec pipe; nothing at all when the exec worked.
struct ChildReport {
    enum Kind : int { Failed, DetachedPid } kind;
    int value; // the errno of the step that failed, or the detached program's pid
};

// The game lock to take in the child, prepared before the fork.
struct LockInChild {
    int fd = -1;
    const char* note = nullptr;
    std::size_t noteSize = 0;
};

// Only async-signal-safe calls from here on; whatever fails ends the child with 127 after its
// errno went to `report`.
[[noreturn]] void failChild(int report) {
    const ChildReport failed{ChildReport::Failed, errno};
    (void)!::write(report, &failed, sizeof failed);
    ::_exit(127);
}

// A lock of the process (fcntl), not of the descriptor: kept across exec as long as the
// descriptor stays open, and not passed on to the programs the game starts.
void takeGameLock(const LockInChild& lock, int report) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(lock.fd, F_SETLK, &whole) != 0) {
        if (errno == EACCES || errno == EAGAIN)
            errno = kGameLockHeld;
        failChild(report);
    }
    if (::fcntl(lock.fd, F_SETFD, 0) != 0)
        failChild(report);
    if (::ftruncate(lock.fd, 0) == 0)
        (void)!::pwrite(lock.fd, lock.note, lock.noteSize, 0);
}

[[noreturn]] void runChild(const ProgramStart& start, char* const* args, char* const* environment,
                           const ChildSetup& setup, const LockInChild& lock, pid_t parent,
                           int report) {
    if (setup.detached) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            failChild(report);
        if (grandchild > 0) {
            const ChildReport started{ChildReport::DetachedPid, grandchild};
            (void)!::write(report, &started, sizeof started);
            ::_exit(0);
        }
        // The leader of its own group, so that its pid names the group to signal as well.
        ::setpgid(0, 0);
    } else if (setup.ownGroup) {
        ::setpgid(0, 0);
    }
    if (lock.fd >= 0)
        takeGameLock(lock, report);
    if (setup.dieWithUs && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent))
        ::_exit(127);
    if (setup.output >= 0 || setup.nullInput) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, 0) < 0)
            failChild(report);
    }
    if (setup.output >= 0 && (::dup2(setup.output, 1) < 0 || ::dup2(setup.output, 2) < 0))
        failChild(report);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(start.program.c_str(), args, environment);
    failChild(report);
}

void reap(pid_t child) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The next whole report, or false once every writer has gone.
bool readReport(int fd, ChildReport& report) {
    ssize_t got;
    do {
        got = ::read(fd, &report, sizeof report);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof report);
}

// Our environment, with each default whose name it lacks added.
std::vector<std::string> environmentWith(const std::vector<std::string>& defaults) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        entries.emplace_back(*entry);
    for (const std::string& entry : defaults) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool present = false;
        for (const std::string& ours : entries)
            present = present || ours.compare(0, name.size(), name) == 0;
        if (!present)
            entries.push_back(entry);
    }
    return entries;
}

} // namespace

StartedChild StartChild(const ProgramStart& start, const ChildSetup& setup) {
    // Everything the child touches is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(start.argv.size() + 1);
    for (const std::string& arg : start.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> environmentEntries = environmentWith(start.environmentDefaults);
    std::vector<char*> environment;
    environment.reserve(environmentEntries.size() + 1);
    for (const std::string& entry : environmentEntries)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    LockInChild lock;
    if (start.gameLock != nullptr) {
        lock.fd = start.gameLock->descriptor();
        lock.note = start.gameLock->note().data();
        lock.noteSize = start.gameLock->note().size();
    }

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
        runChild(start, args.data(), environment.data(), setup, lock, parent, report[1]);
    }

    // Both sides set the group, so that it exists before either goes on.
    if (setup.ownGroup && !setup.detached)
        ::setpgid(child, child);
    ::close(report[1]);
    // The intermediate child of a detached start exits at once.
    if (setup.detached)
        reap(child);
    // Read to the end: the started program's pid comes from the intermediate child, a failure
    // from the program's own process before its exec.
    int error = 0;
    pid_t detachedPid = 0;
    ChildReport message{};
    while (readReport(report[0], message)) {
        if (message.kind == ChildReport::Failed)
            error = message.value;
        else
            detachedPid = message.value;
    }
    ::close(report[0]);
    if (error != 0) {
        if (!setup.detached)
            reap(child);
        return {-1, error};
    }
    return {setup.detached ? detachedPid : child, 0};
}
