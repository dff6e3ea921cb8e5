/*
 * Stops the game that holds a file's lock. RunStop finds the holder, has the process group service
 * signal its group and wait, then asks the lock again, because the end of the group does not prove
 * the end of the game. Only after both checks does it remove the lock files and report success.
 * Having no game to stop also counts as success, so a repeated stop does no harm.
 */
#include "cli/StopCommand.h"

#include "cli/RunCommand.h"
#include "config/ConfigCheck.h"
#include "platform/ForegroundProcess.h"
#include "platform/GameLock.h"

#include <chrono>
#include <ostream>

int RunStop(const StopOptions& options, const CliStreams& streams, const GameLockPlace& place,
            ProcessGroupService& groups) {
    const std::string shown = VisibleText(options.file);
    const std::string none = "No game server runs with " + shown + ".";
    // A file whose folder is not there cannot have a game.
    const Result<GameLockName> name = GameLockNameOf(options.file);
    if (!name.ok) {
        ReportCliNote(streams, none + " (" + name.reason + ")");
        return kCliSuccess;
    }
    const Result<std::optional<GameLockHolder>> found = FindGameLockHolder(options.file, place);
    if (!found.ok)
        return ReportCliError(streams, kCliCannotWrite, found.reason);
    if (!found.value) {
        ReportCliNote(streams, none);
        return kCliSuccess;
    }
    // Refers into found, so it still describes the game first seen when the lock is looked up
    // again below. If that lock recorded group 0 or 1 for pid 1234, the signals go to group 1234.
    const GameLockHolder& game = *found.value;
    // Never the group of init or of every process: a lock that said so names no game's group.
    const pid_t group = game.processGroup > 1 ? game.processGroup : game.pid;
    const std::string who = "the game (pid " + std::to_string(game.pid) + ", process group " +
                            std::to_string(group) + ")";

    // With a stop timeout of 30, SIGINT goes out at once, SIGTERM after 30 s and SIGKILL 5 s
    // later.
    ForegroundStop stop;
    stop.stopTimeout = std::chrono::seconds(options.stopTimeoutSeconds);
    stop.killGrace = std::chrono::seconds(kKillGraceSeconds);
    // The callback holds references to locals of this function, so it is valid only while
    // StopGroup is running.
    stop.onEvent = [&](const ForegroundEvent& event) {
        if (event.kind == ForegroundEvent::Kind::StopRequested)
            ReportCliNote(streams,
                          "asking " + who +
                              " to stop (SIGINT, which Wine gives it as Ctrl+C); SIGTERM in " +
                              std::to_string(options.stopTimeoutSeconds) + " s if it has not");
        else
            ReportCliNote(streams, GameStopStepLine(event));
        // Flushed at each step so that the user sees it while StopGroup is still waiting, not
        // after the end.
        streams.err.flush();
    };
    const GroupStopEnd end = groups.StopGroup(group, stop);
    // Returning here leaves the lock files alone, since the game still runs.
    if (end == GroupStopEnd::Abandoned)
        return ReportCliError(streams, kCliBusy, who + " still runs; it cannot be stopped");
    // A game that left the group it took the lock in is not stopped by its group's end.
    const Result<std::optional<GameLockHolder>> after = FindGameLockHolder(options.file, place);
    // The pid tells the old game from a new one. If 1234 was stopped and 1300 holds the lock by
    // now, another game was started with the file in the meantime, and this stop still succeeded.
    if (after.ok && after.value && after.value->pid == game.pid)
        return ReportCliError(streams, kCliBusy,
                              "the game (pid " + std::to_string(game.pid) +
                                  ") still runs, outside its process group " +
                                  std::to_string(group) + "; it was not stopped");
    // Goes through every lock directory of the place, using the lock name worked out before the
    // stop. The removal has to be the conditional one, because a newly started game may already
    // hold the lock.
    for (const std::string& folder : GameLockDirectories(place))
        RemoveGameLockIfFree(folder + "/" + name.value.lockFileName);
    ReportCliNote(streams, who + " has ended: " + shown);
    return kCliSuccess;
}

// groups lives on this stack frame and is lent by reference for the length of the call.
int RunStop(const StopOptions& options, const CliStreams& streams) {
    PosixProcessGroups groups;
    return RunStop(options, streams, ThisUsersGameLockPlace(), groups);
}

// The 73, 75 and 5 s are plain text here and do not follow kCliCannotWrite, kCliBusy or
// kKillGraceSeconds when those change.
std::string StopHelp() {
    return "Ends the game that runs with FILE, whichever tool started it (run, run --foreground,\n"
           "a service, the desktop tool's Run) and under any name of the file, found by its lock\n"
           "(see run --help), the way run --foreground stops its own: SIGINT to the game's\n"
           "process group, which Wine gives it as Ctrl+C; still running --stop-timeout seconds\n"
           "later, SIGTERM; 5 s after that SIGKILL. It waits until none of the group runs. The\n"
           "processes the game started in its group get the same; Wine's own wineserver and\n"
           "services, which other servers of the prefix share, get none. One line on standard\n"
           "error tells each step. A game started by systemd is better stopped with systemctl\n"
           "--user stop, which would otherwise start it again.\n"
           "\n"
           "Status: 0 once the game has ended, and when no game runs with FILE (said so); 73 the\n"
           "locks cannot be looked at; 75 it still runs 5 s after SIGKILL, or outside the\n"
           "process group its lock recorded.\n"
           "\n"
           "Examples:\n"
           "  pyrelok32-cli stop ~/servers/ffa.cfg\n"
           "  pyrelok32-cli stop ~/servers/ffa.cfg --stop-timeout 30";
}
