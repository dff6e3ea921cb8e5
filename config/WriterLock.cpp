#include "config/WriterLock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <variant>

namespace {

using Clock = std::chrono::steady_clock;

// The byte every save locks: beyond the end of any file that could be read.
constexpr off_t kLockedByte = off_t(1) << 62;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct flock lockedByte(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = kLockedByte;
    range.l_len = 1;
    return range;
}

// Who holds the flock a saving process takes on the file beside its lock (the lock itself
// names no process): "process 1234 (pyrelok32-cli) of account alice", or empty.
std::string holderOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {};
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, advisory, access, file;
        long pid = 0;
        if (!(fields >> number >> kind) || kind != "FLOCK")
            continue;
        if (!(fields >> advisory >> access >> pid >> file) || file != id || pid <= 0)
            continue;
        const std::string proc = "/proc/" + std::to_string(pid);
        std::string name;
        std::getline(std::ifstream(proc + "/comm"), name);
        struct stat owner {};
        std::string holder = "process " + std::to_string(pid);
        if (!name.empty())
            holder += " (" + name + ")";
        if (::stat(proc.c_str(), &owner) == 0)
            holder += " of account " + OwnerName(owner.st_uid);
        return holder;
    }
    return {};
}

} // namespace

WriterLock WriterLock::Take(const std::string& path, std::chrono::milliseconds patience) {
    WriterLock lock;
    if (path.empty())
        return lock;
    auto opened = OpenSaveFolder(path);
    if (auto* refused = std::get_if<WriteResult>(&opened)) {
        lock.m_state = State::Refused;
        lock.m_reason = std::move(refused->reason);
        return lock;
    }
    lock.m_folder = std::move(std::get<SaveFolder>(opened));
    const Clock::time_point deadline = Clock::now() + patience;
    if (lock.m_folder.fd() >= 0 && !lock.m_folder.name().empty() &&
        IsSharedFileSystem(lock.m_folder.fd())) {
        if (lock.takeSharedLock(deadline))
            lock.m_state = lock.m_sharedLock.empty() ? State::Unneeded : State::Held;
        return lock;
    }
    while (lock.openFile()) {
        if (!lock.lockOrWait(deadline))
            return lock;
        if (lock.stillNamed()) {
            lock.m_state = State::Held;
            return lock;
        }
        // A save replaced it between the open and the lock: the lock keeps no one out.
        ::close(std::exchange(lock.m_fd, -1));
    }
    return lock;
}

