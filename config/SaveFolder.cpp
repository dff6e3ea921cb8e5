/*
 * Turns the path of a save into a descriptor of the folder it goes in, judging a symbolic link by
 * its owner before following it. OpenSaveFolder splits the path into folder and name, has
 * walkFolder open the folder part, then looks at the name; a link there replaces the path and
 * starts the next round. MakeFoldersOf runs the same walk, making what is missing. The walk's
 * descriptor passes from Fd to SaveFolder, which then closes it. A refused link comes back as a
 * WriteResult, an unreachable folder as a SaveFolder with descriptor -1 and an errno.
 */
#include "config/SaveFolder.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// "a.cfg" gives ".", "/a.cfg" gives "/", and "dir/" gives "dir", for which nameOf gives an empty
// name.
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

// A descriptor that is closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    // The source is left with -1, so the descriptor has one owner and is closed once.
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Together, O_PATH and O_NOFOLLOW open a link itself instead of failing on it, so its owner and
// its target are read from the same held object.
constexpr int kPathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

WriteResult linkRefusal(const std::string& link, uid_t owner) {
    return WriteResult::Failure("Nothing was saved: " + link +
                                " is a symbolic link that belongs to " + OwnerName(owner) +
                                ", not to you or to root.");
}

// Empty parts are dropped: "/a//b/" gives "a" and "b". The leading slash is lost too, so
// walkFolder tests for it separately, both on its folder and on a link's target.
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

std::optional<std::string> readLinkAt(int fd) {
    std::string target(PATH_MAX, '\0');
    // The empty name makes the call read the link that fd itself holds. It writes no terminating
    // NUL, so the returned length sets the size.
    const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
    if (length < 0)
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Whether an account other than the user (and root) may create names in the folder held as
// `folderFd`: its group's or everyone's write bit, or an owner that is not the user's.
bool othersMayWrite(int folderFd) {
    struct stat holder {};
    // A folder that cannot be examined counts as writable by others, the stricter answer.
    if (::fstat(folderFd, &holder) != 0)
        return true;
    UsersOwnerOnFolder own(folderFd);
    // The mode bits come first: where they settle the answer, isOurs is not asked and no trial
    // file is created.
    return (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
           (holder.st_uid != 0 && !own.isOurs(holder.st_uid));
}

// The result of one walk of a folder part: the folder held, or the errno of the name that
// could not be opened, or the refusal of a link.
struct Walked {
    Fd fd;
    int error = 0;
    std::string failedAt; // the folder that could not be made, when making them
    std::optional<WriteResult> refused;
};

// Opens `folder` one name at a time from the root (or the working folder), following a link on
// the way as the kernel would, but only when the link rules let it be followed. With `make`,
// a missing folder is made (mode 0700) in the folder held before it, and the walk goes on into
// it.
Walked walkFolder(const std::string& folder, bool make = false) {
    Walked walked;
    std::string at; // the physical path walked so far, for messages; empty for "/"
    if (!folder.starts_with('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd))
            at = std::strcmp(cwd, "/") == 0 ? "" : cwd;
    }
    Fd here(::open(folder.starts_with('/') ? "/" : ".", kPathFlags | O_DIRECTORY));
    if (here.get() < 0) {
        walked.error = errno;
        return walked;
    }
    // The names still to open. A followed link puts its target's names in front of those left.
    std::deque<std::string> rest = partsOf(folder);
    for (int links = 0; !rest.empty();) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == ".")
            continue;
        // No link is ever left in `at`, so ".." can simply cut its last part: "/a/b" becomes "/a".
        // At the root `at` is empty, rfind's npos is capped to 0, and it stays empty.
        const std::string next =
            part == ".." ? at.substr(0, std::min(at.rfind('/'), at.size())) : at + "/" + part;
        Fd entry(::openat(here.get(), part.c_str(), kPathFlags));
        if (entry.get() < 0 && errno == ENOENT && make && part != "..") {
            // EEXIST means that the name appeared after the failed open; it is then opened and
            // judged like one that was there from the start.
            if (::mkdirat(here.get(), part.c_str(), 0700) != 0 && errno != EEXIST) {
                walked.error = errno;
                walked.failedAt = next;
                return walked;
            }
            // The entry holds -1 here, so reset closes nothing and the errno of a failed openat
            // survives to the check below.
            entry.reset(::openat(here.get(), part.c_str(), kPathFlags));
        }
        struct stat st {};
        if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) {
            walked.error = errno;
            return walked;
        }
        if (S_ISDIR(st.st_mode)) {
            // Closes the folder held before; from here on names are opened in this one.
            here = std::move(entry);
            at = next;
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            walked.error = ENOTDIR;
            return walked;
        }
        // Counts over the whole walk, not per name, which ends links that lead in a circle: 40 are
        // followed, and the next gives ELOOP.
        if (++links > 40) {
            walked.error = ELOOP;
            return walked;
        }
        if (othersMayWrite(here.get()) && !UsersOwnerOnFolder(here.get()).trustsLinkOf(st.st_uid)) {
            walked.refused = linkRefusal(next, st.st_uid);
            return walked;
        }
        const std::optional<std::string> target = readLinkAt(entry.get());
        if (!target) {
            walked.error = errno;
            return walked;
        }
        std::deque<std::string> parts = partsOf(*target);
        // For "/a/l/c" with l leading to "x/y", the rest becomes x, y, c. `here` is still /a, the
        // folder that a relative target starts from.
        rest.insert(rest.begin(), parts.begin(), parts.end());
        if (target->starts_with('/')) {
            here.reset(::open("/", kPathFlags | O_DIRECTORY));
            at.clear();
            if (here.get() < 0) {
                walked.error = errno;
                return walked;
            }
        }
    }
    walked.fd = std::move(here);
    return walked;
}

