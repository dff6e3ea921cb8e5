#pragma once
// The lock that marks a game server running with a configuration file, whichever tool started
// it: a write lock (fcntl) on a lock file named by the configuration file's device and inode, so
// that every name of the file (a symbolic or a hard link) is one lock, in a folder of the user's
// alone, found by the real uid and never by the environment: /run/user/<uid>/pyrelok32 where the
// login manager made /run/user/<uid>, else /tmp/pyrelok32-<uid>.
//
// The game's own process takes the lock, between fork and exec (ProgramStart::gameLock), and
// keeps its descriptor open: the lock then lives exactly as long as that process. Such a lock
// belongs to one process and is not passed on by fork, so the programs the game starts (Wine's
// wineserver and services among them) inherit the descriptor but not the lock, and a wineserver
// that outlives the game does not keep the file locked. Standard library and POSIX only.

#include "config/Result.h"

#include <cerrno>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The process that holds a configuration file's game lock.
struct GameLockHolder {
    pid_t pid = 0;
    std::string configPath; // the path it was started with; empty when it did not say
    bool operator==(const GameLockHolder&) const = default;
};

// The folders of `uid`'s game locks, the one they are taken in first: "<runRoot>/<uid>/pyrelok32"
// when "<runRoot>/<uid>" is a folder of that user's, then "<tmpRoot>/pyrelok32-<uid>", which is
// looked at too for a game started while the first was not there (from cron before the user
// logged in).
std::vector<std::string> GameLockDirectories(uid_t uid, const std::string& runRoot,
                                             const std::string& tmpRoot);

// The first of GameLockDirectories, made (mode 0700) when missing; or why it cannot be used:
// it is not a folder (a link is not), belongs to another user, or the group or others may enter
// it, who could otherwise plant a lock that blocks every start.
Result<std::string> GameLockDirectory(uid_t uid, const std::string& runRoot,
                                      const std::string& tmpRoot);
// The same for this process's real uid, under /run/user and /tmp.
Result<std::string> GameLockDirectory();

// A configuration file's lock file, open (close-on-exec) but not locked by us: a start hands it
// to the game's process, which takes the lock (ProgramStart::gameLock).
class GameLockFile {
public:
    // Opens, and makes when missing, the lock file of the existing file `configPath` for this
    // process's real uid.
    static Result<GameLockFile> Open(const std::string& configPath);
    // The same with the folders of GameLockDirectories(uid, runRoot, tmpRoot).
    static Result<GameLockFile> Open(const std::string& configPath, uid_t uid,
                                     const std::string& runRoot, const std::string& tmpRoot);

    GameLockFile() = default; // none: no descriptor
    GameLockFile(GameLockFile&& other) noexcept;
    GameLockFile& operator=(GameLockFile&& other) noexcept;
    GameLockFile(const GameLockFile&) = delete;
    GameLockFile& operator=(const GameLockFile&) = delete;
    ~GameLockFile();

    int descriptor() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // What the process that takes the lock writes into the file: the configuration path and a
    // line break.
    const std::string& note() const { return m_note; }

    // The process that holds the lock now, in this file or in the other folder's; null when none
    // does.
    std::optional<GameLockHolder> Holder() const;

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_note;
    std::vector<std::string> m_otherPaths; // the same name in the folders looked at too
};

// The error a start reports (ForegroundResult::startError, StartedChild::error) when another
// process holds the game lock it was to take; nothing was started. No other step of a start
// fails with it.
inline constexpr int kGameLockHeld = EBUSY;

// The game running with `configPath`: the process holding its lock, or null when there is none;
// or why the lock cannot be looked at.
Result<std::optional<GameLockHolder>> FindGameLockHolder(const std::string& configPath);
