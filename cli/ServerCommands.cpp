/*
 * Starts the game's server with a configuration file, and reports what on this machine would let
 * such a start succeed or fail. RunRun goes through its refusals in order: the file, a running
 * game, the file's contents, the path as the game would read it, the start plan. After them it
 * prints the command, waits for the game or leaves it detached. RunDoctor starts no game: it
 * collects findings about the same prerequisites, judges the executable by the same start plan,
 * and prints them as lines or as one JSON object. Both return a status from the kCli constants,
 * except that a foreground run returns the game's own.
 */
#include "cli/ServerCommands.h"

#include "cli/GameLock.h"
#include "config/ConfigCheck.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "launcher/LaunchCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/PosixShell.h"
#include "platform/WinePrefix.h"
#include "platform/X11WindowLookup.h"
#include "settings/GameDirectory.h"
#include "settings/QtSettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSettings>
#include <QString>
#include <cerrno>
#include <cstdlib>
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

constexpr const char* kAlreadyRunning = "Varnock 3 Server Already Running";
constexpr const char* kNotFound = "Unable To Locate Varnock 3 Demo Executable";
// Used here in messages and in doctor's JSON; the lookup itself is done by ReadRegisteredGamePath,
// which gets just the prefix.
constexpr const char* kRegistrationKey =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Varnock 3 "
    "Demo.Exe";
// The doctor message for a timeout spells out "5 s" itself, so the two must change together.
constexpr auto kVersionTimeout = std::chrono::seconds(5);

// What check refuses in the file the server starts with, one "Key=Value: <message>" line each;
// null with `reason` set when the file cannot be read after all.
std::optional<std::vector<std::string>> checkProblems(const std::string& path,
                                                      std::string& reason) {
    ReadFileResult read = ReadWholeFile(path);
    // A missing file gets the system's ENOENT text here, while another failure brings its own
    // reason. Callers tell "cannot read" (null) from "nothing wrong" (an empty list).
    if (read.status != ReadFileResult::Status::Read) {
        reason = read.status == ReadFileResult::Status::Missing
                     ? "cannot read " + path + ": " + std::strerror(ENOENT)
                     : read.reason;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const ConfigFinding& problem :
         CheckServerConfig(ProfileFile::fromBytes(std::move(read.bytes))).problems)
        lines.push_back(FindingLine(problem));
    return lines;
}

// A configuration path that the game, through Wine, would read as another file stops the start
// before anything is printed or started: the desktop tool's refusal, on one line.
std::optional<std::string> refusedWindowsPath(ShellService& shell, const std::string& executable,
                                              const std::vector<std::string>& arguments) {
    const std::optional<RefusedArgument> refused = shell.FindRefusedArgument(executable, arguments);
    if (!refused)
        return std::nullopt;
    // The index counts within the same arguments that were handed to the shell, so it picks out
    // the path to show.
    std::string text = FormatPathRefusal(arguments[refused->index], refused->problem);
    // "Cannot start the server with\n<path>\n<why>\n<what to do>"
    std::string line;
    std::size_t lineNumber = 0;
    // Joins the lines with a blank, then a colon after the path, then blanks: "Cannot
    // start\n/a.ini\nwhy\nfix" becomes "Cannot start /a.ini: why fix". The last piece ends at
    // text.size(), which puts `at` one past it and ends the loop.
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
    return line;
}

// Empty when `path` is a regular file we can read, else why not.
std::string unreadableBecause(const std::string& path) {
    // Opening the file tests the permission to read it directly. The type is then asked of the
    // descriptor, so the answer is about the file that was opened; a folder opens for reading too
    // and is refused by that second test.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? std::string() : "not a regular file";
}

// The shell's result codes, in words for the terminal.
std::string launchFailure(std::uintptr_t code) {
    // A code without a case of its own keeps this text with nothing added.
    std::string text = FormatLaunchError(code);
    switch (code) {
    case 5:
        return text + " (access denied)";
    case 8:
        return text + " (out of memory)";
    case 11:
        return text + " (not a program this system can run)";
    case 31:
        return text + " (nothing to run it with: a Windows program needs wine on PATH, any other "
                      "program must be executable)";
    default:
        return text;
    }
}

std::string storeLocation() {
    // Built just to ask Qt which file belongs to these two names; no value is read through it.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromUtf8(kSettingsRoot), QString::fromUtf8(kProfileName));
    return settings.fileName().toStdString();
}

std::string systemRegOf(const std::string& prefix) {
    return prefix + "/system.reg";
}

