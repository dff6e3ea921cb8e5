#include "config/FileIo.h"

#include "config/SaveFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#include <variant>

int FileCalls::checkWritable(int folderFd, const std::string& name) {
    return ::faccessat(folderFd, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW);
}
int FileCalls::openUnnamed(int folderFd) {
    // The name is given through /proc later; without it the file would stay unnamed for good.
    if (::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
}
int FileCalls::createNamed(int folderFd, const std::string& name) {
    return ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    S_IRUSR | S_IWUSR);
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
int FileCalls::linkUnnamed(int fd, int folderFd, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW);
}
int FileCalls::close(int fd) {
    return ::close(fd);
}
int FileCalls::rename(int folderFd, const std::string& from, const std::string& to, bool replace) {
    if (replace)
        return ::renameat(folderFd, from.c_str(), folderFd, to.c_str());
    if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return -1;
    // A file system without it (FUSE): a second name made for the file is refused as well
    // where the name is taken, by the server on sshfs.
    if (::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) == 0) {
        ::unlinkat(folderFd, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    // Nor that (FAT): the name is checked just before instead.
    struct stat taken {};
    if (::fstatat(folderFd, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(folderFd, from.c_str(), folderFd, to.c_str());
}

FileCalls& SystemFileCalls() {
    static FileCalls calls;
    return calls;
}

namespace {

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

WriteResult changedDuringSave(const std::string& file) {
    WriteResult result = failure(file + " was changed by someone else after it was read; nothing "
                                        "was saved.");
    result.changedSinceRead = true;
    return result;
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

std::string randomTempName(const std::string& prefix) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[kTempRandom] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only collisions get likelier; linking never replaces a name that is taken.
        for (unsigned char& byte : random)
            byte = static_cast<unsigned char>(std::rand());
    }
    std::string name = prefix;
    for (const unsigned char byte : random)
        name += kLetters[byte % (sizeof kLetters - 1)];
    return name + "~";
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
void removeLeftovers(int heldFolder, const std::string& prefix, UsersOwnerOnFolder& own) {
    const int folderFd = ::openat(heldFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

// FNV-1a: a change of any byte changes it; no one gains from forging a match.
std::uint64_t hashOf(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

FileVersion versionOf(const struct stat& st) {
    FileVersion version;
    version.exists = true;
    version.device = st.st_dev;
    version.inode = st.st_ino;
    version.size = st.st_size;
    version.modified = st.st_mtim;
    version.changed = st.st_ctim;
    return version;
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Asks the file system itself for the file's size and times, past any cache of the kernel's
// (FUSE keeps them for a while): the read that follows then reaches the file's real end.
void refreshAttributes(int fd) {
    struct statx fresh {};
    [[maybe_unused]] const int ignored =
        ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME, &fresh);
}

// Reads from the start of `fd` until a read returns nothing, into `bytes`; 0, or the errno of
// the read that failed, or EFBIG once more than `limit` bytes came.
int readToEnd(int fd, std::size_t expected, std::size_t limit, std::string& bytes) {
    const std::size_t kLimit = limit + 1;
    std::size_t got = 0;
    bytes.resize(std::min(expected + 1, kLimit));
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() >= kLimit)
                return EFBIG;
            bytes.resize(std::min(bytes.size() * 2, kLimit));
        }
        const ssize_t n =
            ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0) {
            bytes.resize(got);
            return 0;
        }
        got += static_cast<std::size_t>(n);
    }
}

} // namespace

bool FileVersion::same(const FileVersion& other, bool shared) const {
    if (exists != other.exists)
        return false;
    if (!exists)
        return true;
    if (size != other.size || !sameTime(modified, other.modified))
        return false;
    if (shared)
        return hash == other.hash;
    return device == other.device && inode == other.inode && sameTime(changed, other.changed);
}

bool IsSharedFileSystem(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return true;
    constexpr long kFuse = 0x65735546, kNfs = 0x6969, kSmb = 0x517B, kSmb2 = 0xFE534D42,
                   kCifs = static_cast<long>(0xFF534D42), kV9fs = 0x01021997, kCeph = 0x00C36400,
                   kAfs = 0x5346414F;
    const long type = static_cast<long>(fs.f_type);
    return type == kFuse || type == kNfs || type == kSmb || type == kSmb2 || type == kCifs ||
           type == kV9fs || type == kCeph || type == kAfs;
}

ReadFileResult ReadOpenFile(int fd, const std::string& path, long long limit) {
    ReadFileResult result;
    result.status = ReadFileResult::Status::Failed;
    const auto failed = [&](std::string reason) {
        result.bytes.clear();
        result.bytes.shrink_to_fit();
        result.reason = std::move(reason);
        return std::move(result);
    };
    // A file whose size changed while it was read was being written meanwhile: read again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        refreshAttributes(fd);
        struct stat before {};
        if (::fstat(fd, &before) != 0)
            return failed("Could not read " + path + ": " + errorText(errno) + ".");
        if (S_ISDIR(before.st_mode))
            return failed(path + " is a folder, not a file.");
        if (!S_ISREG(before.st_mode))
            return failed(path + " is not a regular file.");
        // No server configuration file comes near this; refusing it keeps a save from
        // replacing what could not be held.
        if (before.st_size > limit)
            return failed(path + " is too large to be a server configuration file.");
        const int error = readToEnd(fd, static_cast<std::size_t>(before.st_size),
                                    static_cast<std::size_t>(limit), result.bytes);
        if (error == EFBIG)
            return failed(path + " is too large to be a server configuration file.");
        if (error != 0)
            return failed("Could not read " + path + ": " + errorText(error) + ".");
        refreshAttributes(fd);
        struct stat after {};
        if (::fstat(fd, &after) != 0)
            return failed("Could not read " + path + ": " + errorText(errno) + ".");
        if (after.st_size == static_cast<off_t>(result.bytes.size()) &&
            after.st_size == before.st_size && sameTime(after.st_mtim, before.st_mtim)) {
            result.status = ReadFileResult::Status::Read;
            result.version = versionOf(after);
            if (IsSharedFileSystem(fd))
                result.version.hash = hashOf(result.bytes);
            return result;
        }
    }
    return failed("Could not read " + path +
                  " whole: it kept changing while it was read, or its file system reports a "
                  "size that its contents do not have.");
}

ReadFileResult ReadWholeFile(const std::string& path) {
    // Non-blocking, so that a FIFO under the name cannot hang the tool.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        ReadFileResult result;
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return result;
        result.status = ReadFileResult::Status::Failed;
        result.reason = "Could not read " + path + ": " + errorText(error) + ".";
        return result;
    }
    ReadFileResult result = ReadOpenFile(fd, path);
    ::close(fd);
    return result;
}

