#pragma once
// Runs the real pyrelok32-cli binary as a shell would, without a display.

#include <string>
#include <vector>

struct CliRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

struct CliRunOptions {
    std::string input;                 // standard input (a pipe, never a terminal)
    std::vector<std::string> extraEnv; // "NAME=value", added to (or replacing in) ours
    std::string workingDirectory;      // empty: ours
    // A program, with its arguments, that starts the binary (its path and `arguments` follow
    // them), as /usr/bin/time does; empty: the binary is started itself.
    std::vector<std::string> wrapper;
};

// Starts the binary with `arguments` (argv[1]...), DISPLAY and QT_QPA_PLATFORM removed from the
// environment, and waits for it.
CliRun RunCli(const std::vector<std::string>& arguments, const CliRunOptions& options = {});

// The binary's path, for tests that start it some other way.
const char* CliBinary();