// Status 4, with every place the game was looked for.
int reportNotFound(const CliStreams& streams, const RunOptions& options, ServerSeams& seams,
                   const std::string& executable) {
    // Each call reports one line, and the lines go from what was looked for to where, ending with
    // what the user can do.
    ReportCliError(streams, kCliGameNotFound,
                   std::string(kNotFound) + ": " + executable + " (in any letter case)");
    // With --game-dir neither the registration nor the stored "Exec" was consulted, so naming them
    // would mislead.
    if (!options.gameDir.empty()) {
        ReportCliError(streams, kCliGameNotFound, "the game's directory came from --game-dir");
        return kCliGameNotFound;
    }
    // Both places are read again here, because RunRun keeps the chosen directory but not where it
    // came from.
    const std::string registered = ReadRegisteredGamePath(seams.winePrefix);
    ReportCliError(streams, kCliGameNotFound,
                   std::string("registry key \"") + kRegistrationKey + "\" value \"Path\" in " +
                       systemRegOf(seams.winePrefix) + ": " +
                       (registered.empty() ? "not found" : registered));
    const std::string exec = seams.store->GetProfileString("Settings", "Exec");
    ReportCliError(streams, kCliGameNotFound,
                   "stored \"Exec\" in " + storeLocation() + ": " +
                       (exec.empty() ? "not set" : exec) +
                       (registered.empty() ? "" : " (not used: the registration comes first)"));
    return ReportCliError(streams, kCliGameNotFound,
                          "give the game's directory with --game-dir DIR");
}

// Shared by the start plan, the foreground start and the detached start, so that one shell code
// gives the same words and status whichever of them failed. A missing executable gets the long
// report; other codes are a plain refusal.
int reportLaunchFailure(const CliStreams& streams, const RunOptions& options, ServerSeams& seams,
                        const std::string& executable, std::uintptr_t code) {
    if (ClassifyLaunchResult(code) == LaunchOutcome::ExecutableNotFound)
        return reportNotFound(streams, options, seams, executable);
    return ReportCliError(streams, kCliRefused, launchFailure(code) + ": " + executable);
}

// Used for both signs of a running game, the open window and the busy lock.
int refuseRunning(const CliStreams& streams, const std::string& why) {
    return ReportCliError(streams, kCliRefused, std::string(kAlreadyRunning) + ": " + why);
}

} // namespace

