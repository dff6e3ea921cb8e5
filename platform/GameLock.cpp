/*
 * Turns the path of a configuration file into the name of a lock file, opens that file for a
 * game's process to lock, and finds out which processes hold such locks. The name comes from
 * GameLockNameOf and the folder from GameLockDirectories; Open, the searches and the removal meet
 * on the path built from the two. Whether a game runs is asked of the kernel, and the text in the
 * lock file only adds details to a pid the kernel named. Taking the folder checks or makes it
 * first, while listing games skips folders that are missing or not private and makes none.
 */
#include "platform/GameLock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

std::string errorText(int error) {
    return std::strerror(error);
}

// Others who could enter the folder could plant a lock that blocks every start, or a link.
Result<> checkPrivateDirectory(const std::string& path, uid_t uid) {
    struct stat info {};
    // lstat rather than stat: a symbolic link is seen as a link and so fails the directory test
    // below, even when it leads to a good folder.
    if (::lstat(path.c_str(), &info) != 0)
        return Result<>::Failure("cannot look at " + path + ": " + errorText(errno));
    // What to do about it, too: nothing but a start makes the folder again.
    if (!S_ISDIR(info.st_mode))
        return Result<>::Failure(path + " is not a directory (remove it; the next start makes " +
                                 "the folder)");
    if (info.st_uid != uid)
        return Result<>::Failure(path + " belongs to another user (remove it; the next start " +
                                 "makes the folder)");
    // The mask covers the group's and others' bits: 0750 leaves 050 and is refused, 0700 leaves 0
    // and passes.
    if ((info.st_mode & 077) != 0)
        return Result<>::Failure(path + " is open to other users (it must be mode 0700: chmod " +
                                 "700 " + path + ")");
    return Result<>::Success();
}

// A folder that is already there is no error, but it gets the same check as a new one, since mkdir
// says nothing about its type, owner or mode.
Result<> makePrivateDirectory(const std::string& path, uid_t uid) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Result<>::Failure("cannot create " + path + ": " + errorText(errno));
    return checkPrivateDirectory(path, uid);
}

// Drops the reason, for callers that just pass over a folder; a missing one gives false as well.
bool isPrivateDirectory(const std::string& path, uid_t uid) {
    return checkPrivateDirectory(path, uid).ok;
}

