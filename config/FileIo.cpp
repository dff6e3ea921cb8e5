#include "config/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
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
int FileCalls::makeTemp(std::string& pathTemplate, int suffixLength) {
    return ::mkostemps(pathTemplate.data(), suffixLength, O_CLOEXEC);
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
    return WriteResult::Failure(std::move(reason));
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

// The temporary names of one file: "." + its name + ".pyrelok32-" + six letters or digits +
// "~", a shape no person or other tool gives a file. The name is shortened (at a character's
// start) so that the whole fits where the name fits.
constexpr std::string_view kTempTag = ".pyrelok32-";
constexpr std::size_t kTempRandom = 6;
constexpr std::size_t kNameMax = 255;

std::string tempPrefix(const std::string& file) {
    std::string name = nameOf(file);
    const std::size_t room = kNameMax - 1 - kTempTag.size() - kTempRandom - 1;
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return "." + name + std::string(kTempTag);
}

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isTempName(std::string_view name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempRandom + 1 || !name.starts_with(prefix) ||
        !name.ends_with('~'))
        return false;
    const std::string_view random = name.substr(prefix.size(), kTempRandom);
    return std::all_of(random.begin(), random.end(), isAlnum);
}

std::string randomTempName(const std::string& folder, const std::string& prefix) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kTempRandom] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only collisions get likelier; linking never replaces a name that is taken.
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string name = folder + "/" + prefix;
    for (const unsigned char byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name + "~";
}

// The owner this file system gives a file the user creates in `folder`: on sshfs without
// idmap that is the server's account, on FAT or NTFS the mount's. Asked by creating a file
// there (one without a name where the file system has them), only when an owner other than
// the user's uid is to be judged.
std::optional<uid_t> ownerOfNewFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    std::string named;
    if (fd < 0) {
        named = folder + "/.pyrelok32-XXXXXX~";
        fd = ::mkostemps(named.data(), 1, O_CLOEXEC);
    }
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!named.empty())
        ::unlink(named.c_str());
    return known ? std::optional<uid_t>(st.st_uid) : std::nullopt;
}

// Tells whether an owner is the user's, on the file system of one folder.
class OwnOwner {
public:
    explicit OwnOwner(std::string folder, std::optional<uid_t> known = std::nullopt)
        : m_folder(std::move(folder)), m_own(known), m_asked(known.has_value()) {}
    bool isOurs(uid_t uid) {
        if (uid == ::geteuid())
            return true;
        if (!m_asked) {
            m_own = ownerOfNewFile(m_folder);
            m_asked = true;
        }
        return m_own == uid;
    }
    // Root may replace anything anyway; every other account's link is someone else's.
    bool trustsLinkOf(uid_t uid) { return uid == 0 || isOurs(uid); }

private:
    std::string m_folder;
    std::optional<uid_t> m_own;
    bool m_asked;
};

WriteResult linkRefusal(const std::string& link, uid_t owner) {
    return failure("Nothing was saved: " + link + " is a symbolic link that belongs to " +
                   ownerName(owner) + ", not to you or to root.");
}

std::optional<std::string> readLink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

std::deque<std::string> partsOf(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        if (slash > from)
            parts.push_back(path.substr(from, slash - from));
        from = slash + 1;
    }
    return parts;
}

// Walks `folder` as the kernel does, and refuses a link on the way that stands in a folder
// another account may write (so that the account could have planted it) and belongs neither
// to the user nor to root: such a link could stand for a folder of the user's and send the
// save there. What does not exist, or is not a folder, is left for the save to report.
std::optional<WriteResult> refusedFolderLink(const std::string& folder) {
    std::string at; // the physical path walked so far; empty for "/"
    if (!folder.starts_with('/')) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return std::nullopt;
        at = std::strcmp(cwd, "/") == 0 ? "" : cwd;
    }
    std::deque<std::string> rest = partsOf(folder);
    for (int links = 0; !rest.empty();) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            at.resize(at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
            continue;
        }
        const std::string next = at + "/" + part;
        struct stat entry {};
        if (::lstat(next.c_str(), &entry) != 0 ||
            (!S_ISDIR(entry.st_mode) && !S_ISLNK(entry.st_mode)))
            return std::nullopt;
        if (S_ISDIR(entry.st_mode)) {
            at = next;
            continue;
        }
        if (++links > 40)
            return std::nullopt;
        const std::string holderPath = at.empty() ? "/" : at;
        struct stat holder {};
        if (::stat(holderPath.c_str(), &holder) != 0)
            return std::nullopt;
        OwnOwner own(holderPath);
        const bool othersMayWrite = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                                    (holder.st_uid != 0 && !own.isOurs(holder.st_uid));
        if (othersMayWrite && !own.trustsLinkOf(entry.st_uid))
            return linkRefusal(next, entry.st_uid);
        const std::optional<std::string> target = readLink(next);
        if (!target)
            return std::nullopt;
        std::deque<std::string> parts = partsOf(*target);
        rest.insert(rest.begin(), parts.begin(), parts.end());
        if (target->starts_with('/'))
            at.clear();
    }
    return std::nullopt;
}

