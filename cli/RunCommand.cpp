/*
 * Starts the game's server for one configuration file, or shows the command that would start it.
 * The file's path is made canonical first, since the lock, the check and the game's arguments are
 * all based on it. Running games, problems in the file and paths Wine would misread are then
 * refused before anything starts. A single plan is printed by a dry run or supervised in the
 * foreground, while a detached start goes through the shell service with the same executable and
 * arguments. In both kinds of start the game's lock has the last word, because another start can
 * win after the early look.
 */
#include "cli/RunCommand.h"

#include "cli/ConfigFile.h"
#include "cli/LogFile.h"
#include "config/ConfigCheck.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "launcher/LaunchCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/GameLock.h"
#include "platform/PosixShell.h"
#include "platform/WinePrefix.h"
#include "platform/X11WindowLookup.h"
#include "settings/GameDirectory.h"
#include "settings/QtSettingsStore.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file's full path (the game runs in its own working directory, so it gets the full path, as
// from the desktop tool's file dialog), or why it cannot be read.
Result<std::string> readableFullPath(const std::string& file) {
    // Gives the failures below one form, with the name as the user typed it. A missing file has
    // its own text instead.
    const auto unreadable = [&file](const std::string& why) {
        return Result<std::string>::Failure("cannot read " + file + ": " + why);
    };
    // Opening the file is the test itself, so permissions are judged by the system and not worked
    // out from the mode bits.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return Result<std::string>::Failure(MissingFileText(file));
    if (fd < 0)
        return unreadable(std::strerror(errno));
    struct stat info {};
    // A directory can be opened for reading too, so without this test a folder would pass as a
    // configuration file. Asking the descriptor tells about what was opened, whatever the name
    // leads to by now.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        return unreadable("not a regular file");
    std::error_code error;
    // Links and ".." are resolved here, so different names of a file reached through them give one
    // path, and with it one lock. On an error the path is empty and is not used.
    std::string fullPath = fs::canonical(file, error).string();
    if (error)
        return unreadable(error.message());
    return Result<std::string>::Success(std::move(fullPath));
}

// What check refuses in the file the server starts with, one "Key=Value: <message>" line each;
// or why the file cannot be read after all.
Result<std::vector<std::string>> checkProblems(const std::string& path) {
    // The file is read anew by name after the earlier test, so it may have vanished or become
    // unreadable since; both cases are answered again.
    ReadFileResult read = ReadWholeFile(path);
    if (read.status == ReadFileResult::Status::Missing)
        return Result<std::vector<std::string>>::Failure(MissingFileText(path));
    if (read.status == ReadFileResult::Status::Failed)
        return Result<std::vector<std::string>>::Failure(std::move(read.reason));
    // An empty list means the file passes; Failure is kept for a file that could not be read,
    // which the caller reports with another status.
    std::vector<std::string> lines;
    for (const ConfigFinding& problem :
         CheckServerConfig(ProfileFile::fromBytes(std::move(read.bytes))).problems)
        lines.push_back(FindingLine(problem));
    return Result<std::vector<std::string>>::Success(std::move(lines));
}

// A configuration path that the game, through Wine, would read as another file stops the start
// before anything is printed or started: the desktop tool's refusal, on one line.
Result<> acceptedWindowsPath(ShellService& shell, const std::string& executable,
                             const std::vector<std::string>& arguments) {
    // The index in the refusal counts within `arguments`, so the same vector must be used to find
    // the path again. The three line breaks of the text become " ", ": " and " ", which gives
    // "Cannot start the server with <path>: <why> <what to do>".
    const std::optional<RefusedArgument> refused = shell.FindRefusedArgument(executable, arguments);
    if (!refused)
        return Result<>::Success();
    // "Cannot start the server with\n<path>\n<why>\n<what to do>"
    return Result<>::Failure(
        OneLine(FormatPathRefusal(arguments[refused->index], refused->problem), {" ", ": ", " "}));
}

