/*
 * Registers a game folder in a Wine prefix and then shows what doctor will find there. Control
 * runs straight down one function: it resolves the folder and its program, finds wine, makes the
 * prefix if it has no system registry file, converts both paths to Windows form, and adds two
 * registry values through wine. It then polls the registry file until it names the folder, because
 * wine's commands return before the file is written. The machine is reached through the seams,
 * which the shorter overload fills with the real services. A failed step returns its own status at
 * once, and what earlier steps did in the prefix stays.
 */
#include "cli/RegisterGameCommand.h"

#include "cli/DoctorCommand.h"
#include "cli/ServerSeams.h"
#include "launcher/LaunchCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/PosixShell.h"
#include "platform/WinePrefix.h"
#include "settings/GameDirectory.h"
#include "settings/QtSettingsStore.h"

#include <cstring>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The step of the wait for system.reg. With the default 90 s limit that is at most 180 sleeps and
// 181 reads, since the file is read once more after the last sleep.
constexpr auto kSavePoll = std::chrono::milliseconds(500);

// Cuts to whole seconds: 90000 ms gives "90 s", and 1500 ms gives "1 s".
std::string seconds(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) +
           " s";
}

// Runs one of wine's commands; empty when it ended with status 0, else what went wrong.
std::string runWine(const RegisterGameSeams& seams, const std::string& wine,
                    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
    // The program's own argv[0] is the plain name, while the path found on PATH is what gets
    // executed.
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string shown = "wine";
    for (const std::string& argument : arguments)
        shown += " " + argument;
    // The result is read in a fixed order: a start error first, then a timeout, then the status.
    // The exit status says something about wine only when the first two did not happen.
    const CapturedRun run = seams.processes.RunCaptured({wine, argv}, timeout);
    if (run.startError != 0)
        return shown + ": cannot start it: " + std::strerror(run.startError);
    if (run.timedOut)
        return shown + ": did not end within " + seconds(timeout);
    if (run.exitStatus != 0) {
        std::string output = run.output;
        // Trailing line ends are cut so that the message does not end in blank lines; output made
        // of line ends alone counts as no output.
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        return shown + ": ended with status " + std::to_string(run.exitStatus) +
               (output.empty() ? "" : ":\n" + output);
    }
    return {};
}

// Compares what the two paths lead to, not their spelling, so a symbolic link or another way
// through the drives still matches. An empty path, or one that cannot be looked up, gives false,
// which the wait below takes as "not registered yet".
bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && fs::equivalent(a, b, error);
}

} // namespace