// Makes the shared lock file, waiting up to `deadline` while another machine's save holds it;
// false (Busy) when it still does then. Anything under its name that is not such a lock is
// passed by.
bool WriterLock::takeSharedLock(Clock::time_point deadline) {
    const std::string name = SharedLockFileName(m_folder.file());
    std::chrono::milliseconds pause{2};
    int gone = 0; // times the server said it is gone while this client still shows it
    // Bounded as well, for a name that can be neither made nor looked at (a folder this
    // account may not write): the save then says why it cannot replace the file.
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd =
            ::openat(m_folder.fd(), name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                     S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
        if (fd >= 0) {
            ::close(fd);
            m_sharedLock = name;
            return true;
        }
        // sshfs gives EPERM, not EEXIST, when another client has just made it.
        const int refused = errno;
        if (refused != EEXIST && refused != EPERM && refused != EACCES)
            return true; // no file can be made here: the save says why
        struct stat standing {};
        if (::fstatat(m_folder.fd(), name.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && refused != EACCES)
                continue; // let go of just now
            return true;
        }
        // Opened, which asks the server: a client's cache (sshfs keeps names for 20 s) may
        // still show a lock file that is gone, and refuse to make it again. The save then goes
        // on without it, as a writer that takes no lock, caught by the check before the rename.
        const int standingFd = ::openat(m_folder.fd(), name.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (standingFd < 0 && errno == ENOENT) {
            // The open may have made the client forget the name: make it again, a few times.
            if (++gone > 3)
                return true;
            continue;
        }
        if (standingFd >= 0)
            ::close(standingFd);
        UsersOwnerOnFolder own(m_folder.fd());
        if (!S_ISREG(standing.st_mode) || !own.isOurs(standing.st_uid))
            return true; // not a save's lock: someone else's name
        if (standing.st_mtim.tv_sec + kSharedLockStaleSeconds < ::time(nullptr)) {
            ::unlinkat(m_folder.fd(), name.c_str(), 0); // left by a save that was killed
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            m_state = State::Busy;
            m_reason = m_folder.file() +
                       " is busy: a save of it on another machine sharing the folder holds its "
                       "lock file " +
                       m_folder.folder() + "/" + name + ". Nothing was saved.";
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
    return true;
}

// Opens the regular file under the name for writing, as the lock needs; false (Unneeded) when
// there is none, or this account may not change it.
bool WriterLock::openFile() {
    if (m_folder.fd() < 0 || m_folder.name().empty())
        return false;
    const char* name = m_folder.name().c_str();
    // Looked at before it is opened, so that no device or FIFO is ever opened for writing.
    const int look = ::openat(m_folder.fd(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (look < 0)
        return false;
    struct stat looked {};
    const bool regular = ::fstat(look, &looked) == 0 && S_ISREG(looked.st_mode);
    ::close(look);
    if (!regular)
        return false;
    m_fd = ::openat(m_folder.fd(), name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (m_fd >= 0 && (::fstat(m_fd, &opened) != 0 || !sameFile(opened, looked))) {
        ::close(std::exchange(m_fd, -1)); // replaced between the two: the next save's
        return openFile();
    }
    return m_fd >= 0;
}

// Takes the lock, waiting for the writer that holds it up to `deadline`; false when it ends
// the attempt (Busy, or a file system without locks: Unneeded).
bool WriterLock::lockOrWait(Clock::time_point deadline) {
    std::chrono::milliseconds pause{1};
    for (;;) {
        struct flock range = lockedByte(F_WRLCK);
        if (::fcntl(m_fd, F_OFD_SETLK, &range) == 0) {
            // Only to name this save to one that waits for it; never waited for.
            ::flock(m_fd, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            ::close(std::exchange(m_fd, -1));
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            const std::string holder = holderOf(m_fd);
            m_state = State::Busy;
            m_reason = m_folder.file() + " is busy: " +
                       (holder.empty() ? "another save of it is still running"
                                       : holder + " holds its writer lock (on " + m_folder.file() +
                                             " itself) while it saves it") +
                       ". Nothing was saved.";
            ::close(std::exchange(m_fd, -1));
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(32));
    }
}

bool WriterLock::stillNamed() const {
    struct stat opened {
    }, named{};
    return ::fstat(m_fd, &opened) == 0 &&
           ::fstatat(m_folder.fd(), m_folder.name().c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(opened, named);
}

ReadFileResult WriterLock::read() const {
    if (m_fd >= 0)
        return ReadOpenFile(m_fd, m_folder.file());
    ReadFileResult result;
    if (m_folder.name().empty())
        return ReadWholeFile(m_folder.file()); // a folder: says so
    if (m_folder.fd() < 0)
        return result; // no folder, so no file
    const int fd = ::openat(m_folder.fd(), m_folder.name().c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        result.status = ReadFileResult::Status::Failed;
        result.reason = errno == ELOOP ? "Someone else changed " + m_folder.file() +
                                             " during the save; nothing was saved."
                                       : "Could not read " + m_folder.file() + ": " +
                                             std::string(std::strerror(errno)) + ".";
        return result;
    }
    result = ReadOpenFile(fd, m_folder.file());
    ::close(fd);
    return result;
}

WriterLock::WriterLock(WriterLock&& other) noexcept
    : m_state(std::exchange(other.m_state, State::Unneeded)), m_reason(std::move(other.m_reason)),
      m_folder(std::move(other.m_folder)), m_fd(std::exchange(other.m_fd, -1)),
      m_sharedLock(std::move(other.m_sharedLock)) {
    other.m_sharedLock.clear();
}

WriterLock& WriterLock::operator=(WriterLock&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, State::Unneeded);
        m_reason = std::move(other.m_reason);
        m_folder = std::move(other.m_folder);
        m_fd = std::exchange(other.m_fd, -1);
        m_sharedLock = std::exchange(other.m_sharedLock, std::string());
    }
    return *this;
}

WriterLock::~WriterLock() {
    release();
}

void WriterLock::release() {
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_sharedLock.empty())
        ::unlinkat(m_folder.fd(), std::exchange(m_sharedLock, std::string()).c_str(), 0);
    if (m_state == State::Held)
        m_state = State::Unneeded;
}
