// Makes the test run's Wine prefix, and ends it again: the set-up and the clean-up of the
// wine_prefix fixture that every test labelled "wine" needs.
//
//   wine_prefix_tool make PREFIX STAND_IN   a fresh prefix (wineboot -i), the stand-in installed
//                                           as Main.exe and registered as the game's installer
//                                           registers the game
//   wine_prefix_tool end PREFIX             ends everything still running in it
//
// Status 0 when done, 77 (skipped) without Wine or stand-in, 1 on failure. Nothing of the
// developer's own Wine (~/.wine) is used: the prefix, the home and PATH are private.
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateMachine.h"
#include "tests/wine/RealWine.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kSkipped = 77;
// wineboot has been seen to hang for many minutes under load; a prefix takes 10-30 s.
constexpr auto kBootTimeout = 240s;
constexpr auto kCommandTimeout = 60s;

// The home and PATH of Wine's own commands on the prefix.
std::string machineRoot(const std::string& prefix) {
    return prefix + "-machine";
}

struct Prefix {
    std::string path;
    PrivateMachine machine;
    std::vector<std::string> env() const { return machine.environment(WineEntries()); }
};

Prefix prefixAt(const std::string& path) {
    Prefix prefix{path, PrivateMachineUnder(machineRoot(path))};
    prefix.machine.winePrefix = path;
    return prefix;
}

// Runs a command of Wine's and tells how it went; false when it failed or ran out of time.
bool run(const Prefix& prefix, const std::vector<std::string>& argv,
         std::chrono::milliseconds timeout) {
    std::string shown;
    for (const std::string& a : argv)
        shown += (shown.empty() ? "" : " ") + a;
    const auto start = std::chrono::steady_clock::now();
    const ChildRun result = RunChild(argv, prefix.env(), {"", "", timeout});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::cout << shown << ": " << (result.timedOut ? "killed after " : "status ")
              << (result.timedOut ? timeout.count() / 1000 : result.status)
              << (result.timedOut ? " s" : "") << " (" << took.count() << " ms)\n"
              << result.out << result.err;
    return !result.timedOut && result.status == 0;
}

bool endPrefix(const Prefix& prefix) {
    const HostWine& wine = FindHostWine();
    bool ended = true;
    for (const char* option : {"-k", "-w"}) {
        const ChildRun result = RunChild({wine.wineserver, option}, prefix.env(),
                                         {"", "", std::chrono::milliseconds(kCommandTimeout)});
        ended = ended && !result.timedOut;
    }
    return ended;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int make(const Prefix& prefix, const std::string& standIn) {
    const HostWine& wine = FindHostWine();
    fs::remove(WinePrefixReadyMarker(prefix.path));
    fs::remove_all(prefix.path);
    fs::remove_all(machineRoot(prefix.path));
    prefix.machine.create();
    fs::create_symlink(wine.wine, prefix.machine.bin + "/wine");
    fs::create_symlink(wine.wineserver, prefix.machine.bin + "/wineserver");
    const std::string bin = prefix.machine.bin + "/wine";

    if (!run(prefix, {bin, "wineboot", "-i"}, kBootTimeout)) {
        endPrefix(prefix);
        std::cout << "error: wineboot -i did not make the prefix " << prefix.path << "\n";
        return 1;
    }
    const fs::path gameDir = prefix.path + "/drive_c/Games/Varnock 3";
    fs::create_directories(gameDir);
    fs::copy_file(standIn, gameDir / "Main.exe", fs::copy_options::overwrite_existing);
    const std::string windowsDir = kStandInWindowsDir;
    const bool registered =
        run(prefix,
            {bin, "reg", "add", kAppPathsKey, "/ve", "/t", "REG_SZ", "/d",
             windowsDir + "\\Main.exe", "/f"},
            kCommandTimeout) &&
        run(prefix,
            {bin, "reg", "add", kAppPathsKey, "/v", "Path", "/t", "REG_SZ", "/d", windowsDir, "/f"},
            kCommandTimeout);
    // The server writes the registry to system.reg when it ends.
    const bool ended = endPrefix(prefix);
    const std::string systemReg = readAll(prefix.path + "/system.reg");
    const bool saved =
        systemReg.find("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\"
                       "Varnock 3 Demo.Exe]") != std::string::npos &&
        systemReg.find("\"Path\"=\"C:\\\\Games\\\\Varnock 3\"") != std::string::npos;
    if (!registered || !ended || !saved) {
        std::cout << "error: the game's registration is not in " << prefix.path << "/system.reg\n";
        return 1;
    }
    std::ofstream(WinePrefixReadyMarker(prefix.path)) << "made\n";
    std::cout << "made " << prefix.path << " with the stand-in in " << gameDir.string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 2 || (args[0] == "make" && args.size() > 3) ||
        (args[0] == "end" && args.size() != 2) || (args[0] != "make" && args[0] != "end")) {
        std::cerr << "usage: wine_prefix_tool make PREFIX [STAND_IN] | end PREFIX\n";
        return 2;
    }
    const HostWine& wine = FindHostWine();
    if (!wine.found()) {
        std::cout << "skipped: " << wine.absentBecause << "\n";
        return kSkipped;
    }
    const Prefix prefix = prefixAt(args[1]);
    if (args[0] == "end") {
        if (!fs::exists(prefix.path))
            return kSkipped;
        return endPrefix(prefix) ? 0 : 1;
    }
    const std::string standIn = args.size() == 3 ? args[2] : "";
    if (standIn.empty() || !fs::exists(standIn)) {
        std::cout << "skipped: no stand-in for Main.exe was built (x86_64-w64-mingw32-gcc)\n";
        return kSkipped;
    }
    try {
        return make(prefix, standIn);
    } catch (const fs::filesystem_error& e) {
        std::cout << "error: " << e.what() << "\n";
        endPrefix(prefix);
        return 1;
    }
}
