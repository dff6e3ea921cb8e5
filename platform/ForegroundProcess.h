#pragma once
// Programs started as our own child and waited for: a supervised server, and short queries such
// as a program's version. Standard library and POSIX only.

#include "platform/PosixShell.h"

#include <chrono>
#include <cstddef>
#include <string>

struct ForegroundResult {
    int startError = 0; // the errno of a start that failed (fork or exec); then nothing ran
    int exitStatus = 0; // its exit status, or 128 + the number of the signal that ended it
};

// What RunCaptured keeps of a program's output at most.
inline constexpr std::size_t kCapturedOutputLimit = 64 * 1024;

struct CapturedRun {
    int startError = 0;
    bool timedOut = false; // it was killed when the time ran out
    int exitStatus = 0;
    std::string output; // standard output and standard error, as they came, cut after
                        // kCapturedOutputLimit bytes
};

class ForegroundProcessService {
public:
    virtual ~ForegroundProcessService() = default;

    // Starts the program as our child in a process group of its own, passes SIGINT, SIGTERM and
    // SIGHUP that reach us on to that group (those we were told to ignore stay ignored), and
    // waits for it. No shell ever sees the arguments.
    virtual ForegroundResult RunForeground(const ProgramStart& start) = 0;

    // Runs the program with no input and collects its output. `timeout` bounds the whole run:
    // when it is up, the program and its group are killed, whatever it did with its output.
    virtual CapturedRun RunCaptured(const ProgramStart& start,
                                    std::chrono::milliseconds timeout) = 0;
};

class PosixForegroundProcess final : public ForegroundProcessService {
public:
    ForegroundResult RunForeground(const ProgramStart& start) override;
    CapturedRun RunCaptured(const ProgramStart& start, std::chrono::milliseconds timeout) override;
};