// The steps run from cheap and harmless to the start itself, and each returns at its first
// failure, so nothing is started unless all of them passed. A dry run skips the search for a
// running game but none of the other tests, so the command it shows has passed them.
int RunRun(const RunOptions& options, const CliStreams& streams, ServerSeams& seams) {
    // Comes before the path is resolved, because canonical would accept a folder as well.
    if (const std::string why = unreadableBecause(options.file); !why.empty())
        return ReportCliError(streams, kCliFileError, "cannot read " + options.file + ": " + why);
    // The game runs in its own working directory, so it gets the full path, as from the
    // desktop tool's file dialog.
    std::error_code error;
    // Links and ".." are resolved, so "cfg/../a.ini" and a symbolic link to a.ini give one path,
    // and with it one lock. The overload with an error code does not throw; on failure the path is
    // empty, so `error` must be tested before the path is used.
    const std::string configPath = fs::canonical(options.file, error).string();
    if (error)
        return ReportCliError(streams, kCliFileError,
                              "cannot read " + options.file + ": " + error.message());

    // A dry run starts nothing, so a running server does not stop it from showing the command.
    std::optional<GameLock> lock;
    if (!options.dryRun) {
        // The window tells of a running game whatever file it was started with, while the lock
        // below speaks for this file alone. A null `windows` skips the test.
        if (seams.windows != nullptr && seams.windows->FindWindowByTitle(kGameWindowTitle))
            return refuseRunning(streams, "a window titled \"" + std::string(kGameWindowTitle) +
                                              "\" is open");
        // The lock object is declared outside this block so that it lives until the function
        // returns: the file is checked, and a foreground game is waited for, while it exists.
        lock.emplace(GameLock::Acquire(configPath));
        if (lock->state() == GameLock::State::Busy)
            return refuseRunning(streams,
                                 options.file + " is in use by " +
                                     (lock->holder().empty() ? lock->lockPath() : lock->holder()));
        // Without an answer from the lock it is unknown whether a game uses the file, so this
        // stops the start too, but as a file error and not as a refusal.
        if (lock->state() == GameLock::State::Failed)
            return ReportCliError(streams, kCliFileError, lock->problem());
    }

    std::string unreadable;
    // Reads the resolved path, the one the game is given, and not the name the user typed.
    const std::optional<std::vector<std::string>> problems = checkProblems(configPath, unreadable);
    if (!problems)
        return ReportCliError(streams, kCliFileError, unreadable);
    if (!problems->empty()) {
        // All problems are shown in one go, so the user need not repair the file one run at a
        // time.
        for (const std::string& line : *problems)
            ReportCliError(streams, kCliRefused, line);
        return ReportCliError(streams, kCliRefused,
                              options.file + " does not pass check; nothing was started");
    }

    // A directory given by the user wins without a lookup. The result is not tested for being
    // empty here; the start plan judges the executable made from it.
    const std::string gameDir = !options.gameDir.empty()
                                    ? options.gameDir
                                    : LookUpGameDirectory(*seams.store, seams.winePrefix);
    const LaunchCommand command = MakeLaunchCommand(gameDir, configPath);
    const std::vector<std::string> arguments = LaunchArguments(configPath);
    // Stands before the dry run's output as well, so a command with a path the game would misread
    // is never printed.
    if (const std::optional<std::string> refusal =
            refusedWindowsPath(*seams.shell, command.m_strExecutable, arguments))
        return ReportCliError(streams, kCliRefused, *refusal);
    // Holds either the program with its argv or a shell code that says why there is none. The dry
    // run and the foreground start use the plan itself; the detached start takes it as a test and
    // hands the shell the executable and arguments.
    const ProgramStartPlan plan =
        PlanProgramStart(seams.winePrefix, command.m_strExecutable, arguments);
    if (!plan.start)
        return reportLaunchFailure(streams, options, seams, command.m_strExecutable,
                                   plan.failureCode);

    if (options.dryRun) {
        // The file executed, then the arguments after argv[0].
        streams.out << plan.start->program << '\n';
        // Starts at 1 because argv[0] is the program's name again: a program /usr/bin/wine with
        // argv {"wine", "--version"} would print /usr/bin/wine and --version, a line each.
        for (std::size_t i = 1; i < plan.start->argv.size(); ++i)
            streams.out << plan.start->argv[i] << '\n';
        streams.out.flush();
        return kCliSuccess;
    }

    if (options.foreground) {
        const ForegroundResult result = seams.foreground->RunForeground(*plan.start);
        // startError is an errno value, zero once the game has started. It is turned into a shell
        // code so that both kinds of start share one failure report.
        if (result.startError != 0)
            return reportLaunchFailure(streams, options, seams, command.m_strExecutable,
                                       CodeForExecFailure(result.startError));
        return result.exitStatus;
    }

    // Detached, as the desktop tool starts it; the lock only had to be free.
    const std::uintptr_t code = seams.shell->ShellExecuteOpen(command.m_strExecutable, arguments);
    if (ClassifyLaunchResult(code) != LaunchOutcome::Started)
        return reportLaunchFailure(streams, options, seams, command.m_strExecutable, code);
    // Says that the game was started, not how it fares: nothing waits for it here.
    return kCliSuccess;
}

int RunRun(const RunOptions& options, const CliStreams& streams) {
    const std::string prefix = WinePrefixDirectory();
    PosixShellService shell(prefix);
    PosixForegroundProcess foreground;
    X11WindowLookupService windows;
    QtSettingsStore store;
    // The seams hold plain pointers to the locals above, which outlive the call below. The shell
    // and the seams get the same prefix, so the start and the registry lookup agree on it.
    ServerSeams seams{&shell, &foreground, &windows, &store, prefix};
    return RunRun(options, streams, seams);
}

namespace {

// Colours the report but does not decide doctor's status, which RunDoctor works out separately.
enum class Verdict { Ok, Warn, Fail };

// The same words go into the text lines and the JSON, so changing one changes what scripts read.
// The return after the switch is for a value that is no enumerator.
const char* verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Warn:
        return "warn";
    case Verdict::Fail:
        return "FAIL";
    }
    return "";
}

struct Finding {
    // Key and label are not owned; RunDoctor fills them with string literals.
    const char* key;   // in the JSON object
    const char* label; // on the line
    Verdict verdict = Verdict::Ok;
    std::string detail;
    // Must not use the names "verdict" and "detail", which the JSON report inserts later and would
    // overwrite.
    QJsonObject fields;
};

QJsonValue text(const std::string& value) {
    // The bytes are taken as UTF-8, so a path in another encoding does not come through unchanged.
    return QJsonValue(QString::fromStdString(value));
}

// Null lets a reader of the JSON tell "nothing found" from a text.
QJsonValue textOrNull(const std::string& value) {
    return value.empty() ? QJsonValue(QJsonValue::Null) : text(value);
}