// Follows symbolic links at the name to the name that is really replaced, which need not exist
// yet. Anyone else who may write in a folder on the way could otherwise send the save into any
// file of ours, so only the user's and root's links are followed (see refusedFolderLink for
// the folders).
std::variant<std::string, WriteResult> resolveLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        const std::string folder = folderOf(path);
        if (std::optional<WriteResult> refused = refusedFolderLink(folder))
            return std::move(*refused);
        // Open the link itself, so that what is checked is what is read.
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return path;
        struct stat link {};
        if (::fstat(fd, &link) != 0 || !S_ISLNK(link.st_mode)) {
            ::close(fd);
            return path;
        }
        if (!OwnOwner(folder).trustsLinkOf(link.st_uid)) {
            ::close(fd);
            return linkRefusal(path, link.st_uid);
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

bool oldEnoughToBeLeft(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return st.st_mtim.tv_sec + kLeftoverAgeSeconds < now.tv_sec;
}

// Removes what earlier saves of this file left when they were killed between naming and
// renaming their temporary file (or while writing one where there is no unnamed file): only
// regular files of ours under this file's temporary names, never through a link, never one
// that a running save still holds locked, and never a recent one, which a save on another
// machine (where our lock does not reach) or one that has not yet locked it may be writing.
void removeLeftovers(const std::string& folder, const std::string& prefix, OwnOwner& own) {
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
            !S_ISREG(named.st_mode) || !oldEnoughToBeLeft(named) || !own.isOurs(named.st_uid))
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

// Writes all of `data`; 0, or the errno of the write that failed.
int writeAll(FileCalls& calls, int fd, std::string_view data) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = calls.write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes the pieces in order: small ones (an edited line, a line end) gathered into one write,
// large ones (the stretches of the file an edit did not touch) written where they are.
int writePieces(FileCalls& calls, int fd, std::span<const std::string_view> pieces) {
    constexpr std::size_t kGathered = 64 * 1024;
    std::string gathered;
    for (const std::string_view piece : pieces) {
        if (gathered.size() + piece.size() <= kGathered) {
            gathered += piece;
            continue;
        }
        if (const int error = writeAll(calls, fd, gathered); error != 0)
            return error;
        gathered.clear();
        if (piece.size() > kGathered) {
            if (const int error = writeAll(calls, fd, piece); error != 0)
                return error;
        } else {
            gathered = piece;
        }
    }
    return writeAll(calls, fd, gathered);
}

std::string exposureWarning(const std::string& path) {
    return "every local user can read " + path + ", which holds the ZNO password";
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
                                  bool holdsPassword, FileCalls& calls) {
    return ReplaceFileAtomically(path, std::span(&bytes, 1), holdsPassword, calls);
}

WriteResult ReplaceFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                  bool holdsPassword, FileCalls& calls) {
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

    struct stat st {};
    const bool exists = ::lstat(file.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            return failureFor(EISDIR, folder, file);
        if (S_ISLNK(st.st_mode)) // planted after the links were followed
            return failure("Someone else changed " + file + " during the save; nothing was saved.");
        if (!S_ISREG(st.st_mode))
            return failure(file + " is not a regular file.");
    } else if (errno != ENOENT) {
        return failureFor(errno, folder, file);
    }

    // The temporary file comes first: it is the user's 0600 file (the password is kept in clear
    // in it), and its owner is what this file system shows as the user's.
    const std::string prefix = tempPrefix(file);
    std::string temp; // empty while the file has no name
    int fd = calls.openUnnamed(folder);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        temp = folder + "/" + prefix + "XXXXXX~";
        fd = calls.makeTemp(temp, 1);
        if (fd < 0)
            temp.clear();
    }
    if (fd < 0)
        return failureFor(errno, folder, file);
    // Tells the leftover sweep of a save beside this one that this file is still in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    int held = -1; // keeps the inode alive, and so its number unique, until it is checked
    const auto drop = [&] {
        if (fd >= 0)
            calls.close(fd);
        if (held >= 0)
            ::close(held);
        if (!temp.empty())
            ::unlink(temp.c_str());
    };
    const auto abandon = [&](int error) {
        drop();
        return failureFor(error, folder, file);
    };
    const auto refuse = [&](std::string reason) {
        drop();
        return failure(std::move(reason));
    };
    struct stat fresh {};
    if (::fstat(fd, &fresh) != 0)
        return abandon(errno);
    OwnOwner own(folder, fresh.st_uid);

    const uid_t self = ::geteuid();
    mode_t mode = S_IRUSR | S_IWUSR;
    std::optional<std::pair<uid_t, gid_t>> owner;
    if (exists) {
        const bool ours = own.isOurs(st.st_uid);
        // The rename would be refused; say why, as the folder itself is writable.
        if ((folderInfo.st_mode & S_ISVTX) && !ours && !own.isOurs(folderInfo.st_uid) && self != 0)
            return refuse("The file " + file + " belongs to " + ownerName(st.st_uid) +
                          ", and the folder " + folder + " lets only a file's owner replace it.");
        // The replacement only needs the folder to be writable; a file made read-only stays
        // unchanged, as it would for a write in place. Its mode says so where the file system
        // (sshfs) lets every check pass and refuses only the write itself.
        if (calls.checkWritable(file) != 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM)
                return refuse("You have no permission to change the file " + file + ".");
            return abandon(error);
        }
        if (!(st.st_mode & S_IWUSR))
            return refuse("You have no permission to change the file " + file + ".");
        // Another account's mode would let that account read what we write; a file with a
        // second name may be one that someone linked there to learn what we write.
        if ((ours || self == 0) && st.st_nlink == 1) {
            mode = st.st_mode & 07777;
            if (holdsPassword)
                mode &= ~mode_t(S_IRWXO);
            owner.emplace(st.st_uid, st.st_gid);
        }
    }

    removeLeftovers(folder, prefix, own);

    if (const int error = writePieces(calls, fd, pieces); error != 0)
        return abandon(error);
    if (owner && (owner->first != fresh.st_uid || owner->second != fresh.st_gid)) {
        // Keep the file its owner's and its group's when root saves it; a user who may not give
        // the file back to its group still gets a file of their own with the same mode.
        [[maybe_unused]] const int ignored = ::fchown(fd, owner->first, owner->second);
    }
    if (calls.fsync(fd) != 0)
        return abandon(errno);
    // Named only now, so that a crash before leaves nothing behind.
    for (int attempt = 0; temp.empty(); ++attempt) {
        std::string name = randomTempName(folder, prefix);
        if (calls.linkUnnamed(fd, name) == 0)
            temp = std::move(name);
        else if (errno != EEXIST || attempt == 100)
            return abandon(errno);
    }
    // The final mode as late as it can be set on the file itself: just before the rename, after
    // the ownership change (which would clear set-id bits) and after the contents are on disk.
    // A save killed before this leaves a 0600 file; the folder's flush after the rename makes
    // the mode durable with the name.
    if (calls.fchmod(fd, mode) != 0)
        return abandon(errno);
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        return abandon(errno);
    held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return abandon(errno);
    const int closed = calls.close(fd);
    fd = -1;
    if (closed != 0)
        return abandon(errno);
    if (calls.rename(temp, file) != 0) {
        const int error = errno;
        struct stat stillThere {};
        if (error == ENOENT && ::stat(folder.c_str(), &stillThere) == 0 &&
            ::lstat(temp.c_str(), &stillThere) != 0) {
            // Someone removed it; the folder is there. Whatever now has its name is not ours.
            const std::string gone = std::exchange(temp, std::string());
            return refuse("The temporary file " + gone + " was removed before it replaced " + file +
                          "; nothing was saved.");
        }
        return abandon(error);
    }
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
    WriteResult result = WriteResult::Success();
    // FAT, exFAT and NTFS without permissions show every file with one fixed mode.
    if (holdsPassword && (written.st_mode & S_IROTH) && !(mode & S_IROTH))
        result.warning = exposureWarning(file);
    return result;
}