// Status 69, with every place the game was looked for.
int reportNotFound(const CliStreams& streams, const RunOptions& options, const ServerSeams& seams,
                   const std::string& gameDir, const std::string& executable) {
    ReportCliError(streams, kCliNoGame,
                   std::string(kExecutableNotFoundText) + ": " +
                       (gameDir.empty() ? std::string("no game directory is known")
                                        : executable + " (in any letter case)"));
    // With --game-dir given, neither the registration nor the stored value was consulted, so
    // naming them here would mislead.
    if (!options.gameDir.empty()) {
        ReportCliError(streams, kCliNoGame, "the game's directory came from --game-dir");
        return kCliNoGame;
    }
    // Both places are read again for the report, in the order they count: the registration first,
    // then the stored "Exec".
    const std::string registered = ReadRegisteredGamePath(seams.winePrefix);
    ReportCliError(streams, kCliNoGame,
                   "registry key " + RegistrationPlace(seams.winePrefix) + ": " +
                       (registered.empty() ? "not found" : registered));
    // Shown even when a registration exists, with a note that it was not used, so a user who set
    // it learns why it had no effect.
    const std::string exec = StoredExec(seams.store);
    ReportCliError(streams, kCliNoGame,
                   "stored \"Exec\" in " + seams.storeLocation + ": " +
                       (exec.empty() ? "not set" : exec) +
                       (registered.empty() ? "" : " (not used: the registration comes first)"));
    return ReportCliError(streams, kCliNoGame, "give the game's directory with --game-dir DIR");
}

// Turns a launch code into a message. A program that was not found gets the longer report of
// places searched; other codes get one line with the executable. The obstacle adds detail where
// the caller has looked for one, and stays None for a supervised start.
int reportLaunchFailure(const CliStreams& streams, const RunOptions& options,
                        const ServerSeams& seams, const std::string& gameDir,
                        const std::string& executable, std::uintptr_t code,
                        StartObstacle obstacle = StartObstacle::None) {
    if (ClassifyLaunchResult(code) == LaunchOutcome::ExecutableNotFound)
        return reportNotFound(streams, options, seams, gameDir, executable);
    return ReportCliError(streams, kCliNoGame,
                          LaunchFailureText(code, obstacle, seams.winePrefix) + ": " + executable);
}

// Closes the descriptor it was given when it goes.
class UniqueFd {
public:
    // Starts out holding nothing, which is -1. Copying is deleted because two owners would close
    // the same descriptor twice, and the second close could hit an unrelated file opened in
    // between.
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(-1); }
    // Closes what was held and takes over the new descriptor; -1 just lets go. The old one is
    // closed before the new one is stored, so the descriptor already held must not be passed in.
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// The shared form of the refusals for a game that already runs, whether a window or a lock gave it
// away.
int refuseRunning(const CliStreams& streams, const std::string& why) {
    return ReportCliError(streams, kCliBusy, std::string(kAlreadyRunningText) + ": " + why);
}

// The holder can be unknown: the start lost the lock, but by the time it asked who has it there
// was no answer. The refusal then still says why, without naming a process.
int refuseLocked(const CliStreams& streams, const std::optional<GameLockHolder>& holder) {
    return refuseRunning(streams, holder ? DescribeGameLockHolder(*holder)
                                         : std::string("another start took its lock first"));
}

// Where a detached game's output goes: nowhere, the terminal's, or appended to a log of the
// user's alone. -1 for ours, with the descriptor in `opened` otherwise.
Result<int> detachedOutput(const RunOptions& options, UniqueFd& opened) {
    // --attach is tested first, so it wins over a log file. -1 opens nothing and leaves `opened`
    // empty.
    if (options.attach)
        return Result<int>::Success(-1);
    if (!options.logFile.empty()) {
        const Result<int> log = OpenLogForAppend(options.logFile);
        if (!log.ok)
            return log;
        // `opened` owns the descriptor from here on, and the returned number is only a view of it.
        // It is good as long as the caller keeps `opened` alive.
        opened.reset(log.value);
        return log;
    }
    opened.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY));
    // A failed open leaves -1 in `opened`. It must become a failure here, because -1 as a value
    // would mean the terminal's output.
    if (opened.get() < 0)
        return Result<int>::Failure(std::string("cannot write /dev/null: ") + std::strerror(errno));
    return Result<int>::Success(opened.get());
}