// The folders from the home down to the lock folder, the missing ones made (mode 0700). Another
// account that could rename or replace one of them could put a folder of its own in place of
// the lock folder: each must be the user's (or root's) and closed to others' writes.
Result<> makeStateFolders(const std::string& home, uid_t uid) {
    // From the top down, because mkdir needs the parent. The empty entry is the home itself, which
    // is checked but not made.
    for (const char* below : {"", "/.local", "/.local/state"}) {
        const std::string path = home + below;
        if (*below != '\0' && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return Result<>::Failure("cannot create " + path + ": " + errorText(errno));
        struct stat info {};
        // stat follows links here, unlike the check of the lock folder, so a home reached through
        // a symbolic link is accepted and its target is what gets judged.
        if (::stat(path.c_str(), &info) != 0)
            return Result<>::Failure("cannot create " + path + ": " + errorText(errno));
        if (!S_ISDIR(info.st_mode))
            return Result<>::Failure(path + " is not a directory");
        // The sticky bit excuses a folder that everyone may write to, since it keeps others from
        // renaming or removing entries that are not theirs: 0777 is refused, 01777 passes.
        if ((info.st_uid != uid && info.st_uid != 0) ||
            ((info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0))
            return Result<>::Failure(path + " may be changed by another user, who could put a " +
                                     "folder of their own in place of the locks' folder");
    }
    return Result<>::Success();
}

// The process holding a write lock on the file, asked without taking one.
std::optional<pid_t> lockingProcess(int fd) {
    // Start and length stay 0, and a length of 0 reaches to the end of the file however far it
    // grows, so the question covers the whole file.
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    // F_GETLK overwrites the query with a lock that stands in the way, or sets its type to F_UNLCK
    // when there is none. Locks of the asking process never stand in its own way, so they are not
    // reported. A failed call counts as no holder.
    if (::fcntl(fd, F_GETLK, &query) != 0 || query.l_type == F_UNLCK)
        return std::nullopt;
    return query.l_pid;
}

std::string readNote(int fd) {
    std::string text;
    char buffer[4096];
    // The size is tested before each read, which bounds the text even if the file is huge. A read
    // error ends the loop like the end of the file, and what came before it is kept.
    for (off_t at = 0; text.size() < 64 * 1024;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
    return text;
}

// The holder of the lock file at `path`, with what it recorded; the pid is the kernel's. What
// an earlier holder recorded (the holder has not written its own yet) is not taken for its: it
// is then known by its pid and its process group alone.
std::optional<GameLockHolder> holderAt(const std::string& path) {
    // Closing a descriptor drops the closing process's own fcntl locks on that file, so this must
    // not run in the process that holds the lock. In another process the open and close leave the
    // holder's lock alone.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::optional<GameLockHolder> holder;
    if (const std::optional<pid_t> pid = lockingProcess(fd)) {
        const std::string text = readNote(fd);
        GameLockHolder note = ParseGameLockNote(text);
        // If the kernel names 812 while the text still says "pid 640", the text is from an earlier
        // holder, and its group, time and paths must not be given to 812.
        if (note.pid == *pid) {
            holder = std::move(note);
        } else {
            holder = GameLockHolder{};
            holder->pid = *pid;
            holder->processGroup = ::getpgid(*pid);
            // An earlier build's lock holds the path alone, on its first line.
            if (note.pid == 0 && text.starts_with('/'))
                holder->configPath = text.substr(0, text.find('\n'));
        }
    }
    ::close(fd);
    return holder;
}

// A path or file name on one line: "\\" for a backslash, "\n" for a line break.
std::string escaped(const std::string& text) {
    // The backslash must be escaped too: otherwise a name that really contains a backslash
    // followed by "n" would come back with a line break in it.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            // After a backslash only "n" changes its meaning; other characters, the second
            // backslash of a pair among them, stand for themselves.
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// The whole text must be a number: "4321" gives 4321, while "", "abc" and "12x" give 0, the value
// the holder's fields have when nothing was said.
std::int64_t number(const std::string& text) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' ? value : 0;
}

// 32 hexadecimal digits of the BLAKE2b-128 hash of `text`.
std::string hashOf(const std::string& text) {
    unsigned char hash[16];
    // sodium_init may be called again for each hash: it returns 1 when the library is already set
    // up, and only a negative value is a failure.
    if (sodium_init() < 0)
        std::abort(); // no hash is no lock: nothing could tell two files apart
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    // Two digits for each of the 16 bytes and the closing null: 33 characters.
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

std::string homeOf(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // A user who is not in the database is no error to getpwuid_r: it returns 0 and leaves `found`
    // null, so both are tested. A home that is not an absolute path counts as none.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return {};
    // pw_dir points into `buffer`, so the path is copied into the returned string before the
    // buffer goes.
    return found->pw_dir;
}

} // namespace

GameLockPlace ThisUsersGameLockPlace() {
    const uid_t uid = ::getuid();
    return {uid, "/run/user", homeOf(uid)};
}

// Only names the folders and makes none; the lock folders themselves may be missing or not
// private, which callers must check. The order counts, because GameLockDirectory takes the first.
std::vector<std::string> GameLockDirectories(const GameLockPlace& place) {
    std::vector<std::string> directories;
    const std::string runtime = place.runRoot + "/" + std::to_string(place.uid);
    struct stat info {};
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == place.uid)
        directories.push_back(runtime + "/pyrelok32");
    if (!place.home.empty())
        directories.push_back(place.home + "/.local/state/pyrelok32");
    return directories;
}

Result<std::string> GameLockDirectory(const GameLockPlace& place) {
    const std::vector<std::string> directories = GameLockDirectories(place);
    if (directories.empty())
        return Result<std::string>::Failure("no folder for the locks of running games: uid " +
                                            std::to_string(place.uid) +
                                            " has no /run/user folder and no home directory");
    const std::string& directory = directories.front();
    // True when the runtime folder was not usable and the home's folder came first. The folders
    // above it may then be missing, while "<runRoot>/<uid>" was just seen to exist.
    if (!place.home.empty() && directory.starts_with(place.home + "/")) {
        if (Result<> made = makeStateFolders(place.home, place.uid); !made.ok)
            return Result<std::string>::Failure(std::move(made.reason));
    }
    // A failure is returned and the next folder is not tried in its place, so a start does not
    // quietly take its lock somewhere else.
    if (Result<> made = makePrivateDirectory(directory, place.uid); !made.ok)
        return Result<std::string>::Failure(std::move(made.reason));
    return Result<std::string>::Success(directory);
}

Result<std::string> GameLockDirectory() {
    return GameLockDirectory(ThisUsersGameLockPlace());
}

Result<GameLockName> GameLockNameOf(const std::string& configPath) {
    const auto failure = [&configPath](int error) {
        return Result<GameLockName>::Failure("cannot read " + configPath + ": " + errorText(error));
    };
    // The file after every link; a file that is not there is named in its folder.
    std::string canonical;
    // With a null second argument realpath allocates the result, which has to be freed here.
    if (char* resolved = ::realpath(configPath.c_str(), nullptr)) {
        canonical = resolved;
        std::free(resolved);
    } else {
        // Kept at once, because later calls may change errno.
        const int error = errno;
        const std::size_t slash = configPath.find_last_of('/');
        const std::string name =
            slash == std::string::npos ? configPath : configPath.substr(slash + 1);
        // "a.cfg" gives ".", "/a.cfg" gives "/", and "conf/a.cfg" gives "conf".
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : configPath.substr(0, slash);
        struct stat link {};
        // Only a file that is plainly absent may be named by its folder. When lstat still finds
        // something, it is a link whose target is missing, and naming the link would give a
        // different lock than the target gets once it exists. An empty name, "." and ".." name no
        // file in the folder.
        if (error != ENOENT || name.empty() || name == "." || name == ".." ||
            ::lstat(configPath.c_str(), &link) == 0)
            return failure(error);
        char* resolvedFolder = ::realpath(folder.c_str(), nullptr);
        if (resolvedFolder == nullptr)
            return failure(errno);
        // The root already ends in a slash, so none is added: "/" and "a.cfg" make "/a.cfg",
        // "/srv" and "a.cfg" make "/srv/a.cfg".
        canonical = std::string(resolvedFolder) + (resolvedFolder[1] == '\0' ? "" : "/") + name;
        std::free(resolvedFolder);
    }
    const std::size_t slash = canonical.find_last_of('/');
    const std::string folder = slash == 0 ? "/" : canonical.substr(0, slash);
    const std::string name = canonical.substr(slash + 1);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return failure(errno);
    GameLockName lock;
    lock.configPath = canonical;
    // For a folder with inode 4711 on device 8:1 the name begins "8-1-4711-". Hashing the file's
    // name keeps this part at 32 digits, so even a very long name leaves a lock file name the file
    // system accepts.
    lock.lockFileName = std::to_string(major(info.st_dev)) + "-" +
                        std::to_string(minor(info.st_dev)) + "-" + std::to_string(info.st_ino) +
                        "-" + hashOf(name) + ".lock";
    return Result<GameLockName>::Success(std::move(lock));
}

Result<GameLockFile> GameLockFile::Open(const std::string& configPath, const std::string& givenAs) {
    return Open(configPath, givenAs, ThisUsersGameLockPlace());
}

Result<GameLockFile> GameLockFile::Open(const std::string& configPath, const std::string& givenAs,
                                        const GameLockPlace& place) {
    struct stat config {};
    // A start needs the file itself, whereas GameLockNameOf would also name the lock of a missing
    // one.
    if (::stat(configPath.c_str(), &config) != 0)
        return Result<GameLockFile>::Failure("cannot read " + configPath + ": " + errorText(errno));
    Result<GameLockName> name = GameLockNameOf(configPath);
    if (!name.ok)
        return Result<GameLockFile>::Failure(std::move(name.reason));
    Result<std::string> directory = GameLockDirectory(place);
    if (!directory.ok)
        return Result<GameLockFile>::Failure(std::move(directory.reason));
    GameLockFile lock;
    lock.m_path = directory.value + "/" + name.value.lockFileName;
    // Read and write, since a write lock needs a writable descriptor. There is no O_TRUNC: the
    // file may belong to a running game, and emptying it would erase what that game recorded.
    lock.m_fd =
        ::open(lock.m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (lock.m_fd < 0)
        return Result<GameLockFile>::Failure("cannot open " + lock.m_path + ": " +
                                             errorText(errno));
    // Above the standard descriptors, which a start may replace in the child: closing the
    // descriptor there would drop the lock.
    if (lock.m_fd <= 2) {
        // Gives the lowest free descriptor from 3 upwards, close-on-exec like the first.
        const int moved = ::fcntl(lock.m_fd, F_DUPFD_CLOEXEC, 3);
        ::close(lock.m_fd);
        // Assigned before the test, so that after a failure the destructor sees -1 and does not
        // close the old number again.
        lock.m_fd = moved;
        if (moved < 0)
            return Result<GameLockFile>::Failure("cannot open " + lock.m_path + ": " +
                                                 errorText(errno));
    }
    // The game may hold its lock in the other folder, so Holder needs these paths as well. The
    // folder in use was checked when it was taken; the others are left out unless they are
    // private.
    for (const std::string& folder : GameLockDirectories(place)) {
        if (folder == directory.value || isPrivateDirectory(folder, place.uid))
            lock.m_paths.push_back(folder + "/" + name.value.lockFileName);
    }
    // Escaping keeps each path on one line, so a line break in a file name cannot start a line
    // that would be read as another key.
    lock.m_note = "path " + escaped(name.value.configPath) + "\nfile " +
                  escaped(givenAs.empty() ? configPath : givenAs) + "\n";
    return Result<GameLockFile>::Success(std::move(lock));
}

// The source is left with -1, so the descriptor has one owner and is closed once.
GameLockFile::GameLockFile(GameLockFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)),
      m_note(std::move(other.m_note)), m_paths(std::move(other.m_paths)) {}

GameLockFile& GameLockFile::operator=(GameLockFile&& other) noexcept {
    // Without this test, moving an object onto itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_note = std::move(other.m_note);
        m_paths = std::move(other.m_paths);
    }
    return *this;
}

// A lock taken by the game's process survives this close, because fcntl locks belong to the
// process and not to the descriptor it inherited.
GameLockFile::~GameLockFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<GameLockHolder> GameLockFile::Holder() const {
    // Opens the files by path again instead of asking through m_fd, so a lock file that was
    // removed and made anew since Open is the one looked at.
    for (const std::string& path : m_paths) {
        if (std::optional<GameLockHolder> holder = holderAt(path))
            return holder;
    }
    return std::nullopt;
}

Result<std::optional<GameLockHolder>> FindGameLockHolder(const std::string& configPath) {
    return FindGameLockHolder(configPath, ThisUsersGameLockPlace());
}

Result<std::optional<GameLockHolder>> FindGameLockHolder(const std::string& configPath,
                                                         const GameLockPlace& place) {
    using Found = Result<std::optional<GameLockHolder>>;
    Result<GameLockName> name = GameLockNameOf(configPath);
    if (!name.ok)
        return Found::Failure(std::move(name.reason));
    // Run for its check: a folder that cannot be used is reported as a failure, not mistaken for
    // "no game runs". It also makes the folder when it is missing.
    Result<std::string> directory = GameLockDirectory(place);
    if (!directory.ok)
        return Found::Failure(std::move(directory.reason));
    for (const std::string& folder : GameLockDirectories(place)) {
        // The other folder is only an additional place to look, so when it is missing or not
        // private it is skipped without an error.
        if (folder != directory.value && !isPrivateDirectory(folder, place.uid))
            continue;
        if (std::optional<GameLockHolder> holder = holderAt(folder + "/" + name.value.lockFileName))
            return Found::Success(std::move(holder));
    }
    return Found::Success(std::nullopt);
}

std::vector<GameLockHolder> RunningGames(const GameLockPlace& place) {
    std::vector<GameLockHolder> games;
    for (const std::string& folder : GameLockDirectories(place)) {
        if (!isPrivateDirectory(folder, place.uid))
            continue;
        DIR* entries = ::opendir(folder.c_str());
        if (entries == nullptr)
            continue;
        // The names are gathered first because the loop below removes files from the same folder,
        // which should not happen in the middle of reading it.
        std::vector<std::string> lockFiles;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            // More than 5 characters, so that something stands before the ending; a file called
            // just ".lock" is passed over.
            if (name.size() > 5 && name.ends_with(".lock"))
                lockFiles.push_back(folder + "/" + name);
        }
        ::closedir(entries);
        for (const std::string& path : lockFiles) {
            if (std::optional<GameLockHolder> holder = holderAt(path))
                games.push_back(std::move(*holder));
            else
                RemoveGameLockIfFree(path);
        }
    }
    // Games that recorded no start time have 0 and come first; the pid decides between equal
    // times.
    std::stable_sort(games.begin(), games.end(), [](const auto& a, const auto& b) {
        return a.sinceUnix != b.sinceUnix ? a.sinceUnix < b.sinceUnix : a.pid < b.pid;
    });
    return games;
}

