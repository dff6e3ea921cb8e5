#pragma once
// run FILE: starts the game's dedicated server with the file, as the desktop tool's Run does.

#include "cli/CliOutput.h"
#include "cli/ServerSeams.h"

#include <string>

struct RunOptions {
    std::string file;
    bool foreground = false;
    bool dryRun = false;
    std::string gameDir; // empty: looked up as the desktop tool does
};

// Refused while the game's window is open or another run holds the file, and when the file
// does not pass check or would reach the game as another file. Detached: returns once the game
// has started; foreground: waits for it and gives its exit status.
int RunRun(const RunOptions& options, const CliStreams& streams, const ServerSeams& seams);
// With the real seams: the detached and foreground starts, the X window lookup when a display
// is there, the desktop tool's settings store and the Wine prefix of $WINEPREFIX.
int RunRun(const RunOptions& options, const CliStreams& streams);