// The owner this file system gives a file the user creates in the folder held as `folderFd`.
std::optional<uid_t> ownerOfNewFile(int folderFd) {
    // A file without a name vanishes when closed. If this open fails for whatever reason, a named
    // file is tried instead.
    int fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    std::string named;
    if (fd < 0) {
        unsigned char random[6] = {};
        // The result may be ignored: bytes not filled stay 0 and still give a valid name, and
        // O_EXCL makes the open fail if that name is taken.
        [[maybe_unused]] const ssize_t got = ::getrandom(random, sizeof random, GRND_NONBLOCK);
        named = ".pyrelok32-";
        for (const unsigned char byte : random)
            named += "0123456789abcdefghijklmnopqrstuv"[byte % 32];
        named += "~";
        fd = ::openat(folderFd, named.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      S_IRUSR | S_IWUSR);
    }
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!named.empty())
        ::unlinkat(folderFd, named.c_str(), 0);
    return known ? std::optional<uid_t>(st.st_uid) : std::nullopt;
}

} // namespace

// The trial file is created at most once per object, even when it fails. An owner that could not
// be learned is an empty optional, which equals no uid, so the answer is then no.
bool UsersOwnerOnFolder::isOurs(uid_t uid) {
    if (uid == ::geteuid())
        return true;
    if (!m_asked) {
        m_own = ownerOfNewFile(m_folderFd);
        m_asked = true;
    }
    return m_own == uid;
}

std::string OwnerName(uid_t uid) {
    if (const passwd* user = ::getpwuid(uid); user && user->pw_name && *user->pw_name)
        return user->pw_name;
    return "user " + std::to_string(uid);
}

WriteResult SaveFailureFor(int error, const std::string& folder, const std::string& file) {
    switch (error) {
    case ENOENT:
        return WriteResult::Failure("The folder " + folder + " does not exist.");
    case ENOTDIR:
        return WriteResult::Failure(folder + " is not a folder.");
    case EACCES:
    case EPERM:
        return WriteResult::Failure("You have no permission to write in the folder " + folder +
                                    ".");
    case EROFS:
        return WriteResult::Failure("The folder " + folder + " is on a read-only file system.");
    case ENOSPC:
        return WriteResult::Failure("No space left on the device.");
    case EDQUOT:
        return WriteResult::Failure("The disk quota is exceeded.");
    case EISDIR:
        return WriteResult::Failure(file + " is a folder, not a file.");
    case ELOOP:
        return WriteResult::Failure("Too many symbolic links lead to " + file + ".");
    default:
        return WriteResult::Failure("Could not write " + file + ": " + std::strerror(error) + ".");
    }
}

// m_name is read from m_file, since `file` has been moved from by then; this needs m_file to stay
// declared before m_name. The object takes over fd.
SaveFolder::SaveFolder(std::string file, std::string folder, int fd, int error)
    : m_file(std::move(file)), m_folder(std::move(folder)), m_name(nameOf(m_file)), m_fd(fd),
      m_error(error) {}

SaveFolder::SaveFolder(SaveFolder&& other) noexcept
    : m_file(std::move(other.m_file)), m_folder(std::move(other.m_folder)),
      m_name(std::move(other.m_name)), m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error) {
}

SaveFolder& SaveFolder::operator=(SaveFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_file = std::move(other.m_file);
        m_folder = std::move(other.m_folder);
        m_name = std::move(other.m_name);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
    }
    return *this;
}

SaveFolder::~SaveFolder() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::variant<SaveFolder, WriteResult> OpenSaveFolder(const std::string& path) {
    std::string file = path;
    for (int hop = 0; hop < 40; ++hop) {
        const std::string folder = folderOf(file);
        Walked walked = walkFolder(folder);
        if (walked.refused)
            return std::move(*walked.refused);
        // Not a failure yet: the caller gets the errno in the SaveFolder and decides.
        if (walked.fd.get() < 0)
            return SaveFolder(file, folder, -1, walked.error);
        const std::string name = nameOf(file);
        Fd link(name.empty() ? -1 : ::openat(walked.fd.get(), name.c_str(), kPathFlags));
        struct stat st {};
        // A missing name, a plain file and a folder all end the search here, with error 0.
        // release() keeps `walked` from closing the descriptor handed on.
        if (link.get() < 0 || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode))
            return SaveFolder(file, folder, walked.fd.release(), 0);
        if (!UsersOwnerOnFolder(walked.fd.get()).trustsLinkOf(st.st_uid))
            return linkRefusal(file, st.st_uid);
        const std::optional<std::string> target = readLinkAt(link.get());
        if (!target)
            return SaveFailureFor(errno, folder, file);
        // A relative target starts at the link's folder: "cfg/a" leading to "../b/c" becomes
        // "cfg/../b/c", and the next round walks "cfg/../b" under the same link rules.
        file = target->starts_with('/') ? *target : folder + "/" + *target;
    }
    return SaveFailureFor(ELOOP, folderOf(file), file);
}

// Only the folder part is walked, so a link at the file's own name is not followed. A bare name
// gives ".", where there is nothing to make.
WriteResult MakeFoldersOf(const std::string& file) {
    const std::string folder = folderOf(file);
    Walked walked = walkFolder(folder, true);
    if (walked.refused)
        return std::move(*walked.refused);
    if (walked.fd.get() >= 0)
        return WriteResult::Success();
    // failedAt is set only when mkdirat failed; for other errors the message names the whole
    // folder.
    return WriteResult::Failure("Could not create the folder " +
                                (walked.failedAt.empty() ? folder : walked.failedAt) + ": " +
                                std::strerror(walked.error) + ".");
}