namespace {

// One replacement of a file, in the steps it takes; each step returns the failure that ends
// it, or nothing. Whatever it made is removed when it goes, unless it was renamed into place.
class Replacement {
public:
    Replacement(const SaveFolder& at, bool holdsPassword, FileCalls& calls)
        : m_at(at), m_file(at.file()), m_folder(at.folder()), m_name(at.name()),
          m_prefix(tempPrefix(at.file())), m_holdsPassword(holdsPassword), m_calls(calls) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement() { drop(); }

    // What stands under the name: nothing, or a regular file; never a link planted since the
    // walk, a folder or a device.
    std::optional<WriteResult> checkTarget() {
        if (m_at.fd() < 0)
            return SaveFailureFor(m_at.error(), m_folder, m_file);
        if (m_name.empty())
            return failure(m_file + " is a folder, not a file.");
        if (::fstat(m_at.fd(), &m_folderInfo) != 0)
            return SaveFailureFor(errno, m_folder, m_file);
        m_exists = ::fstatat(m_at.fd(), m_name.c_str(), &m_target, AT_SYMLINK_NOFOLLOW) == 0;
        if (!m_exists)
            return errno == ENOENT ? std::nullopt
                                   : std::optional(SaveFailureFor(errno, m_folder, m_file));
        if (S_ISDIR(m_target.st_mode))
            return SaveFailureFor(EISDIR, m_folder, m_file);
        if (S_ISLNK(m_target.st_mode)) // planted after the links were followed
            return failure("Someone else changed " + m_file +
                           " during the save; nothing was saved.");
        if (!S_ISREG(m_target.st_mode))
            return failure(m_file + " is not a regular file.");
        return std::nullopt;
    }

