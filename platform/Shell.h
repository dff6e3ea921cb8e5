#pragma once
// Starting programs, finding other programs' windows, ending the event loop: each behind one
// seam with a real implementation and a test double. Standard library only, so that a tool
// without a display can start programs the same way.

#include "platform/WinePrefix.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An argument that a Windows program would read as another file than the one it names here.
struct RefusedArgument {
    std::size_t index = 0; // into the arguments
    WindowsPathProblem problem;
    bool operator==(const RefusedArgument&) const = default;
};

// What stops a start of a program, beyond the result code, where the shell can tell.
enum class StartObstacle {
    None,
    NoWine32, // a 32-bit Windows program, and the Wine here runs only 64-bit ones: code 11
};

// Starts `file` with the "open" verb and returns a shell result code: above 32 when the
// program started, else 2 (file not found), 3 (path not found), 5 (access denied), 8 (out of
// memory), 11 (not a runnable program) or 31 (nothing to run it with). Arguments are passed as
// they are, one element each; no shell ever parses them.
class ShellService {
public:
    virtual ~ShellService() = default;
    // Asked after a start failed, to tell the user what to do about it; None when the code says
    // all there is.
    virtual StartObstacle FindStartObstacle(const std::string& file) {
        (void)file;
        return StartObstacle::None;
    }
    // Nothing starts with an argument that FindRefusedArgument refuses: that gives 5.
    virtual std::uintptr_t ShellExecuteOpen(const std::string& file,
                                            const std::vector<std::string>& arguments) = 0;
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
