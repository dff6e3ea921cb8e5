#pragma once
// The host's real Wine and the prefix this test run made with it (the wine_prefix fixture: a
// fresh `wineboot -i`, the game's stand-in installed and registered as the game's installer
// registers the game), for the tests labelled "wine". Each test gets a private machine whose
// Wine prefix is that one; whatever it started there is ended when it ends.

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateMachine.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Where the stand-in is installed in the prefix, and its registration.
inline constexpr const char* kStandInWindowsDir = "C:\\Games\\Varnock 3";
inline constexpr const char* kAppPathsKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Varnock 3 Demo.Exe";

// The environment every Wine program of the tests gets beside the machine's: Wine's own
// diagnostics off, and no menu entries or downloads of Wine's add-ons while the prefix is made.
std::vector<std::string> WineEntries();

// The prefix the run made, its marker of being complete, and the built stand-ins (empty where
// the compiler was not found when the build was configured).
std::string WinePrefixOfTheRun();
std::string WinePrefixReadyMarker(const std::string& prefix);
std::string StandInProgram(int bits);

// How the game receives a path of ours as an argument: its Windows form through drive Z, in the
// ANSI code page (Windows-1252), as the stand-in logs it.
std::string GameSeesPath(const std::string& posixPath);

// What the stand-in wrote, line by line ("name=value", its escapes undone).
struct StandInLog {
    std::vector<std::pair<std::string, std::string>> lines;
    std::optional<std::string> value(const std::string& name) const;
    bool has(const std::string& name) const { return value(name).has_value(); }
    std::vector<std::string> arguments() const; // argv[0] ... argv[argc - 1]
};
StandInLog ReadStandInLog(const std::string& path);

// The processes of this machine whose environment holds `entry` exactly ("NAME=value"), and
// whose name is `name` when one is given (Wine names a Windows program's process "Main.exe").
std::vector<pid_t> ProcessesWithEnvironmentEntry(const std::string& entry,
                                                 const std::string& name = {});

// Which of Debian's two layouts of Wine the programs a test starts get as `wine`: the host's as
// installed (with wine32:i386, the 32-bit loader), or, when PYRELOK32_TEST_WINE_LAYOUT is
// "wine64-only", Wine as Debian installs it without wine32: a launcher that runs the 64-bit
// loader with WINELOADER set, in a loader folder of its own that holds no 32-bit loader, so
// that Wine itself finds none either.
enum class WineLayout { AsInstalled, Wine64Only };
WineLayout WineLayoutOfTheRun();
// Sets that Wine up below `root` (made) and returns its `wine`; empty when the host's Wine is not
// laid out as Debian lays it out.
std::string MakeWine64OnlyWine(const std::string& root);

// Whether the tests can run here, and why not.
struct WineReadiness {
    enum class State {
        Ready,
        Skip, // no Wine (or PYRELOK32_TEST_WITHOUT_WINE), or no compiler for the stand-in
        Fail, // Wine is there but the prefix is not: the fixture that makes it failed
    } state = State::Ready;
    std::string why;
};

class RealWine {
public:
    static WineReadiness Readiness(int standInBits);

    RealWine();
    ~RealWine(); // `wineserver -k` on the prefix, bounded; then the private folders go
    RealWine(const RealWine&) = delete;
    RealWine& operator=(const RealWine&) = delete;

    std::string dir;        // private, canonical
    std::string prefix;     // the run's prefix
    std::string gameDir;    // the registered game's folder, through the prefix's drive C
    PrivateMachine machine; // PATH: the host's wine and wineserver only

    // The machine's environment with the prefix, WineEntries(), a log of this test's own for
    // the stand-in (STAND_IN_LOG, see logPath) and `more`.
    std::vector<std::string> env(const std::vector<std::string>& more = {}) const;

    // The stand-in's log of this test: STAND_IN_LOG's Windows path, and where it is here.
    std::string logWindowsPath() const;
    std::string logPath() const;
    // Waits until the log has a line `name` (bounded), then reads it.
    StandInLog waitForLog(const std::string& name = "exit",
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // The processes started with this test's log (Wine's server and services too, which stay
    // a few seconds after the last program), or only the stand-ins among them.
    std::vector<pid_t> processes() const;
    std::vector<pid_t> standIns() const;
    // True once no stand-in of this test's is left, waiting at most `timeout`.
    bool noStandInWithin(std::chrono::milliseconds timeout) const;

    // Writes a file below `dir` (parents made) and returns its path.
    std::string write(const std::string& relative, const std::string& content) const;
    // A folder with `bits`' stand-in as Main.exe.
    std::string installStandIn(const std::string& relative, int bits) const;

    // Ends every process of the prefix.
    void endWine() const;

    // The command run would start `exe` with under this test's machine (PlanProgramStart): the
    // program to execute, then its arguments after argv[0].
    std::vector<std::string> commandOf(const std::string& exe,
                                       const std::vector<std::string>& arguments = {}) const;

private:
    std::string m_logName;
};

// Starts the stand-in on `file` through `pyrelok32-cli run --foreground` and compares, key by
// key of the nineteen, what it read through the Win32 profile calls with what
// `pyrelok32-cli show --show-password` prints for the file.
void ExpectTheGameReadsWhatShowPrints(const RealWine& wine, const std::string& file);

// Skips the test, or fails it, saying why, when RealWine cannot run here with the stand-in of
// `bits`.
#define REQUIRE_REAL_WINE(bits)                                                                    \
    do {                                                                                           \
        const WineReadiness readiness = RealWine::Readiness(bits);                                 \
        if (readiness.state == WineReadiness::State::Fail)                                         \
            FAIL() << readiness.why;                                                               \
        if (readiness.state == WineReadiness::State::Skip)                                         \
            GTEST_SKIP() << readiness.why;                                                         \
    } while (false)
