#pragma once
// The commands that start the game and tell why it does not: run, doctor.

#include "cli/CliOutput.h"

#include <string>

struct RunOptions {
    std::string file;
    bool foreground = false;
    bool dryRun = false;
    std::string gameDir; // empty: looked up as the desktop tool does
};
int RunRun(const RunOptions& options, const CliStreams& streams);

struct DoctorOptions {
    bool json = false;
};
int RunDoctor(const DoctorOptions& options, const CliStreams& streams);