std::string firstLine(const std::string& output) {
    // Without a line end, find gives npos and the whole output is kept. "abc \r\nxyz" is cut to
    // "abc \r" and then trimmed to "abc".
    std::string line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

int RunDoctor(const DoctorOptions& options, const CliStreams& streams) {
    const std::string prefix = WinePrefixDirectory();
    PosixForegroundProcess processes;
    QtSettingsStore store;
    // The text report prints the findings in the order they are added.
    std::vector<Finding> findings;

    std::error_code error;
    // With the error code a folder that cannot be looked at counts as missing instead of throwing.
    const bool prefixExists = fs::is_directory(prefix, error);
    findings.push_back({"winePrefix",
                        "Wine prefix",
                        prefixExists ? Verdict::Ok : Verdict::Warn,
                        prefixExists ? prefix : prefix + " does not exist",
                        {{"path", text(prefix)}, {"exists", prefixExists}}});

    // The registration, the stored "Exec" and the choice between them, as the desktop tool
    // makes it.
    const std::string registered = ReadRegisteredGamePath(prefix);
    const std::string exec = store.GetProfileString("Settings", "Exec");
    // The stored value was read already because it is reported in any case; the function hands
    // that same value to the choice.
    const std::string gameDir = ChooseGameDirectory(registered, [&exec] { return exec; });
    const std::string registrationPlace =
        std::string("\"") + kRegistrationKey + "\" value \"Path\" in " + systemRegOf(prefix);
    // Only a warning, as the stored "Exec" can still name the directory.
    findings.push_back({"registration",
                        "registration",
                        registered.empty() ? Verdict::Warn : Verdict::Ok,
                        registered.empty() ? "none (" + registrationPlace + ")"
                                           : registered + " (" + registrationPlace + ")",
                        {{"key", text(kRegistrationKey)},
                         {"file", text(systemRegOf(prefix))},
                         {"directory", textOrNull(registered)}}});
    // Opens a parenthesis that is closed after the optional remark, giving "not set (in FILE)" or
    // "DIR (in FILE; not used: the registration comes first)".
    std::string execDetail = (exec.empty() ? "not set" : exec) + " (in " + storeLocation();
    if (!exec.empty() && !registered.empty())
        execDetail += "; not used: the registration comes first";
    execDetail += ")";
    // An unset "Exec" is a warning just when there is no registration either; otherwise nothing
    // depends on it.
    findings.push_back({"storedExec",
                        "stored Exec",
                        exec.empty() && registered.empty() ? Verdict::Warn : Verdict::Ok,
                        execDetail,
                        {{"value", textOrNull(exec)}, {"file", text(storeLocation())}}});
    // Follows the order of the choice above, registration before "Exec"; null when neither is set.
    const char* source = !registered.empty() ? "registration" : !exec.empty() ? "Exec" : nullptr;
    findings.push_back({"gameDirectory",
                        "game directory",
                        gameDir.empty() ? Verdict::Fail : Verdict::Ok,
                        gameDir.empty()
                            ? "none found"
                            : gameDir + (registered.empty() ? " (from the stored Exec)"
                                                            : " (from the registration)"),
                        {{"path", textOrNull(gameDir)},
                         {"source", source ? text(source) : QJsonValue(QJsonValue::Null)}}});

    // Main.exe and wine, judged by the same start plan that run uses.
    const std::string executable = MakeLaunchCommand(gameDir, "").m_strExecutable;
    std::optional<std::string> found;
    // The exact name is tried first; the search that ignores letter case runs when that fails.
    if (struct stat info{}; ::stat(executable.c_str(), &info) == 0)
        found = executable;
    else
        found = ResolveIgnoringCase(executable);
    bool readable = false;
    bool windowsProgram = false;
    if (found) {
        // No answer means the kind of program could not be told. `readable` then stays false,
        // which keeps "not a Windows program" apart from "unknown".
        if (const std::optional<bool> windows = IsWindowsProgram(*found)) {
            readable = true;
            windowsProgram = *windows;
        }
    }
    // Doctor has no configuration file, so the plan is made with an empty one, and neither check
    // nor the path refusal is part of its verdict.
    const ProgramStartPlan plan = PlanProgramStart(prefix, executable, LaunchArguments(""));
    const bool canStart = plan.start.has_value();
    std::string exeDetail;
    if (!found)
        exeDetail = executable + " not found (in any letter case)";
    else if (canStart)
        exeDetail = *found + (windowsProgram ? " (a Windows program: started through wine)"
                                             : " (not a Windows program: started directly)");
    else
        exeDetail = *found + ": " + launchFailure(plan.failureCode);
    // When nothing was found, "path" holds the path that was looked for and "found" is false.
    QJsonObject exeFields{{"path", text(found.value_or(executable))}, {"found", found.has_value()}};
    exeFields.insert("windowsProgram",
                     readable ? QJsonValue(windowsProgram) : QJsonValue(QJsonValue::Null));
    findings.push_back(
        {"mainExe", "Main.exe", canStart ? Verdict::Ok : Verdict::Fail, exeDetail, exeFields});

    const std::optional<std::string> wine = FindProgramOnPath("wine");
    std::string version;
    std::string versionProblem;
    if (wine) {
        // Tested in this order because a later result means something only if the earlier stage
        // went well: started, answered in time, ended with 0. The limit of 5 s is passed as 5000
        // ms.
        const CapturedRun run = processes.RunCaptured(
            {*wine, {"wine", "--version"}},
            std::chrono::duration_cast<std::chrono::milliseconds>(kVersionTimeout));
        if (run.startError != 0)
            versionProblem = std::string("cannot start it: ") + std::strerror(run.startError);
        else if (run.timedOut)
            versionProblem = "no answer to --version within 5 s";
        else if (run.exitStatus != 0)
            versionProblem = "--version ended with status " + std::to_string(run.exitStatus);
        else
            version = firstLine(run.output);
    }
    // Wine matters unless the game is known to be a program this system runs itself.
    const bool wineNeeded = !readable || windowsProgram;
    Verdict wineVerdict = Verdict::Ok;
    std::string wineDetail;
    if (!wine) {
        wineVerdict = wineNeeded ? Verdict::Fail : Verdict::Warn;
        wineDetail = "not found on PATH";
    } else if (!versionProblem.empty()) {
        // Wine is there but gave no version, which does not prove that it cannot run the game.
        wineVerdict = Verdict::Warn;
        wineDetail = *wine + " (" + versionProblem + ")";
    } else {
        wineDetail = *wine + " (" + version + ")";
    }
    findings.push_back(
        {"wine",
         "wine",
         wineVerdict,
         wineDetail,
         {{"path", textOrNull(wine.value_or(""))}, {"version", textOrNull(version)}}});

    const char* displayEnv = std::getenv("DISPLAY");
    // getenv gives null for an unset variable, which a std::string must not be built from. Unset
    // and empty are treated alike from here on.
    const std::string displayName = displayEnv != nullptr ? displayEnv : "";
    const std::string displayProblem = DisplayProblem();
    std::string displayDetail;
    if (displayProblem.empty())
        displayDetail = displayName + " opens";
    else if (displayName.empty())
        displayDetail = "none (" + displayProblem + "); the game may need one: xvfb-run -a";
    else
        displayDetail =
            displayName + " (" + displayProblem + "); the game may need one: xvfb-run -a";
    // A warning at most, since the start plan does not depend on a display.
    findings.push_back(
        {"display",
         "display",
         displayProblem.empty() ? Verdict::Ok : Verdict::Warn,
         displayDetail,
         {{"name", textOrNull(displayName)}, {"available", displayProblem.empty()}}});

    // Every run takes the lock, so a place for it is needed as much as the game itself.
    std::string lockProblem;
    // lockProblem stays empty when the directory can be used, and otherwise holds the reason that
    // is shown in place of the path.
    const std::string lockDirectory = GameLockDirectory(lockProblem);
    findings.push_back({"lockDirectory",
                        "lock directory",
                        lockProblem.empty() ? Verdict::Ok : Verdict::Fail,
                        lockProblem.empty() ? lockDirectory : lockProblem,
                        {{"path", textOrNull(lockDirectory)}}});
    // The two conditions that decide both "canStart" and the exit status. A warning, for instance
    // about the display, leaves the status at success.
    const bool runCanStart = canStart && lockProblem.empty();

    if (options.json) {
        QJsonObject report;
        // Not const, because the verdict and detail are added to each finding's own fields.
        // QJsonObject sorts its keys, so the order of the findings is lost here, and two findings
        // with one key would leave just the later.
        for (Finding& finding : findings) {
            finding.fields.insert("verdict", verdictWord(finding.verdict));
            finding.fields.insert("detail", text(finding.detail));
            report.insert(finding.key, finding.fields);
        }
        report.insert("canStart", runCanStart);
        streams.out << QJsonDocument(report).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
        for (const Finding& finding : findings) {
            std::string word = verdictWord(finding.verdict);
            // Pads to a column of five: "ok" gets three blanks and "FAIL" one, so the labels line
            // up. A word of five letters or more would lose its gap or its end.
            word.resize(5, ' ');
            streams.out << word << finding.label << ": " << finding.detail << '\n';
        }
    }
    streams.out.flush();
    return runCanStart ? kCliSuccess : kCliRefused;
}