// The length of the control character at `at` that a terminal would obey: 1 for a C0 one or
// DEL, 2 for a C1 one (U+0080-U+009F, C2 80 to C2 9F in UTF-8), 0 for none.
std::size_t controlLength(std::string_view text, std::size_t at) {
    // Made unsigned first: where char is signed, bytes from 0x80 up would be negative and pass as
    // smaller than 0x20.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    // At the end of the text the next byte counts as 0, so a lone C2 is no control character and
    // nothing is read past the end.
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    // C2 9B gives 2, while the two bytes of "é", C3 A9, give 0 each and stay as they are.
    return byte == 0xC2 && next >= 0x80 && next <= 0x9F ? 2 : 0;
}

// Stepping one byte at a time is enough: a second byte such as 9B is reported only together with
// the C2 before it, never by itself.
bool holdsControl(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (controlLength(text, at) > 0)
            return true;
    }
    return false;
}

// "SIGTERM"
std::string signalName(int signal) {
    // A signal without an abbreviation gives null, for example a real-time one: 40 becomes "signal
    // 40".
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

// Keeps milliseconds where seconds would lose something: 10000 gives "10 s", 1500 gives "1500 ms".
std::string duration(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0)
        return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

// The command as a shell would take it back, on one line: an argument with anything but
// letters, digits and "_@%+=:,./-" in single quotes, a C0 or C1 control character or DEL as
// \xHH, so that the line is safe for a terminal as it is.
std::string commandLine(const ProgramStart& start) {
    std::string line;
    // The executed path takes the place of argv[0], so the line shows what really runs. The test
    // for an empty argv keeps the iterator from stepping past its end.
    std::vector<std::string> words{start.program};
    words.insert(words.end(), start.argv.begin() + (start.argv.empty() ? 0 : 1), start.argv.end());
    for (const std::string& word : words) {
        // An empty argument is not plain: it must appear as '' or it would vanish from the line.
        const bool plain =
            !word.empty() &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789_@%+=:,./-") == std::string::npos;
        std::string quoted = plain ? "" : "'";
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (const std::size_t length = controlLength(word, i); length > 0) {
                // Room for a backslash, an x, two hex digits and the closing zero.
                char escape[5];
                // The last byte of the sequence carries the character's number: ESC prints as
                // \x1B, and the pair C2 9B as \x9B.
                std::snprintf(escape, sizeof escape, "\\x%02X",
                              static_cast<unsigned char>(word[i + length - 1]));
                quoted += escape;
                // Skips the second byte of a two-byte character; the loop's own step takes the
                // other one.
                i += length - 1;
            } else if (word[i] == '\'') {
                // A single quote cannot stand inside single quotes, so the quoting is closed, an
                // escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
                quoted += "'\\''";
            } else {
                quoted += word[i];
            }
        }
        line += (line.empty() ? "" : " ") + quoted + (plain ? "" : "'");
    }
    return line;
}

// One line for the journal per step of the game's supervision.
std::string eventLine(const ForegroundEvent& event, const ProgramStart& start,
                      std::chrono::milliseconds stopTimeout) {
    using Kind = ForegroundEvent::Kind;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. The empty text after the switch covers a value outside the enum.
    switch (event.kind) {
    case Kind::Started:
        return "started the game, pid " + std::to_string(event.pid) + ": " + commandLine(start);
    case Kind::StopRequested:
        return signalName(event.signal) +
               ": asking the game to stop (SIGINT, which Wine gives it as Ctrl+C); SIGTERM in " +
               duration(stopTimeout) + " if it has not";
    case Kind::LeftBehind:
        return "the game has ended; asking the processes it left in its group to stop (SIGINT)";
    case Kind::Escalated:
    case Kind::Abandoned:
        return GameStopStepLine(event);
    case Kind::PassedOn:
        return signalName(event.signal) + " passed on to the game";
    }
    return {};
}

