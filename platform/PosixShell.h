#pragma once
// The real program start: no Qt, only the standard library and the Windows-1252 table.

#include "platform/Shell.h"

#include <optional>
#include <string>
#include <vector>

class GameLockFile;

// The file to execute and its whole argument vector, argv[0] included.
struct ProgramStart {
    std::string program;
    std::vector<std::string> argv;
    // When set, the game lock the started program takes before it is executed and holds for as
    // long as it runs (platform/GameLock.h); the start fails with kGameLockHeld, and nothing
    // runs, while another process holds it.
    const GameLockFile* gameLock = nullptr;
    // "NAME=value" entries the program gets beside our environment, each only where ours has no
    // entry of that name.
    std::vector<std::string> environmentDefaults = {};
};

// How a start of `file` would go: what to execute, or the ShellResult code for why nothing can
// be started and what stands in the way.
struct ProgramStartPlan {
    std::optional<ProgramStart> start;
    std::uintptr_t failureCode = 0;
    StartObstacle obstacle = StartObstacle::None;
};

// A Windows program (a file starting with "MZ") goes through `wine` on PATH with its arguments'
// absolute paths in Windows form through the prefix's drives. It is refused when one of them
// would, in Windows form, name another file (FindWindowsFormProblem: kShellAccessDenied), and
// when it is a 32-bit program and that Wine lacks its 32-bit part (FindWine32Support:
// kShellBadFormat, NoWine32), which Wine itself reports only on its error output, ending with
// status 0. Anything else is executed directly and must be executable. A path that is not there
// as written is looked up ignoring letter case, as Windows finds it ("main.exe" for "Main.exe").
// Looks at the files only, starts nothing.
ProgramStartPlan PlanProgramStart(const std::string& winePrefix, const std::string& file,
                                  const std::vector<std::string>& arguments);

// Every part of `path` that is not there as written, looked up ignoring ASCII case (the first
// match in byte order when there are several). Null when a part has no match.
std::optional<std::string> ResolveIgnoringCase(const std::string& path);

// Whether the file starts with "MZ"; null (errno set) when it cannot be read.
std::optional<bool> IsWindowsProgram(const std::string& path);

// The first executable regular file called `name` in the directories of $PATH.
std::optional<std::string> FindProgramOnPath(const std::string& name);

// The ShellResult code for an exec that failed with `error` (an errno value).
std::uintptr_t CodeForExecFailure(int error);

// Starts the planned program detached: in a session of its own, never our child, not waited for.
class PosixShellService final : public ShellService {
public:
    explicit PosixShellService(std::string winePrefix);
    ShellExecuteResult ShellExecuteEx(const std::string& file,
                                      const std::vector<std::string>& arguments,
                                      const ShellExecuteOptions& options) override;
    Result<std::optional<GameLockHolder>> FindRunningGame(const std::string& configPath) override;
    std::optional<RefusedArgument>
    FindRefusedArgument(const std::string& file,
                        const std::vector<std::string>& arguments) override;
    StartObstacle FindStartObstacle(const std::string& file) override;

private:
    std::string m_winePrefix;
};
