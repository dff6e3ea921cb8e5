#pragma once
// Starting programs, finding other programs' windows, ending the event loop: each behind one
// seam with a real implementation and a test double. Standard library only, so that a tool
// without a display can start programs the same way.

#include "config/Result.h"
#include "platform/GameLock.h"
#include "platform/WinePrefix.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// An argument that a Windows program would read as another file than the one it names here.
struct RefusedArgument {
    std::size_t index = 0; // into the arguments
    WindowsPathProblem problem;
    bool operator==(const RefusedArgument&) const = default;
};

// The shell's result codes, those of the Win32 shell's "open": a program started when the code
// is above kShellLastFailure, and each code at or below it names why not.
enum ShellResult : std::uintptr_t {
    kShellFileNotFound = 2,      // SE_ERR_FNF
    kShellPathNotFound = 3,      // SE_ERR_PNF: the directory is missing
    kShellAccessDenied = 5,      // SE_ERR_ACCESSDENIED
    kShellOutOfMemory = 8,       // SE_ERR_OOM
    kShellBadFormat = 11,        // ERROR_BAD_FORMAT: not a program this system can run
    kShellSharingViolation = 26, // SE_ERR_SHARE: a game already runs with the configuration
                                 // file (it holds the file's game lock)
    kShellNoAssociation = 31,    // SE_ERR_NOASSOC: nothing to run it with
    kShellLastFailure = 32,
    kShellStarted = 42, // what our shell gives for a start; any code above 32 means one
};

// What stops a start of a program, beyond the result code, where the shell can tell.
enum class StartObstacle {
    None,
    NoWine32,  // a 32-bit Windows program, and the Wine here runs only 64-bit ones: kShellBadFormat
    NoWine,    // a Windows program, and no wine on PATH: kShellNoAssociation
    EmptyFile, // an empty file, no program of any kind: kShellNoAssociation
    NotAProgram, // neither a Windows program (no "MZ") nor executable: kShellNoAssociation
    // A 32-bit Windows program, and the Wine prefix was made without Wine's 32-bit part (its
    // syswow64 folder holds no kernel32.dll), which Wine never adds later: kShellBadFormat
    NoPrefix32,
    // The Wine prefix, or the game's folder or Main.exe, belongs to another account (root may
    // own the game's folder and Main.exe): kShellAccessDenied
    ForeignPrefix,
    ForeignGameFolder,
};

// What ShellExecuteEx does beyond the shell's "open".
struct ShellExecuteOptions {
    // The configuration file whose game lock (platform/GameLock.h) the started program takes and
    // holds for as long as it runs; empty: none. While another process holds it nothing starts,
    // and the result is kShellSharingViolation.
    std::string gameLockFor;
    std::string gameLockGivenAs; // the file as the user gave it, which the lock records; empty:
                                 // gameLockFor
    bool nullInput = false;      // /dev/null as its standard input, else ours
    int output = -1; // its standard output and error (then /dev/null its input); -1: ours
};

struct ShellExecuteResult {
    std::uintptr_t code = 0; // a ShellResult code
    pid_t processId = 0;     // of the started program, when `code` says it started
};

// Starts `file` with the "open" verb, in a session of its own and not waited for, and returns a
// ShellResult code. Arguments are passed as they are, one element each; no shell ever parses
// them.
class ShellService {
public:
    virtual ~ShellService() = default;
    // Asked after a start failed, to tell the user what to do about it; None when the code says
    // all there is.
    virtual StartObstacle FindStartObstacle(const std::string& file) {
        (void)file;
        return StartObstacle::None;
    }
    // Nothing starts with an argument that FindRefusedArgument refuses: that gives
    // kShellAccessDenied.
    virtual ShellExecuteResult ShellExecuteEx(const std::string& file,
                                              const std::vector<std::string>& arguments,
                                              const ShellExecuteOptions& options) = 0;
    // The game already running with the configuration file `configPath`, started by either tool
    // under any name of the file: the process holding its game lock; null when none runs. Or why
    // the lock cannot be looked at (its folder is not the user's alone).
    virtual Result<std::optional<GameLockHolder>>
    FindRunningGame(const std::string& configPath) = 0;
    // Asked before starting, to tell the user why: the first argument that `file`, run as a
    // Windows program, would read as another file; null when `file` runs directly (or is not
    // there at all) or when every argument reaches it as meant.
    virtual std::optional<RefusedArgument>
    FindRefusedArgument(const std::string& file, const std::vector<std::string>& arguments) = 0;
};

// True when a top-level window with exactly this title exists.
class WindowLookupService {
public:
    virtual ~WindowLookupService() = default;
    virtual bool FindWindowByTitle(const std::string& title) = 0;
};

// Asks the event loop to end with `exitCode`; several requests act as one.
class QuitService {
public:
    virtual ~QuitService() = default;
    virtual void PostQuitMessage(int exitCode) = 0;
};
