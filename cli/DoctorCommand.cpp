/*
 * Checks whether the game can be started here and reports it as text lines or one JSON object.
 * RunDoctor walks the table from DoctorLines in order and calls each entry's probe with the same
 * seams and one shared DoctorFacts. Early probes leave in the facts what later ones need: the
 * registered path and the stored Exec give the game directory, that gives the executable, and its
 * kind decides how much a missing wine matters. The exit status comes from two facts, not from the
 * printed verdicts. The help and the man page entries are built from the same table.
 */
#include "cli/DoctorCommand.h"

#include "cli/KeyDocs.h"
#include "cli/ServerSeams.h"
#include "config/ConfigCheck.h"
#include "launcher/LaunchCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/GameLock.h"
#include "platform/PosixShell.h"
#include "platform/WindowsProgram.h"
#include "platform/WinePrefix.h"
#include "platform/X11WindowLookup.h"
#include "settings/GameDirectory.h"
#include "settings/QtSettingsStore.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The "5 s" in the timeout message of the wine probe and in its help text is written out by hand,
// so a change here has to be made there too.
constexpr auto kVersionTimeout = std::chrono::seconds(5);

// These words appear in the text lines and as the JSON "verdict" member, so changing one changes
// both outputs. DoctorLineText also counts on none being longer than four letters.
const char* verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Ok:
        return "ok";
    case Verdict::Warn:
        return "warn";
    case Verdict::Fail:
        return "FAIL";
    }
    // Reached by no listed verdict; it gives the function a value on every path.
    return "";
}