// A non-zero signal means the game was ended by it. The exit status is printed either way, since
// it is what the command itself ends with.
std::string endLine(const ForegroundResult& result) {
    const std::string game = "the game (pid " + std::to_string(result.pid) + ") ";
    if (result.signal != 0)
        return game + "was ended by " + signalName(result.signal) + ": status " +
               std::to_string(result.exitStatus);
    return game + "exited with status " + std::to_string(result.exitStatus);
}

int runSupervised(const CliStreams& streams, const RunOptions& options, const ServerSeams& seams,
                  const std::string& gameDir, const std::string& executable,
                  const std::string& configPath, const ProgramStart& planned) {
    // The game's process takes the lock and holds it until it ends.
    Result<GameLockFile> lock = GameLockFile::Open(configPath, options.file);
    if (!lock.ok)
        return ReportCliError(streams, kCliCannotWrite, lock.reason);
    // A copy, because the lock is added to it while the plan stays as it was made. The pointer
    // leads to the local `lock`, which outlives the run below.
    ProgramStart start = planned;
    start.gameLock = &lock.value;
    ForegroundStop stop;
    // The user sets how long the game gets after the first request; the grace after that is a
    // constant.
    stop.stopTimeout = std::chrono::seconds(options.stopTimeoutSeconds);
    stop.killGrace = std::chrono::seconds(kKillGraceSeconds);
    // Called while RunForeground is running, so the references to `start` and `stop` are still
    // good. The flush puts each step in the journal as it happens and not when the game ends.
    stop.onEvent = [&](const ForegroundEvent& event) {
        ReportCliLine(streams, 0, eventLine(event, start, stop.stopTimeout));
        streams.err.flush();
    };
    // Returns when the supervision is over, so the code below sees a finished run, a failed start
    // or a lost lock.
    const ForegroundResult result = seams.foreground.RunForeground(start, stop);
    // A lost lock arrives as a start error too, so it is sorted out before the general failure
    // below. It also returns before the removal, since the lock then belongs to the other start.
    if (result.startError == kGameLockHeld)
        return refuseLocked(streams, lock.value.Holder());
    // The game has ended, and its lock with it: the file goes unless another start took it.
    RemoveGameLockIfFree(lock.value.path());
    // Reached after the lock file was dealt with, so a failed start leaves no stale one either.
    // The exec error is turned into a launch code so that both kinds of start share one report.
    if (result.startError != 0)
        return reportLaunchFailure(streams, options, seams, gameDir, executable,
                                   CodeForExecFailure(result.startError));
    // The game's own exit status becomes the command's, so a service manager sees how the game
    // ended.
    return ReportCliLine(streams, result.exitStatus, endLine(result));
}

} // namespace

// Words the two late steps of a stop. Abandoned has no further signal to name; otherwise the text
// gives the wait and the signal sent after it, as in "still run 10 s later: SIGKILL".
std::string GameStopStepLine(const ForegroundEvent& event) {
    if (event.kind == ForegroundEvent::Kind::Abandoned)
        return "the game's processes still run " + duration(event.after) +
               " after SIGKILL; no longer waited for";
    return "the game's processes still run " + duration(event.after) +
           " later: " + signalName(event.signal);
}

