#pragma once
// status [FILE...]: the user's running games, started by either tool, as their game locks say.

#include "cli/CliOutput.h"

#include <string>
#include <vector>

struct GameLockPlace;

struct StatusOptions {
    std::vector<std::string> files;
    bool json = false;
};

// The status with FILE operands when a game does not run with one of them (the LSB's "program
// is not running"), and when the locks cannot be looked at ("status unknown").
inline constexpr int kStatusNotRunning = 3;
inline constexpr int kStatusUnknown = 4;

// One line per running game: "<pid>  <since, local time YYYY-MM-DD HH:MM:SS>  <file as it was
// given at the start>", or "No game server runs."; status 0. With FILE operands, the line of
// each FILE's game, or "No game server runs with FILE.", in the order given: status 0 when a
// game runs with every FILE, 3 when not (a FILE that is not there does not run, said on
// standard error). --json: one object on one line, "games" and with FILE operands "files".
int RunStatus(const StatusOptions& options, const CliStreams& streams, const GameLockPlace& place);
// With the locks of this process's real uid.
int RunStatus(const StatusOptions& options, const CliStreams& streams);
std::string StatusHelp();
