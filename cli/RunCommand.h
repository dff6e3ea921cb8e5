#pragma once
// run FILE: starts the game's dedicated server with the file, as the desktop tool's Run does.

#include "cli/CliOutput.h"
#include "cli/ServerSeams.h"

#include <string>

struct RunOptions {
    std::string file;
    bool foreground = false;
    bool dryRun = false;
    std::string gameDir;         // empty: looked up as the desktop tool does
    int stopTimeoutSeconds = 10; // foreground: from the Ctrl+C request to SIGTERM
    // Where a detached game's output goes: /dev/null, unless `attach` (ours) or `logFile`
    // (appended; made with mode 0600). Its input is /dev/null.
    bool attach = false;
    std::string logFile;
};

// Foreground: how long the game's processes have between SIGTERM and SIGKILL, and again before
// they are no longer waited for.
inline constexpr int kKillGraceSeconds = 5;

// Refused while the game's window is open or a game started with the file (by either tool, under
// any of its names) runs, and when the file does not pass check or would reach the game as
// another file. The game's process holds the file's game lock for as long as it runs. Detached:
// prints the game's process id once it has started, in a session of its own. Foreground: waits
// for the game and what it started in its process group, stops them on SIGTERM or SIGINT
// (Ctrl+C first, SIGTERM after the stop timeout, SIGKILL after the grace), logs its start, each
// step of a stop and its end on standard error, and gives its exit status (128 + N when signal N
// ended it).
int RunStartServer(const RunOptions& options, const CliStreams& streams, const ServerSeams& seams);
// The line of a stop's later step (ForegroundEvent::Escalated or Abandoned), as run
// --foreground and stop tell it: "the game's processes still run 10 s later: SIGTERM".
struct ForegroundEvent;
std::string GameStopStepLine(const ForegroundEvent& event);

// For run's help: how the game is found and started, the refusals with the lock that marks a
// running game, where a detached game's output goes; and examples.
std::string RunHelp();
std::string RunExamples();

// With the real seams: the detached and foreground starts, the X window lookup when a display
// is there, the desktop tool's settings store and the Wine prefix of $WINEPREFIX.
int RunStartServer(const RunOptions& options, const CliStreams& streams);