// The order of the tests decides which reason a user gets when several hold: an unreadable file
// first, then a running game, then problems in the file, then the path, then the program. The log
// file is opened after all of these, so a start refused by them does not create one.
int RunStartServer(const RunOptions& options, const CliStreams& streams, const ServerSeams& seams) {
    const Result<std::string> fullPath = readableFullPath(options.file);
    if (!fullPath.ok)
        return ReportCliError(streams, kCliNoInput, fullPath.reason);
    const std::string& configPath = fullPath.value;

    // A dry run starts nothing, so a running server does not stop it from showing the command.
    if (!options.dryRun) {
        // Looks for the window before the lock; a game that was started without this lock can
        // still be seen this way.
        if (seams.windows.FindWindowByTitle(kGameWindowTitle))
            return refuseRunning(streams, "a window titled \"" + std::string(kGameWindowTitle) +
                                              "\" is open");
        // An early look that allows a clear refusal before any other work. It does not reserve
        // anything: the lock is taken at the start itself.
        const Result<std::optional<GameLockHolder>> running =
            seams.shell.FindRunningGame(configPath);
        if (!running.ok)
            return ReportCliError(streams, kCliCannotWrite, running.reason);
        if (running.value)
            return refuseLocked(streams, running.value);
    }

    // Runs for a dry run as well, so a command is not shown for a file that the real start would
    // refuse.
    const Result<std::vector<std::string>> problems = checkProblems(configPath);
    if (!problems.ok)
        return ReportCliError(streams, kCliNoInput, problems.reason);
    if (!problems.value.empty()) {
        // Each problem is printed before the closing line, so the user can mend them in one go.
        for (const std::string& line : problems.value)
            ReportCliLine(streams, kCliRefused, line);
        return ReportCliError(streams, kCliRefused,
                              options.file + " does not pass check; nothing was started");
    }

    // Absolute, so that what a dry run shows is what starts, whatever directory the game runs in.
    std::error_code error;
    // Only the text is worked on: from /home/op, "games/../g" becomes /home/op/g. The folder need
    // not exist for this; a missing program is reported later with the places searched.
    const std::string gameDir =
        !options.gameDir.empty() ? fs::absolute(options.gameDir, error).lexically_normal().string()
                                 : LookUpGameDirectory(seams.store, seams.winePrefix);
    // The executable comes from here, and the arguments are built separately as a list, because
    // the path test and the plan need them one by one.
    const LaunchCommand command = MakeLaunchCommand(gameDir, configPath);
    const std::vector<std::string> arguments = LaunchArguments(configPath);
    if (const Result<> accepted =
            acceptedWindowsPath(seams.shell, command.m_strExecutable, arguments);
        !accepted.ok)
        return ReportCliError(streams, kCliRefused, accepted.reason);
    const ProgramStartPlan plan =
        PlanProgramStart(seams.winePrefix, command.m_strExecutable, arguments);
    // A plan without a start carries the code and the obstacle instead, so `plan.start` may be
    // used freely below this point.
    if (!plan.start)
        return reportLaunchFailure(streams, options, seams, gameDir, command.m_strExecutable,
                                   plan.failureCode, plan.obstacle);

    if (options.dryRun) {
        // The file executed, then the arguments after argv[0]; one that holds a control
        // character (from a name the game's directory or the file has) escaped as show escapes
        // it, while every other is exactly the argument.
        const auto print = [&](const std::string& argument) {
            // Escaping an argument that has no need of it could change its text, so the plain ones
            // go out untouched.
            streams.out << (holdsControl(argument) ? VisibleText(argument) : argument) << '\n';
        };
        // The program's path is printed in place of argv[0], which is why the loop starts at 1.
        print(plan.start->program);
        for (std::size_t i = 1; i < plan.start->argv.size(); ++i)
            print(plan.start->argv[i]);
        streams.out.flush();
        return kCliSuccess;
    }

    if (options.foreground)
        return runSupervised(streams, options, seams, gameDir, command.m_strExecutable, configPath,
                             *plan.start);

    // Detached, in a session of its own, as the desktop tool starts it; the game holds the lock.
    UniqueFd opened;
    // `opened` must stay alive until ShellExecuteEx has returned, since the game's output is taken
    // from its descriptor. This process's own copy is closed when the function ends.
    const Result<int> output = detachedOutput(options, opened);
    if (!output.ok)
        return ReportCliError(streams, kCliCannotWrite, output.reason);
    ShellExecuteOptions how;
    // The canonical path picks the lock, so other names of the file meet the same one; the name as
    // typed goes along beside it.
    how.gameLockFor = configPath;
    how.gameLockGivenAs = options.file;
    how.nullInput = true;
    how.output = output.value;
    const ShellExecuteResult started =
        seams.shell.ShellExecuteEx(command.m_strExecutable, arguments, how);
    // Another start took the lock after the early look. The holder is asked for again to name it,
    // and if that fails the refusal is given without a name.
    if (started.code == kShellSharingViolation) {
        const Result<std::optional<GameLockHolder>> winner =
            seams.shell.FindRunningGame(configPath);
        return refuseLocked(streams, winner.ok ? winner.value : std::nullopt);
    }
    // The obstacle is looked up only after a failed start, to explain it.
    if (ClassifyLaunchResult(started.code) != LaunchOutcome::Started)
        return reportLaunchFailure(streams, options, seams, gameDir, command.m_strExecutable,
                                   started.code,
                                   seams.shell.FindStartObstacle(command.m_strExecutable));
    // Nothing but the process id goes to this stream, so a script can take the output as a number.
    streams.out << started.processId << '\n';
    streams.out.flush();
    return kCliSuccess;
}