std::string firstLine(const std::string& output) {
    // Without a newline, find gives npos and substr keeps the whole output. "abc \r\nxyz" becomes
    // "abc \r" here and "abc" after the loop.
    std::string line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The account's name for a uid, else its number.
std::string accountName(uid_t uid) {
    // getpwuid gives null for a uid without an account entry, and its result may be overwritten by
    // the next call, so the name is copied into a string at once.
    if (const passwd* account = ::getpwuid(uid); account != nullptr && account->pw_name != nullptr)
        return std::string(account->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

// Starts from the finding for an existing or missing directory and then overrides verdict and
// detail when the owner is another account. The facts stay untouched, since the start plan in
// mainExe looks at the prefix itself.
DoctorFinding winePrefix(const DoctorSeams& seams, DoctorFacts&) {
    std::error_code error;
    // The error_code overload does not throw: a path that cannot be examined counts as not
    // existing and gives a warning.
    const bool exists = std::filesystem::is_directory(seams.winePrefix, error);
    struct stat info {};
    // The order of the tests matters: info holds an owner only after stat succeeded. stat follows
    // links, so for a linked prefix the owner of the target is compared.
    const bool foreign =
        exists && ::stat(seams.winePrefix.c_str(), &info) == 0 && info.st_uid != ::getuid();
    DoctorFinding finding{exists ? Verdict::Ok : Verdict::Warn,
                          exists ? seams.winePrefix : seams.winePrefix + " does not exist",
                          Json::Object()
                              .add("path", Json::String(seams.winePrefix))
                              .add("exists", Json::Bool(exists))
                              .add("foreign", Json::Bool(foreign))};
    if (foreign) {
        finding.verdict = Verdict::Fail;
        finding.detail = seams.winePrefix + " belongs to " + accountName(info.st_uid) +
                         ", not to you: Wine refuses it, and run starts nothing from it";
    }
    return finding;
}

// Stores the registered path in the facts, where an empty string means none. storedExec and
// gameDirectory both read it, so this probe has to run before them.
DoctorFinding registration(const DoctorSeams& seams, DoctorFacts& facts) {
    facts.registered = ReadRegisteredGamePath(seams.winePrefix);
    const std::string place = " (" + RegistrationPlace(seams.winePrefix) + ")";
    return {facts.registered.empty() ? Verdict::Warn : Verdict::Ok,
            (facts.registered.empty() ? "none" : facts.registered) + place,
            Json::Object()
                .add("key", Json::String(RegistrationKey()))
                .add("file", Json::String(SystemRegistryFile(seams.winePrefix)))
                .add("directory", Json::StringOrNull(facts.registered))};
}

// Warns only when both sources are empty: with a registration and no Exec the line reads "not set"
// and is still ok, because the registration alone is enough.
DoctorFinding storedExec(const DoctorSeams& seams, DoctorFacts& facts) {
    facts.exec = StoredExec(seams.store);
    // The parenthesis opened here is closed after the optional remark, so that the remark lands
    // inside it.
    std::string detail =
        (facts.exec.empty() ? "not set" : facts.exec) + " (in " + seams.storeLocation;
    if (!facts.exec.empty() && !facts.registered.empty())
        detail += "; not used: the registration comes first";
    detail += ")";
    return {facts.exec.empty() && facts.registered.empty() ? Verdict::Warn : Verdict::Ok, detail,
            Json::Object()
                .add("value", Json::StringOrNull(facts.exec))
                .add("file", Json::String(seams.storeLocation))};
}

// The choice between the registration and "Exec", as the desktop tool makes it.
DoctorFinding gameDirectory(const DoctorSeams&, DoctorFacts& facts) {
    const std::string exec = facts.exec;
    // The second argument is a function that yields the stored value, which storedExec has already
    // read. It captures the local copy by reference, which is fine as long as it is called only
    // during this call.
    facts.gameDir = ChooseGameDirectory(facts.registered, [&exec] { return exec; });
    // Tests the registration first, like the detail text below, so with both present the source is
    // "registration". A null source becomes JSON null.
    const char* source = !facts.registered.empty() ? "registration"
                         : !facts.exec.empty()     ? kExecEntry
                                                   : nullptr;
    return {facts.gameDir.empty() ? Verdict::Fail : Verdict::Ok,
            facts.gameDir.empty()
                ? "none found"
                : facts.gameDir + (facts.registered.empty() ? " (from the stored Exec)"
                                                            : " (from the registration)"),
            Json::Object()
                .add("path", Json::StringOrNull(facts.gameDir))
                .add("source", source ? Json::String(source) : Json::Null())};
}

// Judged by the same start plan that run uses.
DoctorFinding mainExe(const DoctorSeams& seams, DoctorFacts& facts) {
    // Only the path of the executable is taken from this command; the start itself is judged by
    // the plan further down.
    const std::string executable = MakeLaunchCommand(facts.gameDir, "").m_strExecutable;
    // The exact path is tried first, and the search ignoring case runs only when stat fails. What
    // is found serves the inspection and the messages, while the plan gets the path as it was
    // built.
    std::optional<std::string> found;
    if (struct stat info{}; ::stat(executable.c_str(), &info) == 0)
        found = executable;
    else
        found = ResolveIgnoringCase(executable);
    if (found) {
        // An empty optional means the kind could not be told. mainExeRead then stays false, so the
        // JSON gives null instead of a false "windowsProgram", and the wine probe takes wine as
        // needed.
        if (const std::optional<bool> windows = IsWindowsProgram(*found)) {
            facts.mainExeRead = true;
            facts.windowsProgram = *windows;
        }
    }
    // PE32 or PE32+: Debian's "wine" runs only the second unless its 32-bit part is added.
    int bits = 0; // unknown
    // bits stays 0 for a missing file, a program that is not for Windows and a header that gave no
    // answer; the JSON then holds null.
    if (found && facts.windowsProgram) {
        if (const std::optional<WindowsProgramBits> read = ReadWindowsProgramBits(*found))
            bits = *read == WindowsProgramBits::Bits32 ? 32 : 64;
    }
    const ProgramStartPlan plan =
        PlanProgramStart(seams.winePrefix, executable, LaunchArguments(""));
    // One of the two facts behind canStart. It depends on the plan alone, so the warning given
    // below for a 32-bit game leaves it true.
    facts.gameCanStart = plan.start.has_value();
    Verdict verdict = facts.gameCanStart ? Verdict::Ok : Verdict::Fail;
    // The order of these branches carries their preconditions: found is dereferenced only once the
    // missing cases are gone, and plan.start only once gameCanStart is known to be true. A 32-bit
    // game is what remains after 0 and 64.
    std::string detail;
    if (!found && facts.gameDir.empty())
        detail = "not looked for: no game directory is known (neither " +
                 RegistrationPlace(seams.winePrefix) + " nor the stored \"Exec\" in " +
                 seams.storeLocation + " names one); run takes one with --game-dir";
    else if (!found)
        detail = executable + " not found (in any letter case)";
    else if (!facts.gameCanStart)
        detail =
            *found + ": " + LaunchFailureText(plan.failureCode, plan.obstacle, seams.winePrefix);
    else if (!facts.windowsProgram)
        detail = *found + " (not a Windows program: started directly)";
    else if (bits == 0)
        detail = *found + " (a Windows program: started through wine)";
    else if (bits == 64)
        detail = *found + " (a 64-bit Windows program: started through wine)";
    else if (FindWine32Support(plan.start->program) == Wine32Support::Present)
        detail = *found + " (a 32-bit Windows program: started through wine, which runs them)";
    else {
        // Not a failure, since the plan did find a way to start the game; only the support for
        // 32-bit programs is uncertain.
        verdict = Verdict::Warn;
        detail = *found + " (a 32-bit Windows program: started through wine, whose files do not "
                          "tell whether it runs 32-bit programs)";
    }
    return {verdict, detail,
            Json::Object()
                .add("path", Json::String(found.value_or(executable)))
                .add("found", Json::Bool(found.has_value()))
                .add("windowsProgram",
                     facts.mainExeRead ? Json::Bool(facts.windowsProgram) : Json::Null())
                .add("bits", bits != 0 ? Json::Number(bits) : Json::Null())};
}

// Runs after mainExe, because the weight of a missing wine depends on what that probe learned
// about the game. Its own verdict does not enter canStart.
DoctorFinding wine(const DoctorSeams& seams, DoctorFacts& facts) {
    const std::optional<std::string> wine = seams.findProgram("wine");
    std::string version;
    std::string problem;
    if (wine) {
        // The first member is the path found on PATH, and the list is the argument vector, whose
        // first entry is the program's name. The checks that follow go from the earliest failure
        // to the latest: no start, no end in time, a nonzero status. Only a run that passes all
        // three has its output used as the version.
        const CapturedRun run = seams.processes.RunCaptured(
            {*wine, {"wine", "--version"}},
            std::chrono::duration_cast<std::chrono::milliseconds>(kVersionTimeout));
        if (run.startError != 0)
            problem = std::string("cannot start it: ") + std::strerror(run.startError);
        else if (run.timedOut)
            problem = "--version did not end within 5 s";
        else if (run.exitStatus != 0)
            problem = "--version ended with status " + std::to_string(run.exitStatus);
        else
            version = firstLine(run.output);
    }
    // Wine matters unless the game is known to be a program this system runs itself.
    const bool needed = !facts.mainExeRead || facts.windowsProgram;
    // Begins as ok with an empty detail; each branch below fills in the detail and lowers the
    // verdict where needed. An empty version becomes null in the JSON.
    DoctorFinding finding{Verdict::Ok,
                          {},
                          Json::Object()
                              .add("path", Json::StringOrNull(wine.value_or("")))
                              .add("version", Json::StringOrNull(version))};
    if (!wine) {
        // For a game read as a program of this system, mainExeRead is true and windowsProgram
        // false, so a missing wine only warns. A game that was not found or not recognised makes
        // it a failure.
        finding.verdict = needed ? Verdict::Fail : Verdict::Warn;
        finding.detail = "not found on PATH";
    } else if (!problem.empty()) {
        // A wine that is present but does not answer is a warning even when it is needed: the
        // plan, not this call, decides whether the game can start.
        finding.verdict = Verdict::Warn;
        finding.detail = *wine + " (" + problem + ")";
    } else {
        finding.detail = *wine + " (" + version + ")";
    }
    return finding;
}

DoctorFinding display(const DoctorSeams& seams, DoctorFacts&) {
    const std::string& name = seams.displayName;
    // An empty text means that the display opened; anything else is the reason it did not. The
    // result can only warn and has no part in canStart.
    const std::string problem = seams.displayProblem(name);
    std::string detail;
    if (problem.empty())
        detail = name + " opens";
    else
        detail = (name.empty() ? "none" : name) + " (" + problem +
                 "); the game may need one: xvfb-run -a";
    return {problem.empty() ? Verdict::Ok : Verdict::Warn, detail,
            Json::Object()
                .add("name", Json::StringOrNull(name))
                .add("available", Json::Bool(problem.empty()))};
}

// Every run takes the lock, so a place for it is needed as much as the game itself.
DoctorFinding lockDirectory(const DoctorSeams& seams, DoctorFacts& facts) {
    const Result<std::string> directory = seams.lockDirectory();
    // The second fact behind canStart: without a place for the lock the status is a failure even
    // when the game itself could start.
    facts.lockPlace = directory.ok;
    return {directory.ok ? Verdict::Ok : Verdict::Fail,
            directory.ok ? directory.value : directory.reason,
            Json::Object().add("path", Json::StringOrNull(directory.value))};
}

} // namespace

// The order here is the order of the output and also of the data flow: registration, storedExec,
// gameDirectory, mainExe and wine each use facts set by entries above them, except the first.
// Moving one up would make it judge empty facts. Each entry holds the JSON member name, the
// printed label, the probe and the help text. The table is built once, on the first call, so the
// reference stays valid.
const std::vector<DoctorLine>& DoctorLines() {
    static const std::vector<DoctorLine> lines{
        {"winePrefix", "Wine prefix", winePrefix,
         "$WINEPREFIX, else ~/.wine: warn when it does not exist yet (the first start through "
         "wine makes it), FAIL when it belongs to another account (Wine refuses it, and run "
         "starts nothing from it)."},
        {"registration", "registration", registration,
         "The game's directory as its installer registers it in the prefix's system.reg (App "
         "Paths, \"Varnock 3 Demo.Exe\", value \"Path\"): warn when there is none."},
        {"storedExec", "stored Exec", storedExec,
         "The desktop tool's stored \"Exec\", used when there is no registration: warn when "
         "neither gives a directory."},
        {"gameDirectory", "game directory", gameDirectory,
         "The directory chosen from them, the registration first, as the desktop tool chooses: "
         "FAIL when there is none (run then needs --game-dir)."},
        {"mainExe", "Main.exe", mainExe,
         "Main.exe there, in any letter case: a 32-bit (PE32) or 64-bit (PE32+) Windows program, "
         "started through wine, or a program of this system, started directly. FAIL when run "
         "cannot start it, saying why: missing, empty, not a program, no wine for a Windows "
         "program, a 32-bit game on a wine without its 32-bit part (with the commands that "
         "add it) or in a prefix made without it, whose syswow64 is empty (with the commands "
         "that make a new prefix), or Main.exe, its directory or the prefix of another account "
         "(root may own the game's); warn for a 32-bit game when wine's files do not tell "
         "whether it runs one."},
        {"wine", "wine", wine,
         "wine on PATH and its version (wine --version, which may take 5 s at most): FAIL when "
         "it is missing for a Windows program, warn when it is missing for another program or "
         "does not answer."},
        {"display", "display", display,
         "$DISPLAY and whether the X display opens: warn when not, since the game may need one "
         "(xvfb-run -a gives it a virtual one)."},
        {"lockDirectory", "lock directory", lockDirectory,
         "The folder of the locks that mark running games (see run --help): FAIL when it "
         "cannot be made or is not the user's alone (mode 0700, the user's own, not a link)."},
    };
    return lines;
}

std::string DoctorLineText(const DoctorLine& line, const DoctorFinding& finding) {
    std::string word = verdictWord(finding.verdict);
    // Pads to a fixed column: "ok" gets three spaces, "warn" and "FAIL" one, so the labels line up
    // and need no separator.
    word.resize(5, ' ');
    // Paths, the registration and the output of wine are outside text.
    return word + line.label + ": " + VisibleText(finding.detail) + "\n";
}

// Takes labels and explanations from the table, so a new entry shows up in the help without a
// change here.
std::string DoctorHelp() {
    std::vector<HelpListEntry> lines;
    for (const DoctorLine& line : DoctorLines())
        lines.push_back({line.label, line.help});
    std::string text = "Lines, in this order, each ok, warn or FAIL:\n" + HelpList(lines);
    text += "Status 0 when run can start the game, 69 when a FAIL line stops it. --json gives one\n"
            "object with a member per line (its verdict, detail and what it found) and\n"
            "\"canStart\".";
    return text;
}

bool FillManPageDoctorLines(std::string& templateText) {
    std::string entries;
    for (const DoctorLine& line : DoctorLines())
        entries += ".TP\n.B " + Roff(line.label) + "\n" + Roff(line.help) + "\n";
    // The last newline is dropped because the text after the placeholder in the template brings
    // its own; keeping both would leave an empty line in the man page.
    if (!entries.empty())
        entries.pop_back();
    // Only the first placeholder is replaced. Without one the template is left as it was and the
    // caller gets false.
    const std::size_t at = templateText.find("@DOCTOR_LINES@");
    if (at == std::string::npos)
        return false;
    templateText.replace(at, std::string_view("@DOCTOR_LINES@").size(), entries);
    return true;
}

// Builds both forms during one pass and writes the chosen one at the end, so nothing appears while
// a probe is still waiting, for instance on wine.
int RunDoctor(const DoctorOptions& options, const CliStreams& streams, const DoctorSeams& seams) {
    DoctorFacts facts;
    Json report = Json::Object();
    std::string text;
    for (const DoctorLine& line : DoctorLines()) {
        DoctorFinding finding = line.probe(seams, facts);
        text += DoctorLineText(line, finding);
        // The common members come first, then the probe's own fields are moved in. The finding
        // must not be used for its fields after that.
        Json object = Json::Object()
                          .add("verdict", Json::String(verdictWord(finding.verdict)))
                          .add("detail", Json::String(finding.detail));
        object.append(std::move(finding.fields));
        report.add(line.key, std::move(object));
    }
    // A warning or failure on another line does not change this by itself: with a start plan and a
    // lock directory the status is success even if no display opens.
    const bool canStart = facts.gameCanStart && facts.lockPlace;
    report.add("canStart", Json::Bool(canStart));
    streams.out << (options.json ? report.text(Json::Layout::Compact) + "\n" : text);
    streams.out.flush();
    return canStart ? kCliSuccess : kCliNoGame;
}

int RunDoctor(const DoctorOptions& options, const CliStreams& streams) {
    // The process runner and the store are declared before the seams that are built from them, so
    // they live until the run has ended.
    PosixForegroundProcess processes;
    QtSettingsStore store;
    // getenv gives null when the variable is unset, and a string must not be made from null, so
    // unset and empty both reach the display probe as an empty name.
    const char* display = std::getenv("DISPLAY");
    const DoctorSeams seams{
        store,
        processes,
        WinePrefixDirectory(),
        store.fileName(),
        display != nullptr ? display : "",
        FindProgramOnPath,
        DisplayProblem,
        [] { return GameLockDirectory(); },
    };
    return RunDoctor(options, streams, seams);
}
