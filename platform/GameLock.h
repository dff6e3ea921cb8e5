#pragma once
// The lock that marks a game server running with a configuration file, whichever tool started
// it: a write lock (fcntl) on a lock file named by what a save of the configuration file keeps,
// its folder (device and inode, after following links) and its name there. Every save replaces
// the file with a new one, so the file's own inode would name another lock after each save;
// the folder and the name stay. A symbolic link to the file, a relative path and ".." reach the
// same lock; another file in the folder, or a file of that name in another folder, never does.
//
// The lock files live in a folder of the user's alone, found by the real uid and the user
// database, never by the environment: /run/user/<uid>/pyrelok32 where the login manager made
// /run/user/<uid> for the user, else <home>/.local/state/pyrelok32 (the home of the user
// database), which no other account can make first.
//
// The game's own process takes the lock, between fork and exec (ProgramStart::gameLock), writes
// what the lock records (its pid and process group, the start time, the path it names and the
// file as it was given) and keeps its descriptor open: the lock then lives exactly as long as
// that process. Such a lock belongs to one process and is not passed on by fork, so the
// programs the game starts (Wine's wineserver and services among them) inherit the descriptor
// but not the lock. A lock file whose game has ended is used again by the next start with that
// file, and removed by whoever sees it free (RemoveGameLockIfFree); a start that finds its lock
// file removed under it takes a new one. Standard library, POSIX and libsodium only.

#include "config/Result.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The process that holds a configuration file's game lock, and what it recorded.
struct GameLockHolder {
    pid_t pid = 0;
    std::string configPath;     // the absolute path the lock names; empty when it did not say
    std::string file;           // the path as it was given at the start; empty when it did not say
    pid_t processGroup = 0;     // its process group when it took the lock, which a stop signals
    std::int64_t sinceUnix = 0; // when it took the lock (seconds since 1970, UTC); 0: not said
    bool operator==(const GameLockHolder&) const = default;
};

// Where a user's game locks are looked for: the login manager's runtime folders ("/run/user")
// and the user's home from the user database.
struct GameLockPlace {
    uid_t uid = 0;
    std::string runRoot;
    std::string home; // empty when the user database knows none
};

// This process's real uid, /run/user and its home in the user database (getpwuid).
GameLockPlace ThisUsersGameLockPlace();

// The folders of the place's game locks, the one they are taken in first:
// "<runRoot>/<uid>/pyrelok32" when "<runRoot>/<uid>" is a folder of that user's, then
// "<home>/.local/state/pyrelok32", which is looked at too for a game started while the first
// was not there (from cron before the user logged in).
std::vector<std::string> GameLockDirectories(const GameLockPlace& place);

// The first of GameLockDirectories, made (mode 0700, and the folders above it below the home
// when missing); or why it cannot be used: it is not a folder (a link is not), belongs to
// another user, or the group or others may enter it, who could otherwise plant a lock that
// blocks every start; or the user has no home to keep it in.
Result<std::string> GameLockDirectory(const GameLockPlace& place);
// The same for this process's real uid.
Result<std::string> GameLockDirectory();

// What names a configuration file's lock: the absolute path of the file (its folder's canonical
// path, after every link, and the name in it), and the lock file's name below a lock folder:
// "<major>-<minor>-<folder inode>-<32 hex digits of the BLAKE2b-128 hash of the name>.lock".
// The file itself need not exist (a game may run with a file removed since); its folder must.
struct GameLockName {
    std::string configPath;
    std::string lockFileName;
};
Result<GameLockName> GameLockNameOf(const std::string& configPath);

// A configuration file's lock file, open (close-on-exec) but not locked by us: a start hands it
// to the game's process, which takes the lock (ProgramStart::gameLock).
class GameLockFile {
public:
    // Opens, and makes when missing, the lock file of the existing file `configPath` for this
    // process's real uid; `givenAs` is the path as the user gave it (empty: `configPath`).
    static Result<GameLockFile> Open(const std::string& configPath,
                                     const std::string& givenAs = {});
    // The same in the place's folders.
    static Result<GameLockFile> Open(const std::string& configPath, const std::string& givenAs,
                                     const GameLockPlace& place);

    GameLockFile() = default; // none: no descriptor
    GameLockFile(GameLockFile&& other) noexcept;
    GameLockFile& operator=(GameLockFile&& other) noexcept;
    GameLockFile(const GameLockFile&) = delete;
    GameLockFile& operator=(const GameLockFile&) = delete;
    ~GameLockFile();

    int descriptor() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // What the process that takes the lock writes after its own pid, process group and time
    // ("pid N\nprocessGroup N\nsince N\n"): the path the lock names and the file as given, a
    // line each.
    const std::string& note() const { return m_note; }

    // The process that holds the lock now, in this folder or in another of the place's; null
    // when none does.
    std::optional<GameLockHolder> Holder() const;

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_note;
    std::vector<std::string> m_paths; // the same name in every folder of the place
};

// The error a start reports (ForegroundResult::startError, StartedChild::error) when another
// process holds the game lock it was to take; nothing was started. No other step of a start
// fails with it.
inline constexpr int kGameLockHeld = EBUSY;

// The game running with `configPath`: the process holding its lock, or null when there is none;
// or why the lock cannot be looked at.
Result<std::optional<GameLockHolder>> FindGameLockHolder(const std::string& configPath);
Result<std::optional<GameLockHolder>> FindGameLockHolder(const std::string& configPath,
                                                         const GameLockPlace& place);

// Every game of the place that runs (holds its lock), in the order of their start; the lock
// files of games that have ended are removed on the way.
std::vector<GameLockHolder> RunningGames(const GameLockPlace& place);

// Removes the lock file at `lockPath` when no process holds its lock: it locks it first, so
// that no game can be holding it while it goes. True when it is gone.
bool RemoveGameLockIfFree(const std::string& lockPath);

// What a lock file records, from the text its holder wrote ("pid N", "processGroup N",
// "since N", "path P", "file F", a line each, P and F with "\\" for a backslash and "\n" for a
// line break); the fields it lacks stay empty.
GameLockHolder ParseGameLockNote(const std::string& text);
