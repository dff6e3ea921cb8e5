#include "platform/GameLock.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// Others who could enter the folder could plant a lock that blocks every start, or a link.
Result<> privateDirectory(const std::string& path, uid_t uid) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Result<>::Failure("cannot create " + path + ": " + errorText(errno));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Result<>::Failure("cannot look at " + path + ": " + errorText(errno));
    if (!S_ISDIR(info.st_mode))
        return Result<>::Failure(path + " is not a directory");
    if (info.st_uid != uid)
        return Result<>::Failure(path + " belongs to another user");
    if ((info.st_mode & 077) != 0)
        return Result<>::Failure(path + " is open to other users (it must be mode 0700)");
    return Result<>::Success();
}

bool isPrivateDirectory(const std::string& path, uid_t uid) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
           (info.st_mode & 077) == 0;
}

// "<major>-<minor>-<inode>.lock" of the file's device and inode.
std::string lockName(const struct stat& file) {
    return std::to_string(major(file.st_dev)) + "-" + std::to_string(minor(file.st_dev)) + "-" +
           std::to_string(file.st_ino) + ".lock";
}

// The process holding a write lock on the file, asked without taking one.
std::optional<pid_t> lockingProcess(int fd) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK)
        return std::nullopt;
    return query.l_pid;
}

// The first line of the file: the configuration path its holder was started with.
std::string noteOf(int fd) {
    char buffer[4096];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
        return {};
    const std::string text(buffer, static_cast<std::size_t>(got));
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

} // namespace

std::vector<std::string> GameLockDirectories(uid_t uid, const std::string& runRoot,
                                             const std::string& tmpRoot) {
    std::vector<std::string> directories;
    const std::string runtime = runRoot + "/" + std::to_string(uid);
    struct stat info {};
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid)
        directories.push_back(runtime + "/pyrelok32");
    directories.push_back(tmpRoot + "/pyrelok32-" + std::to_string(uid));
    return directories;
}

Result<std::string> GameLockDirectory(uid_t uid, const std::string& runRoot,
                                      const std::string& tmpRoot) {
    std::string directory = GameLockDirectories(uid, runRoot, tmpRoot).front();
    Result<> made = privateDirectory(directory, uid);
    if (!made.ok)
        return Result<std::string>::Failure(std::move(made.reason));
    return Result<std::string>::Success(std::move(directory));
}

Result<std::string> GameLockDirectory() {
    return GameLockDirectory(::getuid(), "/run/user", "/tmp");
}

Result<GameLockFile> GameLockFile::Open(const std::string& configPath) {
    return Open(configPath, ::getuid(), "/run/user", "/tmp");
}

Result<GameLockFile> GameLockFile::Open(const std::string& configPath, uid_t uid,
                                        const std::string& runRoot, const std::string& tmpRoot) {
    struct stat config {};
    if (::stat(configPath.c_str(), &config) != 0)
        return Result<GameLockFile>::Failure("cannot read " + configPath + ": " + errorText(errno));
    const std::vector<std::string> directories = GameLockDirectories(uid, runRoot, tmpRoot);
    if (Result<> made = privateDirectory(directories.front(), uid); !made.ok)
        return Result<GameLockFile>::Failure(std::move(made.reason));
    const std::string name = lockName(config);
    GameLockFile lock;
    lock.m_path = directories.front() + "/" + name;
    lock.m_fd =
        ::open(lock.m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (lock.m_fd < 0)
        return Result<GameLockFile>::Failure("cannot open " + lock.m_path + ": " +
                                             errorText(errno));
    // Above the standard descriptors, which a start may replace in the child: closing the
    // descriptor there would drop the lock.
    if (lock.m_fd <= 2) {
        const int moved = ::fcntl(lock.m_fd, F_DUPFD_CLOEXEC, 3);
        ::close(lock.m_fd);
        lock.m_fd = moved;
        if (moved < 0)
            return Result<GameLockFile>::Failure("cannot open " + lock.m_path + ": " +
                                                 errorText(errno));
    }
    for (std::size_t i = 1; i < directories.size(); ++i) {
        if (isPrivateDirectory(directories[i], uid))
            lock.m_otherPaths.push_back(directories[i] + "/" + name);
    }
    lock.m_note = configPath + "\n";
    return Result<GameLockFile>::Success(std::move(lock));
}

GameLockFile::GameLockFile(GameLockFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)),
      m_note(std::move(other.m_note)), m_otherPaths(std::move(other.m_otherPaths)) {}

GameLockFile& GameLockFile::operator=(GameLockFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_note = std::move(other.m_note);
        m_otherPaths = std::move(other.m_otherPaths);
    }
    return *this;
}

GameLockFile::~GameLockFile() {
    // The file stays: removing it could let a start lock a new file of that name while another
    // start still hands the removed one to its game.
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<GameLockHolder> GameLockFile::Holder() const {
    if (m_fd >= 0) {
        if (const std::optional<pid_t> pid = lockingProcess(m_fd))
            return GameLockHolder{*pid, noteOf(m_fd)};
    }
    for (const std::string& other : m_otherPaths) {
        const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
        if (fd < 0)
            continue;
        std::optional<GameLockHolder> holder;
        if (const std::optional<pid_t> pid = lockingProcess(fd))
            holder = GameLockHolder{*pid, noteOf(fd)};
        ::close(fd);
        if (holder)
            return holder;
    }
    return std::nullopt;
}

Result<std::optional<GameLockHolder>> FindGameLockHolder(const std::string& configPath) {
    Result<GameLockFile> lock = GameLockFile::Open(configPath);
    if (!lock.ok)
        return Result<std::optional<GameLockHolder>>::Failure(std::move(lock.reason));
    return Result<std::optional<GameLockHolder>>::Success(lock.value.Holder());
}
