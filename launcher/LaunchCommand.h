#pragma once
// The Run command's decisions, as plain functions of strings and numbers: what to start, how to
// read the shell's answer, what to tell the user, and where a hand-chosen executable lives.

#include "platform/GameLock.h"
#include "platform/Shell.h"
#include "platform/WinePrefix.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Title of the game's window; while one exists the game is running.
inline constexpr const char* kGameWindowTitle = "Varnock 3 Demo";

// The Run command's texts, for the desktop tool's message boxes and the command line's errors.
inline constexpr const char* kAlreadyRunningText = "Varnock 3 Server Already Running";
inline constexpr const char* kMustSaveText =
    "File Must Be Saved Prior To Starting Dedicated Server!";
inline constexpr const char* kExecutableNotFoundText = "Unable To Locate Varnock 3 Demo Executable";
// The question after the executable was not found: the text above, a line break, this offer.
inline constexpr const char* kLocateOfferText = "Would You Like to Manually locate It?";

struct LaunchCommand {
    std::string m_strExecutable; // game directory + "/Main.exe"
    std::string m_strParameters; // -launched -dedicated "<configuration path>"
};

// Plain concatenation: no trimming, nothing added for an empty directory, a directory that ends
// with "/" gives two in a row.
LaunchCommand MakeLaunchCommand(const std::string& gameDir, const std::string& configPath);

// The arguments the shell stand-in receives: exactly "-launched", "-dedicated" and the path as
// one element. The parameters text above is never parsed again, so nothing in the path can add
// an argument or run a command.
std::vector<std::string> LaunchArguments(const std::string& configPath);

enum class LaunchOutcome {
    Started,            // above kShellLastFailure
    ExecutableNotFound, // kShellFileNotFound or kShellPathNotFound
    LaunchFailed,       // any other value from 0 to kShellLastFailure
};

// Reads the shell's result as an unsigned number; the success test comes first.
LaunchOutcome ClassifyLaunchResult(std::uintptr_t code);

// "Pyrelok32 Encountered Error # " and the code in decimal.
std::string FormatLaunchError(std::uintptr_t code);

// What stops the start, for the error report: a line saying why, then one line for each command
// that removes it where there are such; empty for StartObstacle::None. The commands name the
// Wine prefix `winePrefix` (quoted for the shell), or when it is empty "${WINEPREFIX:-$HOME/.wine}"
// as a shell finds it. ASCII, but for the prefix's name.
std::string FormatStartObstacle(StartObstacle obstacle, const std::string& winePrefix = {});

// The full path without the file name and the one separator before it; empty when the path is
// shorter than that ("/main.exe" gives "").
std::string GameDirFromChosenFile(const std::string& pathName, const std::string& fileName);

// Why the game would read a path as another file, in plain words (the name and the character
// it holds, the dot or blank at its end, the device's name, or the path's length), then on a
// line of its own what to do: rename or move the file. UTF-8, as the path is.
std::string PathProblemText(const WindowsPathProblem& problem);

// The refusal to start the game with such a path: "Cannot start the server with", the path and
// PathProblemText, on lines of their own.
std::string FormatPathRefusal(const std::string& path, const WindowsPathProblem& problem);

// Who runs the game already with the configuration file, for the refusal after the "Already
// Running" text: "process 1234 runs it with /srv/ffa.cfg", or "process 1234 runs it" when its
// start did not say which name of the file it was given.
std::string DescribeGameLockHolder(const GameLockHolder& holder);

// The refusal to start when the lock that marks a running server cannot be looked at: names the
// path and says why, as FormatPathRefusal does. UTF-8, as the path is.
std::string FormatGameLockProblem(const std::string& path, const std::string& problem);
