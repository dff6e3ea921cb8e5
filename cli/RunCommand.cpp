#include "cli/RunCommand.h"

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
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file's full path (the game runs in its own working directory, so it gets the full path, as
// from the desktop tool's file dialog), or why it cannot be read.
Result<std::string> readableFullPath(const std::string& file) {
    const auto unreadable = [&file](const std::string& why) {
        return Result<std::string>::Failure("cannot read " + file + ": " + why);
    };
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unreadable(std::strerror(errno));
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        return unreadable("not a regular file");
    std::error_code error;
    std::string fullPath = fs::canonical(file, error).string();
    if (error)
        return unreadable(error.message());
    return Result<std::string>::Success(std::move(fullPath));
}

// What check refuses in the file the server starts with, one "Key=Value: <message>" line each;
// or why the file cannot be read after all.
Result<std::vector<std::string>> checkProblems(const std::string& path) {
    ReadFileResult read = ReadWholeFile(path);
    if (read.status == ReadFileResult::Status::Missing)
        return Result<std::vector<std::string>>::Failure("cannot read " + path + ": " +
                                                         std::strerror(ENOENT));
    if (read.status == ReadFileResult::Status::Failed)
        return Result<std::vector<std::string>>::Failure(std::move(read.reason));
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
    const std::optional<RefusedArgument> refused = shell.FindRefusedArgument(executable, arguments);
    if (!refused)
        return Result<>::Success();
    std::string text = FormatPathRefusal(arguments[refused->index], refused->problem);
    // "Cannot start the server with\n<path>\n<why>\n<what to do>"
    std::string line;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (lineNumber > 0)
            line += lineNumber == 1 ? " " : lineNumber == 2 ? ": " : " ";
        line += text.substr(at, end - at);
        ++lineNumber;
        at = end + 1;
    }
    return Result<>::Failure(std::move(line));
}

// Status 69, with every place the game was looked for.
int reportNotFound(const CliStreams& streams, const RunOptions& options, const ServerSeams& seams,
                   const std::string& gameDir, const std::string& executable) {
    ReportCliError(streams, kCliNoGame,
                   std::string(kExecutableNotFoundText) + ": " +
                       (gameDir.empty() ? std::string("no game directory is known")
                                        : executable + " (in any letter case)"));
    if (!options.gameDir.empty()) {
        ReportCliError(streams, kCliNoGame, "the game's directory came from --game-dir");
        return kCliNoGame;
    }
    const std::string registered = ReadRegisteredGamePath(seams.winePrefix);
    ReportCliError(streams, kCliNoGame,
                   "registry key " + RegistrationPlace(seams.winePrefix) + ": " +
                       (registered.empty() ? "not found" : registered));
    const std::string exec = StoredExec(seams.store);
    ReportCliError(streams, kCliNoGame,
                   "stored \"Exec\" in " + seams.storeLocation + ": " +
                       (exec.empty() ? "not set" : exec) +
                       (registered.empty() ? "" : " (not used: the registration comes first)"));
    return ReportCliError(streams, kCliNoGame, "give the game's directory with --game-dir DIR");
}

int reportLaunchFailure(const CliStreams& streams, const RunOptions& options,
                        const ServerSeams& seams, const std::string& gameDir,
                        const std::string& executable, std::uintptr_t code,
                        StartObstacle obstacle = StartObstacle::None) {
    if (ClassifyLaunchResult(code) == LaunchOutcome::ExecutableNotFound)
        return reportNotFound(streams, options, seams, gameDir, executable);
    return ReportCliError(streams, kCliNoGame,
                          LaunchFailureText(code, obstacle) + ": " + executable);
}

// Closes the descriptor it was given when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(-1); }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

int refuseRunning(const CliStreams& streams, const std::string& why) {
    return ReportCliError(streams, kCliBusy, std::string(kAlreadyRunningText) + ": " + why);
}

int refuseLocked(const CliStreams& streams, const std::optional<GameLockHolder>& holder) {
    return refuseRunning(streams, holder ? DescribeGameLockHolder(*holder)
                                         : std::string("another start took its lock first"));
}

