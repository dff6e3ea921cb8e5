#include "config/FileIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

int FileCalls::checkWritable(const std::string& path) {
    return ::access(path.c_str(), W_OK);
}
int FileCalls::openUnnamed(const std::string& folder) {
    // The name is given through /proc later; without it the file would stay unnamed for good.
    if (::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
}
int FileCalls::makeTemp(std::string& pathTemplate) {
    return ::mkostemp(pathTemplate.data(), O_CLOEXEC);
}
ssize_t FileCalls::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int FileCalls::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileCalls::fsync(int fd) {
    return ::fsync(fd);
}
int FileCalls::linkUnnamed(int fd, const std::string& path) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}
int FileCalls::close(int fd) {
    return ::close(fd);
}
int FileCalls::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str());
}

FileCalls& SystemFileCalls() {
    static FileCalls calls;
    return calls;
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errorText(int error) {
    return std::strerror(error);
}

WriteResult failure(std::string reason) {
    return {false, std::move(reason)};
}

WriteResult failureFor(int error, const std::string& folder, const std::string& file) {
    switch (error) {
    case ENOENT:
        return failure("The folder " + folder + " does not exist.");
    case ENOTDIR:
        return failure(folder + " is not a folder.");
    case EACCES:
    case EPERM:
        return failure("You have no permission to write in the folder " + folder + ".");
    case EROFS:
        return failure("The folder " + folder + " is on a read-only file system.");
    case ENOSPC:
        return failure("No space left on the device.");
    case EDQUOT:
        return failure("The disk quota is exceeded.");
    case EISDIR:
        return failure(file + " is a folder, not a file.");
    case ELOOP:
        return failure("Too many symbolic links lead to " + file + ".");
    default:
        return failure("Could not write " + file + ": " + errorText(error) + ".");
    }
}

// Who owns a file, for the user: the account's name where it has one.
std::string ownerName(uid_t uid) {
    if (const passwd* user = ::getpwuid(uid); user && user->pw_name && *user->pw_name)
        return user->pw_name;
    return "user " + std::to_string(uid);
}

// Follows symbolic links to the name that is really replaced, which need not exist yet. A link
// is trusted only when it is ours or belongs to the owner of its folder (whoever may replace
// the folder's entries anyway): anyone else who can write in the folder could otherwise send
// the save into any file of ours.
std::variant<std::string, WriteResult> resolveLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        // Open the link itself, so that what is checked is what is read.
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return path;
        struct stat link {};
        if (::fstat(fd, &link) != 0 || !S_ISLNK(link.st_mode)) {
            ::close(fd);
            return path;
        }
        const std::string folder = folderOf(path);
        struct stat holder {};
        if (::stat(folder.c_str(), &holder) != 0) {
            const int error = errno;
            ::close(fd);
            return failureFor(error, folder, path);
        }
        if (link.st_uid != ::geteuid() && link.st_uid != holder.st_uid) {
            ::close(fd);
            return failure("Nothing was saved: " + path + " is a symbolic link that belongs to " +
                           ownerName(link.st_uid) + ", not to you or to the owner of its folder.");
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
        const int error = errno;
        ::close(fd);
        if (length < 0)
            return failureFor(error, folder, path);
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folder + "/" + target;
    }
    return failureFor(ELOOP, folderOf(path), path);
}

// The temporary names of one file: "." + its name (shortened so that the whole fits where the
// name fits) + "." + six letters or digits, as mkstemp makes them.
constexpr std::size_t kTempSuffix = 6;

std::string tempPrefix(const std::string& file) {
    constexpr std::size_t kNameMax = 255, kTempExtra = 2 + kTempSuffix;
    // Appended, not "." + ...: GCC 12 at -O3 misreads that as an overlapping copy (-Wrestrict).
    std::string prefix = ".";
    prefix += nameOf(file).substr(0, kNameMax - kTempExtra);
    prefix += '.';
    return prefix;
}

bool isTempName(std::string_view name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempSuffix || !name.starts_with(prefix))
        return false;
    for (const char c : name.substr(prefix.size())) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            return false;
    }
    return true;
}

