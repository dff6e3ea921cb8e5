#pragma once
// doctor: what the game needs to start on this machine, one line each, as a table of probes.

#include "cli/CliOutput.h"
#include "cli/Json.h"
#include "config/Result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ForegroundProcessService;
class SettingsStore;

struct DoctorOptions {
    bool json = false;
};

enum class Verdict { Ok, Warn, Fail };

// One line of the report: "ok   Main.exe: <detail>", and its JSON object.
struct DoctorFinding {
    Verdict verdict = Verdict::Ok;
    std::string detail;
    Json fields = Json::Object(); // the object's members after "verdict" and "detail"
};

// What the probes before a probe found out, for those after it.
struct DoctorFacts {
    std::string registered;      // the registration's directory; empty when there is none
    std::string exec;            // the stored "Exec"
    std::string gameDir;         // the directory chosen from them, as the desktop tool chooses
    bool mainExeRead = false;    // Main.exe was found and read
    bool windowsProgram = false; // ... and it is a Windows program
    bool gameCanStart = false;   // run would start it
    bool lockPlace = false;      // run has a place for its lock
};

// What the probes look at besides the files.
struct DoctorSeams {
    SettingsStore& store;
    ForegroundProcessService& processes; // asks wine its version
    std::string winePrefix;
    std::string storeLocation; // the store's file, to name it
    std::string displayName;   // $DISPLAY
    std::function<std::optional<std::string>(const std::string& name)> findProgram; // on PATH
    std::function<std::string(const std::string& displayName)> displayProblem; // empty: it opens
    std::function<Result<std::string>()> lockDirectory;
};

using DoctorProbe = DoctorFinding (*)(const DoctorSeams& seams, DoctorFacts& facts);

struct DoctorLine {
    const char* key;   // of its object in the JSON report
    const char* label; // on its line
    DoctorProbe probe;
    const char* help; // what it looks at and when it warns or fails, for the help and the manual
};

// The lines in the order they are printed, each probe after those whose facts it uses.
const std::vector<DoctorLine>& DoctorLines();

// A line as doctor prints it: "ok   Main.exe: <detail>" and a line break.
std::string DoctorLineText(const DoctorLine& line, const DoctorFinding& finding);

// doctor's help footer: each line with what it looks at, and the statuses.
std::string DoctorHelp();
// `templateText` with "@DOCTOR_LINES@" replaced by the manual page's entries for the lines, one
// .TP each; false when the placeholder is missing.
bool FillManPageDoctorLines(std::string& templateText);

// kCliSuccess when run can start the game, else kCliNoGame.
int RunDoctor(const DoctorOptions& options, const CliStreams& streams, const DoctorSeams& seams);
// With the real seams: the desktop tool's store, $WINEPREFIX, $PATH, $DISPLAY.
int RunDoctor(const DoctorOptions& options, const CliStreams& streams);