// Where a detached game's output goes: nowhere, the terminal's, or appended to a log of the
// user's alone. -1 for ours, with the descriptor in `opened` otherwise.
Result<int> detachedOutput(const RunOptions& options, UniqueFd& opened) {
    if (options.attach)
        return Result<int>::Success(-1);
    const std::string file = options.logFile.empty() ? "/dev/null" : options.logFile;
    opened.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600));
    if (opened.get() < 0)
        return Result<int>::Failure("cannot write " + file + ": " + std::strerror(errno));
    return Result<int>::Success(opened.get());
}

// "SIGTERM"
std::string signalName(int signal) {
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

std::string duration(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0)
        return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

// The command as a shell would take it back, on one line: an argument with anything but
// letters, digits and "_@%+=:,./-" in single quotes, a control character as \xHH.
std::string commandLine(const ProgramStart& start) {
    std::string line;
    std::vector<std::string> words{start.program};
    words.insert(words.end(), start.argv.begin() + (start.argv.empty() ? 0 : 1), start.argv.end());
    for (const std::string& word : words) {
        const bool plain =
            !word.empty() &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                   "0123456789_@%+=:,./-") == std::string::npos;
        std::string quoted = plain ? "" : "'";
        for (const char c : word) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\'')
                quoted += "'\\''";
            else if (byte < 0x20 || byte == 0x7F) {
                char escape[5];
                std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                quoted += escape;
            } else
                quoted += c;
        }
        line += (line.empty() ? "" : " ") + quoted + (plain ? "" : "'");
    }
    return line;
}

// One line for the journal per step of the game's supervision.
std::string eventLine(const ForegroundEvent& event, const ProgramStart& start,
                      std::chrono::milliseconds stopTimeout) {
    using Kind = ForegroundEvent::Kind;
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
    ProgramStart start = planned;
    start.gameLock = &lock.value;
    ForegroundStop stop;
    stop.stopTimeout = std::chrono::seconds(options.stopTimeoutSeconds);
    stop.killGrace = std::chrono::seconds(kKillGraceSeconds);
    stop.onEvent = [&](const ForegroundEvent& event) {
        ReportCliError(streams, 0, eventLine(event, start, stop.stopTimeout));
        streams.err.flush();
    };
    const ForegroundResult result = seams.foreground.RunForeground(start, stop);
    if (result.startError == kGameLockHeld)
        return refuseLocked(streams, lock.value.Holder());
    // The game has ended, and its lock with it: the file goes unless another start took it.
    RemoveGameLockIfFree(lock.value.path());
    if (result.startError != 0)
        return reportLaunchFailure(streams, options, seams, gameDir, executable,
                                   CodeForExecFailure(result.startError));
    return ReportCliError(streams, result.exitStatus, endLine(result));
}

} // namespace

std::string GameStopStepLine(const ForegroundEvent& event) {
    if (event.kind == ForegroundEvent::Kind::Abandoned)
        return "the game's processes still run " + duration(event.after) +
               " after SIGKILL; no longer waited for";
    return "the game's processes still run " + duration(event.after) +
           " later: " + signalName(event.signal);
}

