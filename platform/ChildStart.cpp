#include "platform/ChildStart.h"

#include "platform/GameLock.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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
    const char* path = nullptr; // the lock file, opened again when it was removed meanwhile
    const char* note = nullptr; // what follows the pid, the process group and the time
    std::size_t noteSize = 0;
};

// Only async-signal-safe calls from here on; whatever fails ends the child with 127 after its
// errno went to `report`.
[[noreturn]] void failChild(int report) {
    const ChildReport failed{ChildReport::Failed, errno};
    (void)!::write(report, &failed, sizeof failed);
    ::_exit(127);
}

// "<prefix><n>\n" at `out`; the end of what was written. No allocation, no locale.
char* appendNumber(char* out, const char* prefix, long value) {
    while (*prefix != '\0')
        *out++ = *prefix++;
    char digits[24];
    int count = 0;
    unsigned long rest = static_cast<unsigned long>(value < 0 ? 0 : value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count > 0)
        *out++ = digits[--count];
    *out++ = '\n';
    return out;
}

// The write lock, waiting a moment for one that is only being looked at: whoever removes a
// free lock file holds its lock for the few calls that takes.
bool lockWhole(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (int attempt = 0;; ++attempt) {
        if (::fcntl(fd, F_SETLK, &whole) == 0)
            return true;
        if ((errno != EACCES && errno != EAGAIN) || attempt == 20)
            return false;
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// Whether `fd` is still the file its name gives: one removed since it was opened is no lock.
bool stillNamed(int fd, const char* path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A lock of the process (fcntl), not of the descriptor: kept across exec as long as the
// descriptor stays open, and not passed on to the programs the game starts.
void takeGameLock(const LockInChild& lock, int report) {
    int fd = lock.fd;
    for (int attempt = 0;; ++attempt) {
        if (!lockWhole(fd)) {
            if (errno == EACCES || errno == EAGAIN)
                errno = kGameLockHeld;
            failChild(report);
        }
        if (stillNamed(fd, lock.path))
            break;
        // Removed as free between its opening and our lock: the name's new file is the lock.
        ::close(fd);
        if (attempt == 5) {
            errno = ESTALE;
            failChild(report);
        }
        fd = ::open(lock.path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0 && fd <= 2) {
            const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
        if (fd < 0)
            failChild(report);
    }
    if (::fcntl(fd, F_SETFD, 0) != 0)
        failChild(report);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char head[128];
    char* end = appendNumber(head, "pid ", ::getpid());
    end = appendNumber(end, "processGroup ", ::getpgrp());
    end = appendNumber(end, "since ", static_cast<long>(now.tv_sec));
    if (::ftruncate(fd, 0) == 0) {
        const auto headSize = static_cast<std::size_t>(end - head);
        (void)!::pwrite(fd, head, headSize, 0);
        (void)!::pwrite(fd, lock.note, lock.noteSize, static_cast<off_t>(headSize));
    }
}

[[noreturn]] void runChild(const ProgramStart& start, char* const* args, const ChildSetup& setup,
                           const LockInChild& lock, pid_t parent, int report) {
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
    ::execv(start.program.c_str(), args);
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

} // namespace

StartedChild StartChild(const ProgramStart& start, const ChildSetup& setup) {
    // Everything the child touches is prepared here: after fork only async-signal-safe calls.
    std::vector<char*> args;
    args.reserve(start.argv.size() + 1);
    for (const std::string& arg : start.argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    LockInChild lock;
    if (start.gameLock != nullptr) {
        lock.fd = start.gameLock->descriptor();
        lock.path = start.gameLock->path().c_str();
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
        runChild(start, args.data(), setup, lock, parent, report[1]);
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