std::string randomTempName(const std::string& folder, const std::string& prefix) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kTempSuffix] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only collisions get likelier; linking never replaces a name that is taken.
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string name = folder + "/" + prefix;
    for (const unsigned char byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

// Removes what earlier saves of this file left when they were killed between naming and
// renaming their temporary file (or while writing one where there is no unnamed file): only
// regular files of ours under this file's temporary names, never through a link, and never one
// that a running save still holds locked.
void removeLeftovers(const std::string& folder, const std::string& prefix) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTempName(entry->d_name, prefix))
            continue;
        struct stat named {};
        if (::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(folderFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

ReadFileResult ReadWholeFile(const std::string& path) {
    ReadFileResult result;
    // Non-blocking, so that a FIFO under the name cannot hang the tool.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return result;
        result.status = ReadFileResult::Status::Failed;
        result.reason = "Could not read " + path + ": " + errorText(error) + ".";
        return result;
    }
    result.status = ReadFileResult::Status::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.reason = "Could not read " + path + ": " + errorText(errno) + ".";
    } else if (S_ISDIR(st.st_mode)) {
        result.reason = path + " is a folder, not a file.";
    } else if (!S_ISREG(st.st_mode)) {
        result.reason = path + " is not a regular file.";
    } else if (st.st_size > kMaxConfigFileBytes) {
        // No server configuration file comes near this; refusing it keeps a save from
        // replacing what could not be held.
        result.reason = path + " is too large to be a server configuration file.";
    } else {
        // Read straight into the result; one byte more than the size shows a file that grew.
        std::size_t got = 0;
        result.bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
        for (;;) {
            if (got == result.bytes.size())
                result.bytes.resize(result.bytes.size() * 2);
            const ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result.reason = "Could not read " + path + ": " + errorText(errno) + ".";
                result.bytes.clear();
                break;
            }
            if (n == 0) {
                result.bytes.resize(got);
                result.status = ReadFileResult::Status::Read;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return result;
}

WriteResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                  FileCalls& calls) {
    if (path.empty())
        return failure("No file name was given.");
    auto resolved = resolveLinks(path);
    if (auto* refused = std::get_if<WriteResult>(&resolved))
        return std::move(*refused);
    const std::string& file = std::get<std::string>(resolved);
    const std::string folder = folderOf(file);
    if (nameOf(file).empty())
        return failure(file + " is a folder, not a file.");

    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0)
        return failureFor(errno, folder, file);
    if (!S_ISDIR(folderInfo.st_mode))
        return failureFor(ENOTDIR, folder, file);

    const uid_t self = ::geteuid();
    // The password is kept in clear in this file: a new one is for its owner only.
    mode_t mode = S_IRUSR | S_IWUSR;
    std::optional<std::pair<uid_t, gid_t>> owner;
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failureFor(EISDIR, folder, file);
        if (S_ISLNK(st.st_mode)) // planted after the links were followed
            return failure("Someone else changed " + file + " during the save; nothing was saved.");
        if (!S_ISREG(st.st_mode))
            return failure(file + " is not a regular file.");
        // The rename would be refused; say why, as the folder itself is writable.
        if ((folderInfo.st_mode & S_ISVTX) && st.st_uid != self && folderInfo.st_uid != self &&
            self != 0)
            return failure("The file " + file + " belongs to " + ownerName(st.st_uid) +
                           ", and the folder " + folder + " lets only a file's owner replace it.");
        // The replacement only needs the folder to be writable; a file made read-only stays
        // unchanged, as it would for a write in place.
        if (calls.checkWritable(file) != 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM)
                return failure("You have no permission to change the file " + file + ".");
            return failureFor(error, folder, file);
        }
        // Another account's mode would let that account read what we write.
        if (st.st_uid == self || self == 0) {
            mode = st.st_mode & 07777;
            owner.emplace(st.st_uid, st.st_gid);
        }
    } else if (errno != ENOENT) {
        return failureFor(errno, folder, file);
    }

    const std::string prefix = tempPrefix(file);
    removeLeftovers(folder, prefix);

    std::string temp; // empty while the file has no name
    int fd = calls.openUnnamed(folder);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temp = folder + "/" + prefix + "XXXXXX";
        fd = calls.makeTemp(temp);
        if (fd < 0)
            temp.clear();
    }
    if (fd < 0)
        return failureFor(errno, folder, file);
    // Tells the leftover sweep of a save beside this one that this file is still in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    int held = -1; // keeps the inode alive, and so its number unique, until it is checked
    const auto abandon = [&](int error) {
        if (fd >= 0)
            calls.close(fd);
        if (held >= 0)
            ::close(held);
        if (!temp.empty())
            ::unlink(temp.c_str());
        return failureFor(error, folder, file);
    };

    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : EIO);
        done += static_cast<std::size_t>(n);
    }
    if (calls.fchmod(fd, mode) != 0)
        return abandon(errno);
    if (owner && (owner->first != self || owner->second != ::getegid())) {
        // Keep the file its owner's when root saves it; a user who may not give the file back
        // to its group still gets a file of their own with the same mode.
        [[maybe_unused]] const int ignored = ::fchown(fd, owner->first, owner->second);
    }
    if (calls.fsync(fd) != 0)
        return abandon(errno);
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return abandon(errno);
    // Named only now, so that a crash before leaves nothing behind.
    for (int attempt = 0; temp.empty(); ++attempt) {
        std::string name = randomTempName(folder, prefix);
        if (calls.linkUnnamed(fd, name) == 0)
            temp = std::move(name);
        else if (errno != EEXIST || attempt == 100)
            return abandon(errno);
    }
    held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return abandon(errno);
    const int closed = calls.close(fd);
    fd = -1;
    if (closed != 0)
        return abandon(errno);
    if (calls.rename(temp, file) != 0)
        return abandon(errno);
    temp.clear();

    // Whoever may write in the folder could have put something else under the temporary name
    // before the rename, or under the name since.
    struct stat now {};
    if (::lstat(file.c_str(), &now) != 0 || now.st_dev != written.st_dev ||
        now.st_ino != written.st_ino) {
        ::close(held);
        return failure("Someone else changed " + file +
                       " during the save: it does not hold what was saved.");
    }

    // The new file already stands under the name; flushing the folder only makes the rename
    // durable, and a crash before it leaves the old file or the new one, whole either way.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        calls.fsync(folderFd);
        ::close(folderFd);
    }
    ::close(held);
    return WriteResult::Success();
}
