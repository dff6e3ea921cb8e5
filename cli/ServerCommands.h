#pragma once
// The commands that start the game and tell why it does not: run, doctor.

#include "cli/CliOutput.h"

#include <string>

class ForegroundProcessService;
class SettingsStore;
class ShellService;
class WindowLookupService;

struct RunOptions {
    std::string file;
    bool foreground = false;
    bool dryRun = false;
    std::string gameDir; // empty: looked up as the desktop tool does
};

struct DoctorOptions {
    bool json = false;
};

// What run and doctor reach the machine through.
struct ServerSeams {
    ShellService* shell = nullptr;
    ForegroundProcessService* foreground = nullptr;
    WindowLookupService* windows = nullptr;
    SettingsStore* store = nullptr;
    std::string winePrefix;
};

// With the real seams: the detached and foreground starts, the X window lookup when a display
// is there, the desktop tool's settings store and the Wine prefix of $WINEPREFIX.
int RunRun(const RunOptions& options, const CliStreams& streams);
int RunDoctor(const DoctorOptions& options, const CliStreams& streams);

int RunRun(const RunOptions& options, const CliStreams& streams, ServerSeams& seams);
