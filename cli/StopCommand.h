#pragma once
// stop FILE: ends the game that runs with FILE, whichever tool started it, as run --foreground
// stops its own.

#include "cli/CliOutput.h"

#include <string>

struct GameLockPlace;
class ProcessGroupService;

struct StopOptions {
    std::string file;
    int stopTimeoutSeconds = 10; // from the Ctrl+C request to SIGTERM
};

// Finds the game by FILE's lock (under any name of the file) and stops the process group the
// lock records: SIGINT (Ctrl+C under Wine), SIGTERM after the stop timeout, SIGKILL
// kKillGraceSeconds later; waits until none of the group runs and removes the free lock file.
// One line per step on standard error. Status 0, also when no game runs with FILE (said so);
// 75 when the game still runs: its group after the wait after SIGKILL, or the game itself
// outside the group; 73 when the locks cannot be looked at.
int RunStop(const StopOptions& options, const CliStreams& streams, const GameLockPlace& place,
            ProcessGroupService& groups);
// With the locks of this process's real uid and the real signals.
int RunStop(const StopOptions& options, const CliStreams& streams);
std::string StopHelp();
