#include "cli/GameLock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// A directory of ours that nobody else can enter: others could otherwise plant a lock file
// (blocking every start) or a link to a file of ours.
Result<> privateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Result<>::Failure("cannot create " + path + ": " + errorText(errno));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Result<>::Failure("cannot look at " + path + ": " + errorText(errno));
    if (!S_ISDIR(info.st_mode))
        return Result<>::Failure(path + " is not a directory");
    if (info.st_uid != ::geteuid())
        return Result<>::Failure(path + " belongs to another user");
    if ((info.st_mode & 077) != 0)
        return Result<>::Failure(path + " is open to other users (it must be mode 0700)");
    return Result<>::Success();
}

// One file per configuration file, whatever way its path was written.
std::string lockName(const std::string& configPath) {
    std::error_code error;
    std::string canonical = std::filesystem::canonical(configPath, error).string();
    if (error)
        canonical = std::filesystem::absolute(configPath, error).lexically_normal().string();
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(canonical.data(), static_cast<qsizetype>(canonical.size())),
        QCryptographicHash::Sha256);
    return digest.toHex().left(32).toStdString() + ".lock";
}

std::string readHolder(int fd) {
    char buffer[512];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return {};
    std::string text(buffer, static_cast<std::size_t>(got));
    const std::size_t end = text.find('\n');
    return text.substr(0, end);
}

} // namespace

Result<std::string> GameLockDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string directory;
    if (runtime != nullptr && runtime[0] == '/')
        directory = std::string(runtime) + "/pyrelok32";
    else
        directory = "/tmp/pyrelok32-" + std::to_string(::geteuid());
    Result<> made = privateDirectory(directory);
    if (!made.ok)
        return Result<std::string>::Failure(std::move(made.reason));
    return Result<std::string>::Success(std::move(directory));
}

GameLock GameLock::Acquire(const std::string& configPath) {
    GameLock lock;
    const Result<std::string> directory = GameLockDirectory();
    if (!directory.ok) {
        lock.m_problem = directory.reason;
        return lock;
    }
    lock.m_lockPath = directory.value + "/" + lockName(configPath);
    lock.m_fd = ::open(lock.m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock.m_fd < 0) {
        lock.m_problem = "cannot open " + lock.m_lockPath + ": " + errorText(errno);
        return lock;
    }
    if (::flock(lock.m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            lock.m_state = State::Busy;
            lock.m_holder = readHolder(lock.m_fd);
        } else {
            lock.m_problem = "cannot lock " + lock.m_lockPath + ": " + errorText(errno);
        }
        return lock;
    }
    // Who holds it, for the refusal another start shows; the lock itself is the flock alone.
    const std::string holder =
        "process " + std::to_string(::getpid()) + " with " + configPath + "\n";
    if (::ftruncate(lock.m_fd, 0) == 0)
        (void)!::pwrite(lock.m_fd, holder.data(), holder.size(), 0);
    lock.m_state = State::Held;
    return lock;
}

GameLock::GameLock(GameLock&& other) noexcept
    : m_state(other.m_state), m_fd(other.m_fd), m_lockPath(std::move(other.m_lockPath)),
      m_holder(std::move(other.m_holder)), m_problem(std::move(other.m_problem)) {
    other.m_fd = -1;
}

GameLock::~GameLock() {
    // The file stays: removing it would let a third start lock a new file while a second one
    // still waits on the old.
    if (m_fd >= 0)
        ::close(m_fd);
}