bool RemoveGameLockIfFree(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    // A file that is already gone counts as removed; other failures to open it do not.
    if (fd < 0)
        return errno == ENOENT;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool removed = false;
    // F_SETLK does not wait: if a game holds the lock it fails at once and the file stays. On
    // success the lock is held until the close below, thus also during the unlink.
    if (::fcntl(fd, F_SETLK, &whole) == 0) {
        // Still the file of that name: a start that took it since has a lock on this one.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(lockPath.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            removed = ::unlink(lockPath.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

// Takes the lines in any order, passes over unknown keys, and lets the last of a repeated key win.
// An empty text gives pid 0, which matches no holder the kernel names.
GameLockHolder ParseGameLockNote(const std::string& text) {
    GameLockHolder holder;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // "pid 4321\nsince 17" without a final line break gives pid 4321 and no time, because 17
        // may be only the first digits.
        if (end == std::string::npos)
            break; // a line being written
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // Split at the first blank only, so a value may contain blanks: "path /srv/my game/a.cfg"
        // keeps its whole path.
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        if (key == "pid")
            holder.pid = static_cast<pid_t>(number(value));
        else if (key == "processGroup")
            holder.processGroup = static_cast<pid_t>(number(value));
        else if (key == "since")
            holder.sinceUnix = number(value);
        else if (key == "path")
            holder.configPath = unescaped(value);
        else if (key == "file")
            holder.file = unescaped(value);
    }
    return holder;
}