    // The temporary file: the user's 0600 file (the password is kept in clear in it), without
    // a name where the file system has such files. Its owner is what this file system shows
    // as the user's.
    std::optional<WriteResult> createTemporary() {
        m_fd = m_calls.openUnnamed(m_at.fd());
        if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            for (int attempt = 0; m_fd < 0; ++attempt) {
                std::string name = randomTempName(m_prefix);
                m_fd = m_calls.createNamed(m_at.fd(), name);
                if (m_fd >= 0)
                    m_temp = std::move(name);
                else if (errno != EEXIST || attempt == 100)
                    break;
            }
        }
        if (m_fd < 0)
            return SaveFailureFor(errno, m_folder, m_file);
        // Tells the leftover sweep of a save beside this one that this file is still in use.
        ::flock(m_fd, LOCK_EX | LOCK_NB);
        if (::fstat(m_fd, &m_fresh) != 0)
            return SaveFailureFor(errno, m_folder, m_file);
        m_own.emplace(m_at.fd(), m_fresh.st_uid);
        return std::nullopt;
    }

    // Whether this save may replace the file, and the owner and mode the new one gets.
    std::optional<WriteResult> judgeTarget() {
        if (!m_exists)
            return std::nullopt;
        const uid_t self = ::geteuid();
        const bool ours = m_own->isOurs(m_target.st_uid);
        // The rename would be refused; say why, as the folder itself is writable.
        if ((m_folderInfo.st_mode & S_ISVTX) && !ours && !m_own->isOurs(m_folderInfo.st_uid) &&
            self != 0)
            return failure("The file " + m_file + " belongs to " + OwnerName(m_target.st_uid) +
                           ", and the folder " + m_folder +
                           " lets only a file's owner replace it.");
        // The replacement only needs the folder to be writable; a file made read-only stays
        // unchanged, as it would for a write in place. Its mode says so where the file system
        // (sshfs) lets every check pass and refuses only the write itself.
        if (m_calls.checkWritable(m_at.fd(), m_name) != 0) {
            const int error = errno;
            if (error == EACCES || error == EPERM)
                return failure("You have no permission to change the file " + m_file + ".");
            return SaveFailureFor(error, m_folder, m_file);
        }
        if (!(m_target.st_mode & S_IWUSR))
            return failure("You have no permission to change the file " + m_file + ".");
        // Another account's mode would let that account read what we write; a file with a
        // second name may be one that someone linked there to learn what we write.
        if ((ours || self == 0) && m_target.st_nlink == 1) {
            m_mode = m_target.st_mode & 07777;
            if (m_holdsPassword)
                m_mode &= ~mode_t(S_IRWXO);
            m_owner.emplace(m_target.st_uid, m_target.st_gid);
        }
        return std::nullopt;
    }

    void removeOldLeftovers() { removeLeftovers(m_at.fd(), m_prefix, *m_own); }

    // The contents on disk, and the file named (only now, so that a crash before leaves
    // nothing behind).
    std::optional<WriteResult> writeAndFlush(std::span<const std::string_view> pieces) {
        if (const int error = writePieces(m_calls, m_fd, pieces); error != 0)
            return SaveFailureFor(error, m_folder, m_file);
        if (IsSharedFileSystem(m_at.fd())) {
            m_hash = hashOf({});
            for (const std::string_view piece : pieces)
                m_hash = hashOf(piece, *m_hash);
        }
        if (m_calls.fsync(m_fd) != 0)
            return SaveFailureFor(errno, m_folder, m_file);
        for (int attempt = 0; m_temp.empty(); ++attempt) {
            std::string name = randomTempName(m_prefix);
            if (m_calls.linkUnnamed(m_fd, m_at.fd(), name) == 0)
                m_temp = std::move(name);
            else if (errno != EEXIST || attempt == 100)
                return SaveFailureFor(errno, m_folder, m_file);
        }
        return std::nullopt;
    }

