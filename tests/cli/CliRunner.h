#pragma once
// Runs the real pyrelok32-cli binary as a shell would, without a display, on a private machine:
// the test process's private home (TempHome) and an empty PATH unless the test names more.

#include "tests/support/PrivateMachine.h"

#include <chrono>
#include <string>
#include <vector>

struct CliRun {
    int status = -1; // the exit status, or 128 + the signal that ended it; -1: it was killed
    std::string out;
    std::string err;
};

struct CliRunOptions {
    std::string input;                 // standard input (a pipe, never a terminal)
    std::vector<std::string> extraEnv; // "NAME=value", added to (or replacing in) the default
    std::string workingDirectory;      // empty: ours
    std::chrono::milliseconds timeout = std::chrono::seconds(60); // then it fails the test
    // A program, with its arguments, that starts the binary (its path and `arguments` follow
    // them), as /usr/bin/time does; empty: the binary is started itself.
    std::vector<std::string> wrapper;
};

// Starts the binary with `arguments` (argv[1]...) and the environment of CliMachine() with
// `extraEnv` over it, and waits for it a bounded time.
CliRun RunCli(const std::vector<std::string>& arguments, const CliRunOptions& options = {});

// The private machine every run starts from: the folders of TempHome(), PATH an empty folder in
// it, no display.
const PrivateMachine& CliMachine();

// The binary's path, for tests that start it some other way.
const char* CliBinary();
