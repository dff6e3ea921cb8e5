#include "config/FileIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

int FileCalls::checkWritable(const std::string& path) {
    return ::access(path.c_str(), W_OK);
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

// Follows symbolic links to the name that is really replaced, which need not exist yet.
std::optional<std::string> resolveLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        target.resize(static_cast<std::size_t>(length));
        path = target.starts_with('/') ? target : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return std::nullopt;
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
    const auto resolved = resolveLinks(path);
    if (!resolved)
        return failureFor(errno, folderOf(path), path);
    const std::string& file = *resolved;
    const std::string folder = folderOf(file);
    if (nameOf(file).empty())
        return failure(file + " is a folder, not a file.");

    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return failureFor(errno, folder, file);
    if (!S_ISDIR(st.st_mode))
        return failureFor(ENOTDIR, folder, file);

    // The password is kept in clear in this file: a new one is for its owner only.
    mode_t mode = S_IRUSR | S_IWUSR;
    std::optional<std::pair<uid_t, gid_t>> owner;
    if (::stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return failureFor(EISDIR, folder, file);
        if (!S_ISREG(st.st_mode))
            return failure(file + " is not a regular file.");
        // The replacement only needs the folder to be writable; a file made read-only stays
        // unchanged, as it would for a write in place.
        if (calls.checkWritable(file) != 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM)
                return failure("You have no permission to change the file " + file + ".");
            return failureFor(error, folder, file);
        }
        mode = st.st_mode & 07777;
        owner.emplace(st.st_uid, st.st_gid);
    } else if (errno != ENOENT) {
        return failureFor(errno, folder, file);
    }

    // The temporary name must fit where the file's own name fits: a long name is shortened.
    constexpr std::size_t kNameMax = 255, kTempExtra = 8; // "." before, ".XXXXXX" after
    std::string temp = folder + "/." + nameOf(file).substr(0, kNameMax - kTempExtra) + ".XXXXXX";
    int fd = calls.makeTemp(temp);
    if (fd < 0)
        return failureFor(errno, folder, file);
    const auto abandon = [&](int error) {
        if (fd >= 0)
            calls.close(fd);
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
    if (owner && (owner->first != ::geteuid() || owner->second != ::getegid())) {
        // Keep the file its owner's when root saves it; a user who may not give the file back
        // to its group still gets a file of their own with the same mode.
        [[maybe_unused]] const int ignored = ::fchown(fd, owner->first, owner->second);
    }
    if (calls.fsync(fd) != 0)
        return abandon(errno);
    const int closed = calls.close(fd);
    fd = -1;
    if (closed != 0)
        return abandon(errno);
    if (calls.rename(temp, file) != 0)
        return abandon(errno);

    // The new file already stands under the name; flushing the folder only makes the rename
    // durable, and a crash before it leaves the old file or the new one, whole either way.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        calls.fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}