    // The old file's owner and group where this account may give them, then the final mode as
    // late as it can be set on the file itself: after the ownership change (which would clear
    // set-id bits) and after the contents are on disk. A save killed before this leaves a
    // 0600 file; the folder's flush after the rename makes the mode durable with the name.
    std::optional<WriteResult> setOwnerAndMode() {
        if (m_owner && (m_owner->first != m_fresh.st_uid || m_owner->second != m_fresh.st_gid)) {
            // A user who may not give the file back to its group still gets a file of their
            // own with the same mode.
            [[maybe_unused]] const int ignored = ::fchown(m_fd, m_owner->first, m_owner->second);
        }
        if (m_calls.fchmod(m_fd, m_mode) != 0) {
            const int error = errno;
            // A file system that keeps modes of its own (FAT or exFAT without uid=, some FUSE
            // ones) may refuse any change: the save goes on, and says what it could not do.
            if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP)
                return SaveFailureFor(error, m_folder, m_file);
            m_modeRefused = true;
        }
        if (::fstat(m_fd, &m_written) != 0)
            return SaveFailureFor(errno, m_folder, m_file);
        m_held = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (m_held < 0)
            return SaveFailureFor(errno, m_folder, m_file);
        const int closed = m_calls.close(std::exchange(m_fd, -1));
        if (closed != 0)
            return SaveFailureFor(errno, m_folder, m_file);
        return std::nullopt;
    }

    // Whether the file under the name is still the version the caller read.
    bool stillAsRead(const FileVersion& since) const {
        struct stat now {};
        if (::fstatat(m_at.fd(), m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT && !since.exists;
        if (!S_ISREG(now.st_mode) || !since.exists)
            return false;
        if (!IsSharedFileSystem(m_at.fd()))
            return since.same(versionOf(now), false);
        const int fd =
            ::openat(m_at.fd(), m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const ReadFileResult read = ReadOpenFile(fd, m_file);
        ::close(fd);
        return read.status == ReadFileResult::Status::Read && since.same(read.version, true);
    }

    // The new file under the name, and a check that the name holds it: whoever may write in
    // the folder could have put something else under the temporary name before the rename,
    // or under the name since.
    std::optional<WriteResult> renameAndVerify(const FileVersion* since) {
        if (since && !stillAsRead(*since))
            return changedDuringSave(m_file);
        const bool replace = !since || since->exists;
        if (m_calls.rename(m_at.fd(), m_temp, m_name, replace) != 0) {
            const int error = errno;
            struct stat stillThere {};
            if (error == EEXIST && !replace)
                return changedDuringSave(m_file);
            if (error == ENOENT &&
                ::fstatat(m_at.fd(), m_temp.c_str(), &stillThere, AT_SYMLINK_NOFOLLOW) != 0) {
                // Someone removed it. Whatever now has its name is not ours.
                return failure(
                    "The temporary file " + m_folder + "/" + std::exchange(m_temp, std::string()) +
                    " was removed before it replaced " + m_file + "; nothing was saved.");
            }
            return SaveFailureFor(error, m_folder, m_file);
        }
        m_temp.clear();
        struct stat now {};
        if (::fstatat(m_at.fd(), m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            ((now.st_dev != m_written.st_dev || now.st_ino != m_written.st_ino) &&
             !holdsWhatWasWritten()))
            return failure("Someone else changed " + m_file +
                           " during the save: it does not hold what was saved.");
        return std::nullopt;
    }

    // Where inode numbers follow names rather than files (FUSE gives a file a new one for a
    // name it gets by a link), whether the name holds the bytes written.
    bool holdsWhatWasWritten() const {
        if (!m_hash)
            return false;
        const int fd =
            ::openat(m_at.fd(), m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const ReadFileResult read = ReadOpenFile(fd, m_file);
        ::close(fd);
        return read.status == ReadFileResult::Status::Read &&
               read.version.size == m_written.st_size && read.version.hash == *m_hash;
    }

    // The new file already stands under the name; flushing the folder only makes the rename
    // durable, and a crash before it leaves the old file or the new one, whole either way.
    WriteResult flushFolder() {
        const int folderFd = ::openat(m_at.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            m_calls.fsync(folderFd);
            ::close(folderFd);
        }
        WriteResult result = WriteResult::Success();
        // FAT, exFAT and NTFS without permissions show every file with one fixed mode.
        if (m_holdsPassword && (m_written.st_mode & S_IROTH) && !(m_mode & S_IROTH))
            result.warning = exposureWarning(m_file);
        else if (m_modeRefused && (m_written.st_mode & 07777) != m_mode) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(m_mode));
            result.warning = "the file system of " + m_file + " does not let it be given mode " +
                             mode + ", and keeps modes of its own";
        }
        return result;
    }

private:
    void drop() {
        if (m_fd >= 0)
            m_calls.close(std::exchange(m_fd, -1));
        if (m_held >= 0)
            ::close(std::exchange(m_held, -1));
        if (!m_temp.empty())
            ::unlinkat(m_at.fd(), std::exchange(m_temp, std::string()).c_str(), 0);
    }

    const SaveFolder& m_at;
    const std::string& m_file;
    const std::string& m_folder;
    const std::string& m_name;
    const std::string m_prefix;
    const bool m_holdsPassword;
    FileCalls& m_calls;

    struct stat m_folderInfo {};
    struct stat m_target {};
    bool m_exists = false;
    int m_fd = -1;
    int m_held = -1;    // keeps the inode alive, and so its number unique, until it is checked
    std::string m_temp; // its name in the folder; empty while the file has none
    struct stat m_fresh {};
    struct stat m_written {};
    std::optional<UsersOwnerOnFolder> m_own;
    mode_t m_mode = S_IRUSR | S_IWUSR;
    bool m_modeRefused = false;
    std::optional<std::pair<uid_t, gid_t>> m_owner;
    std::optional<std::uint64_t> m_hash; // of what was written, on a shared file system
};

} // namespace

WriteResult ReplaceFileAtomically(const SaveFolder& folder,
                                  std::span<const std::string_view> pieces, bool holdsPassword,
                                  const FileVersion* since, FileCalls& calls) {
    Replacement replacement(folder, holdsPassword, calls);
    if (auto failed = replacement.checkTarget())
        return std::move(*failed);
    if (auto failed = replacement.createTemporary())
        return std::move(*failed);
    if (auto failed = replacement.judgeTarget())
        return std::move(*failed);
    replacement.removeOldLeftovers();
    if (auto failed = replacement.writeAndFlush(pieces))
        return std::move(*failed);
    if (auto failed = replacement.setOwnerAndMode())
        return std::move(*failed);
    if (auto failed = replacement.renameAndVerify(since))
        return std::move(*failed);
    return replacement.flushFolder();
}

WriteResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                  bool holdsPassword, FileCalls& calls) {
    return ReplaceFileAtomically(path, std::span(&bytes, 1), holdsPassword, calls);
}