Result<std::string> SavedFileOf(const std::string& path) {
    if (path.empty())
        return Result<std::string>::Failure("No file name was given.");
    auto resolved = resolveLinks(path);
    if (auto* refused = std::get_if<WriteResult>(&resolved))
        return Result<std::string>::Failure(std::move(refused->reason));
    return Result<std::string>::Success(std::move(std::get<std::string>(resolved)));
}

std::string WriterLockFileOf(const std::string& file) {
    return folderOf(file) + "/" + tempPrefix(file) + "lock~";
}

void RemoveSaveLeftovers(const std::string& path) {
    if (path.empty())
        return;
    auto resolved = resolveLinks(path);
    if (std::holds_alternative<WriteResult>(resolved))
        return;
    const std::string& file = std::get<std::string>(resolved);
    if (nameOf(file).empty())
        return;
    OwnOwner own(folderOf(file));
    removeLeftovers(folderOf(file), tempPrefix(file), own);
}

std::string PasswordExposureWarning(const std::string& path) {
    struct stat st {};
    struct statfs fs {};
    if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IROTH) ||
        ::statfs(path.c_str(), &fs) != 0)
        return {};
    // The file systems whose modes a save may be unable to set: FAT, exFAT and NTFS in the
    // kernel, and FUSE, which serves exFAT and NTFS too. Elsewhere the next save makes the file
    // private.
    constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kNtfs = 0x5346544e, kNtfs3 = 0x7366746e,
                   kFuse = 0x65735546;
    const long type = static_cast<long>(fs.f_type);
    if (type != kMsdos && type != kExfat && type != kNtfs && type != kNtfs3 && type != kFuse)
        return {};
    return exposureWarning(path);
}