int RunStartServer(const RunOptions& options, const CliStreams& streams) {
    // Found once and given to both the shell service and the seams, so the start and the lookups
    // work on the same prefix.
    const std::string prefix = WinePrefixDirectory();
    PosixShellService shell(prefix);
    PosixForegroundProcess foreground;
    X11WindowLookupService windows;
    QtSettingsStore store;
    const ServerSeams seams{shell, foreground, windows, store, store.fileName(), prefix};
    return RunStartServer(options, streams, seams);
}

// Shown to users as it stands, so it must follow the code: the order of the places searched, the
// statuses and the lock's rules are all promised here.
std::string RunHelp() {
    return "The game is Main.exe, in any letter case, in the game's directory: --game-dir DIR, "
           "else\n"
           "the one its installer registered in the Wine prefix ($WINEPREFIX, default ~/.wine),\n"
           "else the desktop tool's stored \"Exec\". A Windows program starts through wine on "
           "PATH\n"
           "with -launched, -dedicated and FILE's full path in its Windows form (Z:\\... for a\n"
           "path outside the prefix); any other program starts directly, with the path as it is.\n"
           "Where wine would take Wine's 32-bit loader, which runs a 64-bit program only as a\n"
           "second process behind start.exe, a 64-bit Main.exe starts with the 64-bit loader\n"
           "(/usr/lib/wine/wine64 beside Debian's wine). --dry-run prints that argument vector,\n"
           "one argument a line, the program's absolute path first (one holding a control\n"
           "character escaped as show escapes it), and starts nothing.\n"
           "\n"
           "Nothing starts (status 69) from a Wine prefix of another account, from a game\n"
           "directory or Main.exe of another account than yours or root's, or for a 32-bit game\n"
           "in a prefix made without Wine's 32-bit part (an empty syswow64); the error says what\n"
           "to do.\n"
           "\n"
           "One game per file: a start is refused (status 75) while a window titled \"Varnock 3\n"
           "Demo\" is on the X display ($DISPLAY), and while a game started with FILE runs,\n"
           "whoever started it (run, run --foreground, the desktop tool's Run) and under any name\n"
           "of the file (a symbolic link, a relative path, ..), also after the file was saved. "
           "The\n"
           "game's own process holds the file's lock until it ends, however it ends, in\n"
           "/run/user/<uid>/pyrelok32, or ~/.local/state/pyrelok32 (the home of the user\n"
           "database) where /run/user/<uid> is not there; found by the user id, whatever\n"
           "XDG_RUNTIME_DIR or HOME say. The lock file is named by the file's folder (device and\n"
           "inode) and name, and records the game's pid, process group, start and file, which\n"
           "status and stop read. The refusal names the process that holds it.\n"
           "\n"
           "Without --foreground, run prints the game's process id and returns; the game runs in "
           "a\n"
           "session of its own with /dev/null as its input and its output, unless --attach gives\n"
           "it this terminal's output or --log FILE appends its output to FILE (made with mode\n"
           "0600). The process id printed, as the one --foreground logs, is the game's own, also\n"
           "under Wine, and that of its process group: kill -INT PID gives the game Ctrl+C.";
}

// Kept apart from the help text, so the caller decides where the examples go.
std::string RunExamples() {
    return "Examples:\n"
           "  pyrelok32-cli run ~/servers/ffa.cfg --log ~/servers/ffa.log\n"
           "  pyrelok32-cli run ~/servers/ffa.cfg --dry-run --game-dir ~/games/varnock3\n"
           "  pyrelok32-cli run ~/servers/ffa.cfg --foreground --stop-timeout 30";
}