WriteResult ReplaceFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                  bool holdsPassword, FileCalls& calls) {
    if (path.empty())
        return failure("No file name was given.");
    auto opened = OpenSaveFolder(path);
    if (auto* refused = std::get_if<WriteResult>(&opened))
        return std::move(*refused);
    return ReplaceFileAtomically(std::get<SaveFolder>(opened), pieces, holdsPassword, nullptr,
                                 calls);
}

Result<std::string> SavedFileOf(const std::string& path) {
    if (path.empty())
        return Result<std::string>::Failure("No file name was given.");
    auto opened = OpenSaveFolder(path);
    if (auto* refused = std::get_if<WriteResult>(&opened))
        return Result<std::string>::Failure(std::move(refused->reason));
    return Result<std::string>::Success(std::get<SaveFolder>(opened).file());
}

std::string SharedLockFileName(const std::string& file) {
    return tempPrefix(file) + "lock~";
}

void RemoveSaveLeftovers(const SaveFolder& folder) {
    if (folder.fd() < 0 || folder.name().empty())
        return;
    UsersOwnerOnFolder own(folder.fd());
    removeLeftovers(folder.fd(), tempPrefix(folder.file()), own);
}

void RemoveSaveLeftovers(const std::string& path) {
    if (path.empty())
        return;
    auto opened = OpenSaveFolder(path);
    if (const auto* folder = std::get_if<SaveFolder>(&opened))
        RemoveSaveLeftovers(*folder);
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