int RunRegisterGame(const RegisterGameOptions& options, const CliStreams& streams,
                    const RegisterGameSeams& seams) {
    std::error_code error;
    // The canonical form is absolute and free of links, so the registration does not depend on the
    // directory the command was run in. It fails for a missing folder; a plain file passes it and
    // is caught by the next test.
    const fs::path folder = fs::canonical(options.directory, error);
    if (error || !fs::is_directory(folder, error))
        return ReportCliError(streams, kCliNoInput, options.directory + ": no such folder");
    const std::string directory = folder.string();
    const std::optional<std::string> mainExe = ResolveIgnoringCase(directory + "/Main.exe");
    if (!mainExe)
        return ReportCliError(streams, kCliNoInput,
                              directory + " holds no Main.exe (in any letter case): name the "
                                          "folder the game is installed in");
    const std::optional<std::string> wine = seams.findProgram("wine");
    if (!wine)
        return ReportCliError(streams, kCliNoGame,
                              "wine is not on PATH; install it: sudo apt install wine");

    // A prefix is made by its first Wine program; made here, it is made before the registry.
    if (!fs::exists(SystemRegistryFile(seams.winePrefix), error)) {
        streams.err << "pyrelok32-cli: making the Wine prefix " << seams.winePrefix
                    << " (wine wineboot -i), which may take a minute\n";
        // Flushed before wine starts, because making the prefix may take up to bootTimeout and the
        // user should see why nothing happens.
        streams.err.flush();
        if (const std::string failure =
                runWine(seams, *wine, {"wineboot", "-i"}, seams.bootTimeout);
            !failure.empty())
            return ReportCliError(streams, kCliNoGame, failure);
    }

    // Comes after the prefix is made, since the prefix's drives decide the Windows form, and
    // before the registry is touched, so a refused path leaves no value behind.
    if (const std::optional<WindowsPathProblem> problem =
            FindWindowsFormProblem(seams.winePrefix, *mainExe))
        return ReportCliError(streams, kCliRefused,
                              "cannot register " + *mainExe + "\n" + PathProblemText(*problem));
    // Both conversions must succeed before the first reg add; otherwise the key could get the
    // program without its folder.
    const std::optional<std::string> windowsExe = PosixPathToWindows(seams.winePrefix, *mainExe);
    const std::optional<std::string> windowsDir = PosixPathToWindows(seams.winePrefix, directory);
    if (!windowsExe || !windowsDir)
        return ReportCliError(streams, kCliRefused,
                              "no drive of the Wine prefix " + seams.winePrefix + " leads to " +
                                  directory);

    // As the game's installer registers it: the program as the key's own value, its folder as
    // "Path", which is what the tools read.
    const std::string key = RegistrationKey();
    // /ve names the key's own value and /v a named one. /f overwrites without asking, so
    // registering again replaces the old folder instead of leaving reg waiting for an answer.
    for (const std::vector<std::string>& value :
         {std::vector<std::string>{"/ve", "/t", "REG_SZ", "/d", *windowsExe, "/f"},
          std::vector<std::string>{"/v", kAppPathValue, "/t", "REG_SZ", "/d", *windowsDir, "/f"}}) {
        std::vector<std::string> arguments{"reg", "add", key};
        arguments.insert(arguments.end(), value.begin(), value.end());
        if (const std::string failure = runWine(seams, *wine, arguments, seams.commandTimeout);
            !failure.empty())
            return ReportCliError(streams, kCliNoGame, failure);
    }

    // The prefix's wineserver writes the registry to system.reg a few seconds after its last
    // program ends, or every half minute while it is kept running.
    std::chrono::milliseconds waited{0};
    // The test comes before the first sleep, so a folder that system.reg already holds passes at
    // once.
    while (!sameFolder(ReadRegisteredGamePath(seams.winePrefix), directory)) {
        if (waited >= seams.saveTimeout)
            return ReportCliError(
                streams, kCliCannotWrite,
                SystemRegistryFile(seams.winePrefix) + " does not hold the registration " +
                    seconds(seams.saveTimeout) +
                    " after wine reg add; the prefix's wineserver writes it when it ends "
                    "(wineserver -w waits for that)");
        seams.sleep(kSavePoll);
        // Counts the sleeps, not the time spent reading, so the real wait can be slightly longer
        // than saveTimeout.
        waited += kSavePoll;
    }

    streams.out << "registered " << directory << " (" << *windowsDir
                << ") as the game's folder: " << RegistrationPlace(seams.winePrefix)
                << "\ndoctor now finds:\n";
    // doctor's own lines up to the game's program, with the same probes.
    const DoctorSeams doctor{seams.store,
                             seams.processes,
                             seams.winePrefix,
                             seams.storeLocation,
                             "",
                             seams.findProgram,
                             [](const std::string&) { return std::string(); },
                             [] {
                                 return Result<std::string>::Success("");
                             }};
    // One set of facts is handed to each probe in turn, so the lines are probed in the table's
    // order.
    DoctorFacts facts;
    for (const DoctorLine& line : DoctorLines()) {
        streams.out << DoctorLineText(line, line.probe(doctor, facts));
        // The view makes this a comparison of text. The line is printed before the loop stops, so
        // the Main.exe line is the last one shown.
        if (std::string_view(line.key) == "mainExe")
            break;
    }
    streams.out.flush();
    return kCliSuccess;
}

// The seams hold references to these two locals, which works because the call below returns only
// when the work is done.
int RunRegisterGame(const RegisterGameOptions& options, const CliStreams& streams) {
    PosixForegroundProcess processes;
    QtSettingsStore store;
    const RegisterGameSeams seams{
        processes,
        store,
        WinePrefixDirectory(),
        store.fileName(),
        FindProgramOnPath,
        [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
    };
    return RunRegisterGame(options, streams, seams);
}

std::string RegisterGameHelp() {
    std::string text =
        "The game's folder (the one that holds Main.exe, copied from a Windows install or\n"
        "installed with wine) goes into the Wine prefix ($WINEPREFIX, else ~/.wine) as the\n"
        "game's installer puts it: its Windows form (Z:\\home\\op\\Varnock3) as \"Path\" of\n  ";
    // Taken from the same function the command writes with, so the help names the key that is
    // really used.
    text += RegistrationKey();
    text += "\nwhere run, doctor and the desktop tool look for it. A prefix that is not made yet\n"
            "is made first (wine wineboot -i). It waits until the prefix's system.reg holds the\n"
            "registration (up to 90 s while a wineserver is kept running) and prints the lines\n"
            "doctor will now give for the game.\n"
            "Status: 0 done; 66 DIR or its Main.exe missing; 65 DIR's Windows form would name\n"
            "another folder; 69 wine missing or failing; 73 system.reg not written in time.\n"
            "Example:\n  pyrelok32-cli register-game ~/Varnock3";
    return text;
}