int RunRun(const RunOptions& options, const CliStreams& streams, const ServerSeams& seams) {
    const Result<std::string> fullPath = readableFullPath(options.file);
    if (!fullPath.ok)
        return ReportCliError(streams, kCliNoInput, fullPath.reason);
    const std::string& configPath = fullPath.value;

    // A dry run starts nothing, so a running server does not stop it from showing the command.
    if (!options.dryRun) {
        if (seams.windows.FindWindowByTitle(kGameWindowTitle))
            return refuseRunning(streams, "a window titled \"" + std::string(kGameWindowTitle) +
                                              "\" is open");
        const Result<std::optional<GameLockHolder>> running =
            seams.shell.FindRunningGame(configPath);
        if (!running.ok)
            return ReportCliError(streams, kCliCannotWrite, running.reason);
        if (running.value)
            return refuseLocked(streams, running.value);
    }

    const Result<std::vector<std::string>> problems = checkProblems(configPath);
    if (!problems.ok)
        return ReportCliError(streams, kCliNoInput, problems.reason);
    if (!problems.value.empty()) {
        for (const std::string& line : problems.value)
            ReportCliError(streams, kCliRefused, line);
        return ReportCliError(streams, kCliRefused,
                              options.file + " does not pass check; nothing was started");
    }

    // Absolute, so that what a dry run shows is what starts, whatever directory the game runs in.
    std::error_code error;
    const std::string gameDir =
        !options.gameDir.empty() ? fs::absolute(options.gameDir, error).lexically_normal().string()
                                 : LookUpGameDirectory(seams.store, seams.winePrefix);
    const LaunchCommand command = MakeLaunchCommand(gameDir, configPath);
    const std::vector<std::string> arguments = LaunchArguments(configPath);
    if (const Result<> accepted =
            acceptedWindowsPath(seams.shell, command.m_strExecutable, arguments);
        !accepted.ok)
        return ReportCliError(streams, kCliRefused, accepted.reason);
    const ProgramStartPlan plan =
        PlanProgramStart(seams.winePrefix, command.m_strExecutable, arguments);
    if (!plan.start)
        return reportLaunchFailure(streams, options, seams, gameDir, command.m_strExecutable,
                                   plan.failureCode, plan.obstacle);

    if (options.dryRun) {
        // The file executed, then the arguments after argv[0].
        streams.out << plan.start->program << '\n';
        for (std::size_t i = 1; i < plan.start->argv.size(); ++i)
            streams.out << plan.start->argv[i] << '\n';
        streams.out.flush();
        return kCliSuccess;
    }

    if (options.foreground)
        return runSupervised(streams, options, seams, gameDir, command.m_strExecutable, configPath,
                             *plan.start);

    // Detached, in a session of its own, as the desktop tool starts it; the game holds the lock.
    UniqueFd opened;
    const Result<int> output = detachedOutput(options, opened);
    if (!output.ok)
        return ReportCliError(streams, kCliCannotWrite, output.reason);
    ShellExecuteOptions how;
    how.gameLockFor = configPath;
    how.gameLockGivenAs = options.file;
    how.nullInput = true;
    how.output = output.value;
    const ShellExecuteResult started =
        seams.shell.ShellExecuteEx(command.m_strExecutable, arguments, how);
    if (started.code == kShellSharingViolation) {
        const Result<std::optional<GameLockHolder>> winner =
            seams.shell.FindRunningGame(configPath);
        return refuseLocked(streams, winner.ok ? winner.value : std::nullopt);
    }
    if (ClassifyLaunchResult(started.code) != LaunchOutcome::Started)
        return reportLaunchFailure(streams, options, seams, gameDir, command.m_strExecutable,
                                   started.code,
                                   seams.shell.FindStartObstacle(command.m_strExecutable));
    streams.out << started.processId << '\n';
    streams.out.flush();
    return kCliSuccess;
}

int RunRun(const RunOptions& options, const CliStreams& streams) {
    const std::string prefix = WinePrefixDirectory();
    PosixShellService shell(prefix);
    PosixForegroundProcess foreground;
    X11WindowLookupService windows;
    QtSettingsStore store;
    const ServerSeams seams{shell, foreground, windows, store, store.fileName(), prefix};
    return RunRun(options, streams, seams);
}

std::string RunHelp() {
    return "The game is Main.exe, in any letter case, in the game's directory: --game-dir DIR, "
           "else\n"
           "the one its installer registered in the Wine prefix ($WINEPREFIX, default ~/.wine),\n"
           "else the desktop tool's stored \"Exec\". A Windows program starts through wine on "
           "PATH\n"
           "with -launched, -dedicated and FILE's full path in its Windows form (Z:\\... for a\n"
           "path outside the prefix); any other program starts directly, with the path as it is.\n"
           "--dry-run prints that argument vector, one argument a line, the program's absolute\n"
           "path first, and starts nothing.\n"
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
           "0600).";
}

std::string RunExamples() {
    return "Examples:\n"
           "  pyrelok32-cli run ~/servers/ffa.cfg --log ~/servers/ffa.log\n"
           "  pyrelok32-cli run ~/servers/ffa.cfg --dry-run --game-dir ~/games/varnock3\n"
           "  pyrelok32-cli run ~/servers/ffa.cfg --foreground --stop-timeout 30";
}
