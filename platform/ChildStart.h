#pragma once
// The one way this tool starts a program: fork, set the child up, execute, and learn of an exec
// that failed through a close-on-exec pipe. Standard library and POSIX only.

#include "platform/PosixShell.h"

#include <sys/types.h>

struct ChildSetup {
    // In a session of its own through an intermediate child that exits at once, so that it is
    // never our child, is not waited for and outlives us; there the leader of a process group
    // of its own (its pid is the group's).
    bool detached = false;
    bool ownGroup = false;  // in a process group of its own (set on both sides of the fork)
    bool dieWithUs = false; // sent SIGTERM when we end, so a supervisor that kills only us
                            // does not leave it running unseen
    int output = -1;        // when not -1: its standard output and error, /dev/null its input
    bool nullInput = false; // /dev/null as its standard input, also with `output` -1
};

struct StartedChild {
    pid_t pid = -1; // our child; for a detached start the started program, which is not ours
    int error = 0;  // the errno of the step that failed (pipe, fork, game lock, exec); then
                    // nothing runs; kGameLockHeld when another process holds the game lock
};

// Starts `start` with default signal handling and no signal blocked, whatever this tool had
// set; with `start.gameLock`, the started program takes that lock before it is executed and
// keeps it while it runs. A child whose exec failed is already reaped.
StartedChild StartChild(const ProgramStart& start, const ChildSetup& setup);
