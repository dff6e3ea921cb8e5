#include "cli/DoctorCommand.h"

#include "cli/GameLock.h"
#include "cli/ServerSeams.h"
#include "launcher/LaunchCommand.h"
#include "platform/ForegroundProcess.h"
#include "platform/PosixShell.h"
#include "platform/WinePrefix.h"
#include "platform/X11WindowLookup.h"
#include "settings/GameDirectory.h"
#include "settings/QtSettingsStore.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr auto kVersionTimeout = std::chrono::seconds(5);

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

std::string firstLine(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

DoctorFinding winePrefix(const DoctorSeams& seams, DoctorFacts&) {
    std::error_code error;
    const bool exists = std::filesystem::is_directory(seams.winePrefix, error);
    return {exists ? Verdict::Ok : Verdict::Warn,
            exists ? seams.winePrefix : seams.winePrefix + " does not exist",
            Json::Object()
                .add("path", Json::String(seams.winePrefix))
                .add("exists", Json::Bool(exists))};
}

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

DoctorFinding storedExec(const DoctorSeams& seams, DoctorFacts& facts) {
    facts.exec = StoredExec(seams.store);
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
    facts.gameDir = ChooseGameDirectory(facts.registered, [&exec] { return exec; });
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
    const std::string executable = MakeLaunchCommand(facts.gameDir, "").m_strExecutable;
    std::optional<std::string> found;
    if (struct stat info{}; ::stat(executable.c_str(), &info) == 0)
        found = executable;
    else
        found = ResolveIgnoringCase(executable);
    if (found) {
        if (const std::optional<bool> windows = IsWindowsProgram(*found)) {
            facts.mainExeRead = true;
            facts.windowsProgram = *windows;
        }
    }
    const ProgramStartPlan plan =
        PlanProgramStart(seams.winePrefix, executable, LaunchArguments(""));
    facts.gameCanStart = plan.start.has_value();
    std::string detail;
    if (!found)
        detail = executable + " not found (in any letter case)";
    else if (facts.gameCanStart)
        detail = *found + (facts.windowsProgram ? " (a Windows program: started through wine)"
                                                : " (not a Windows program: started directly)");
    else
        detail = *found + ": " + LaunchFailureText(plan.failureCode, plan.obstacle);
    return {facts.gameCanStart ? Verdict::Ok : Verdict::Fail, detail,
            Json::Object()
                .add("path", Json::String(found.value_or(executable)))
                .add("found", Json::Bool(found.has_value()))
                .add("windowsProgram",
                     facts.mainExeRead ? Json::Bool(facts.windowsProgram) : Json::Null())};
}

DoctorFinding wine(const DoctorSeams& seams, DoctorFacts& facts) {
    const std::optional<std::string> wine = seams.findProgram("wine");
    std::string version;
    std::string problem;
    if (wine) {
        const CapturedRun run = seams.processes.RunCaptured(
            {*wine, {"wine", "--version"}},
            std::chrono::duration_cast<std::chrono::milliseconds>(kVersionTimeout));
        if (run.startError != 0)
            problem = std::string("cannot start it: ") + std::strerror(run.startError);
        else if (run.timedOut)
            problem = "no answer to --version within 5 s";
        else if (run.exitStatus != 0)
            problem = "--version ended with status " + std::to_string(run.exitStatus);
        else
            version = firstLine(run.output);
    }
    // Wine matters unless the game is known to be a program this system runs itself.
    const bool needed = !facts.mainExeRead || facts.windowsProgram;
    DoctorFinding finding{Verdict::Ok,
                          {},
                          Json::Object()
                              .add("path", Json::StringOrNull(wine.value_or("")))
                              .add("version", Json::StringOrNull(version))};
    if (!wine) {
        finding.verdict = needed ? Verdict::Fail : Verdict::Warn;
        finding.detail = "not found on PATH";
    } else if (!problem.empty()) {
        finding.verdict = Verdict::Warn;
        finding.detail = *wine + " (" + problem + ")";
    } else {
        finding.detail = *wine + " (" + version + ")";
    }
    return finding;
}

DoctorFinding display(const DoctorSeams& seams, DoctorFacts&) {
    const std::string& name = seams.displayName;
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
    facts.lockPlace = directory.ok;
    return {directory.ok ? Verdict::Ok : Verdict::Fail,
            directory.ok ? directory.value : directory.reason,
            Json::Object().add("path", Json::StringOrNull(directory.value))};
}

} // namespace

const std::vector<DoctorLine>& DoctorLines() {
    static const std::vector<DoctorLine> lines{
        {"winePrefix", "Wine prefix", winePrefix},
        {"registration", "registration", registration},
        {"storedExec", "stored Exec", storedExec},
        {"gameDirectory", "game directory", gameDirectory},
        {"mainExe", "Main.exe", mainExe},
        {"wine", "wine", wine},
        {"display", "display", display},
        {"lockDirectory", "lock directory", lockDirectory},
    };
    return lines;
}

DoctorProbe FindDoctorProbe(std::string_view key) {
    for (const DoctorLine& line : DoctorLines()) {
        if (key == line.key)
            return line.probe;
    }
    return nullptr;
}

int RunDoctor(const DoctorOptions& options, const CliStreams& streams, const DoctorSeams& seams) {
    DoctorFacts facts;
    Json report = Json::Object();
    std::string text;
    for (const DoctorLine& line : DoctorLines()) {
        DoctorFinding finding = line.probe(seams, facts);
        std::string word = verdictWord(finding.verdict);
        word.resize(5, ' ');
        text += word + line.label + ": " + finding.detail + "\n";
        Json object = Json::Object()
                          .add("verdict", Json::String(verdictWord(finding.verdict)))
                          .add("detail", Json::String(finding.detail));
        object.append(std::move(finding.fields));
        report.add(line.key, std::move(object));
    }
    const bool canStart = facts.gameCanStart && facts.lockPlace;
    report.add("canStart", Json::Bool(canStart));
    streams.out << (options.json ? report.text(Json::Layout::Compact) + "\n" : text);
    streams.out.flush();
    return canStart ? kCliSuccess : kCliNoGame;
}

int RunDoctor(const DoctorOptions& options, const CliStreams& streams) {
    PosixForegroundProcess processes;
    QtSettingsStore store;
    const char* display = std::getenv("DISPLAY");
    const DoctorSeams seams{
        store,
        processes,
        WinePrefixDirectory(),
        store.fileName(),
        display != nullptr ? display : "",
        FindProgramOnPath,
        DisplayProblem,
        GameLockDirectory,
    };
    return RunDoctor(options, streams, seams);
}
