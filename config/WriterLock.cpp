#include "config/WriterLock.h"

#include "config/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::string folderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the lock file at `lockFile` is still the one open as `fd`.
bool stillNamed(int fd, const std::string& lockFile) {
    struct stat opened {
    }, named{};
    return ::fstat(fd, &opened) == 0 && ::lstat(lockFile.c_str(), &named) == 0 &&
           sameFile(opened, named);
}

} // namespace

WriterLock WriterLock::Take(const std::string& path, std::chrono::milliseconds patience) {
    WriterLock lock;
    const auto refuse = [&](std::string reason) {
        lock.m_state = State::Refused;
        lock.m_reason = std::move(reason);
        return std::move(lock);
    };
    Result<std::string> file = SavedFileOf(path);
    if (!file.ok)
        return refuse(std::move(file.reason));
    // A folder, not a file: the save says so.
    if (file.value.ends_with('/'))
        return lock;
    const std::string lockFile = WriterLockFileOf(file.value);
    const std::string folder = folderOf(file.value);

    const Clock::time_point deadline = Clock::now() + patience;
    std::chrono::milliseconds pause{1};
    for (;;) {
        // Opened without O_CREAT first: in a sticky folder the kernel refuses O_CREAT on a file
        // another account made (fs.protected_regular), although reading it is allowed.
        bool created = false;
        int fd =
            ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd =
                ::open(lockFile.c_str(),
                       O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                       S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
            if (fd < 0 && errno == EEXIST)
                continue; // another save has just made it
            if (fd >= 0) {
                created = true;
                // Readable whatever the umask, so that every account that saves this file can
                // open it to lock it; it stays empty. Where the file system has no modes (FAT)
                // this fails, and every file there is readable anyway.
                [[maybe_unused]] const int ignored =
                    ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
            }
        }
        if (fd < 0) {
            const int error = errno;
            // No file can be made or replaced here by this account: the save says why, and a
            // save that changes nothing needs no lock.
            if (error == ENOENT || error == ENOTDIR || error == EROFS || error == ENOSPC ||
                error == EDQUOT ||
                ((error == EACCES || error == EPERM) && ::access(folder.c_str(), W_OK | X_OK) != 0))
                return lock;
            if (error == ELOOP)
                return refuse("Nothing was saved: " + lockFile + ", the lock file of " +
                              file.value + ", is a symbolic link.");
            return refuse("Nothing was saved: the lock file " + lockFile + " of " + file.value +
                          " cannot be opened: " + std::strerror(error) + ".");
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return refuse("Nothing was saved: " + lockFile + ", the lock file of " + file.value +
                          ", is not a regular file.");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The save that held it may have removed it meanwhile (and a new one may stand
            // under the name): a lock on a removed file keeps no one out.
            if (stillNamed(fd, lockFile)) {
                lock.m_state = State::Held;
                lock.m_lockFile = lockFile;
                lock.m_fd = fd;
                return lock;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            // A file system without flock: saves there go on as writers that take no lock.
            if (created)
                ::unlink(lockFile.c_str());
            ::close(fd);
            return lock;
        }
        ::close(fd);
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            lock.m_state = State::Busy;
            lock.m_reason = file.value + " is busy: another save of it is still running. Nothing "
                                         "was saved.";
            return lock;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_state(other.m_state), m_reason(std::move(other.m_reason)),
      m_lockFile(std::move(other.m_lockFile)), m_fd(std::exchange(other.m_fd, -1)) {
    other.m_state = State::Unneeded;
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, State::Unneeded);
        m_reason = std::move(other.m_reason);
        m_lockFile = std::move(other.m_lockFile);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

WriterLock::~WriterLock() {
    release();
}

void WriterLock::release() {
    if (m_fd < 0)
        return;
    // Removed while still held, so that no other save can hold it between; in a sticky folder
    // another account's lock file cannot be removed, and stays, empty, for the next save.
    if (stillNamed(m_fd, m_lockFile))
        ::unlink(m_lockFile.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_state = State::Unneeded;
}
