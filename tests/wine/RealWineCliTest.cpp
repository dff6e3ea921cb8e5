// pyrelok32-cli against the host's real Wine and the run's prefix, with the stand-in for Main.exe
// registered there: what the game is given, what it reads, how it ends, and what doctor says.
#include "cli/CliOutput.h"
#include "cli/ServerSeams.h"
#include "platform/GameLock.h"
#include "platform/WindowsProgram.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/wine/RealWine.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string configFile(const RealWine& wine, const std::string& relative) {
    return wine.write(relative, "[server config file]\r\nGameName=Friday FFA\r\nMaxPlayers=8\r\n"
                                "RespawnTime=60\r\nPPS=5\r\n");
}

CliRunOptions on(const RealWine& wine, const std::vector<std::string>& more = {}) {
    CliRunOptions options;
    options.extraEnv = wine.env(more);
    return options;
}

TEST(RealWineRun, TheGameGetsItsOptionsAndTheFilesWindowsPathAndItsStatusComesBack) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const std::string config = configFile(wine, "servers/ffa.cfg");
    const std::string windowsConfig = GameSeesPath(config);
    for (const int status : {0, 5, 255}) {
        SCOPED_TRACE(status);
        fs::remove(wine.logPath());
        const CliRun run = RunCli({"run", config, "--foreground"},
                                  on(wine, {"STAND_IN_MODE=exit:" + std::to_string(status)}));
        EXPECT_EQ(run.status, status) << run.err;
        const StandInLog log = wine.waitForLog();
        EXPECT_EQ(log.arguments(),
                  (std::vector<std::string>{"C:\\Games\\Varnock 3\\Main.exe", "-launched",
                                            "-dedicated", windowsConfig}));
        EXPECT_EQ(log.value("commandline"), "\"C:\\Games\\Varnock 3\\Main.exe\" -launched "
                                            "-dedicated " +
                                                windowsConfig);
        EXPECT_EQ(log.value("exists"), "1");
        EXPECT_EQ(log.value("text.GameName"), "Friday FFA");
        EXPECT_EQ(log.value("exit"), std::to_string(status));
    }
}

// The Windows form of the path is converted to the ANSI code page on the way in: a blank and a
// Windows-1252 character reach the game as the file it can open.
TEST(RealWineRun, APathWithABlankAndAnAccentReachesTheGameAsAFileItOpens) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const std::string config = configFile(wine, "my servers/caf\xC3\xA9 1.cfg");
    const CliRun run = RunCli({"run", config, "--foreground"}, on(wine));
    EXPECT_EQ(run.status, 0) << run.err;
    const StandInLog log = wine.waitForLog();
    EXPECT_EQ(log.value("file"), GameSeesPath(config)); // é as one byte, \xE9
    EXPECT_EQ(log.value("exists"), "1") << "error " << log.value("error").value_or("");
    EXPECT_EQ(log.value("text.GameName"), "Friday FFA");
}

// SIGTERM to the supervisor asks the Windows program to stop with Ctrl+C: one that takes it
// ends with its own exit code; one that takes it and runs on gets SIGTERM when the stop timeout
// has passed, which Wine ends it with at once (128 + 15).
TEST(RealWineRun, SigtermToTheSupervisorStopsTheWindowsProgramWithCtrlCFirst) {
    REQUIRE_REAL_WINE(64);
    const struct {
        const char* mode;
        int status;
        bool exits; // by itself, writing its exit code
    } cases[] = {{"ctrl-c:7", 7, true}, {"ignore-ctrl-c", 128 + SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        RealWine wine;
        const std::string config = configFile(wine, "ffa.cfg");
        BackgroundCli cli({"run", config, "--foreground", "--stop-timeout", "2"},
                          wine.env({std::string("STAND_IN_MODE=") + c.mode}), wine.dir);
        ASSERT_GT(cli.pid(), 0);
        ASSERT_TRUE(wine.waitForLog("waiting").has("waiting")) << cli.err();
        ASSERT_EQ(wine.standIns().size(), 1u);

        ASSERT_EQ(::kill(cli.pid(), SIGTERM), 0);
        EXPECT_EQ(cli.wait(), c.status) << cli.err();
        const StandInLog log = ReadStandInLog(wine.logPath());
        EXPECT_EQ(log.value("event"), "ctrl-c");
        EXPECT_EQ(log.has("exit"), c.exits);
        EXPECT_TRUE(wine.noStandInWithin(10s)) << "the Windows program outlived its supervisor";
    }
}

// A Windows program the game starts shares its console and its process group: the stop reaches
// it too, and the supervisor ends only once it is gone. The prefix's wineserver, which other
// servers share (here started first and persistent, as its unit starts it), is left running.
TEST(RealWineRun, AStopEndsTheProgramsTheGameStartedButNotTheWineserver) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const ChildRun server = RunChild({wine.machine.bin + "/wineserver", "-p"}, wine.env());
    ASSERT_EQ(server.status, 0) << server.err;
    const std::vector<pid_t> wineservers = wine.processes();
    ASSERT_EQ(wineservers.size(), 1u) << "the wineserver alone";

    const std::string config = configFile(wine, "ffa.cfg");
    BackgroundCli cli({"run", config, "--foreground", "--stop-timeout", "2"},
                      wine.env({"STAND_IN_MODE=child", "STAND_IN_CHILD_MODE=ignore-ctrl-c"}),
                      wine.dir);
    const std::string childLog = wine.logPath() + ".child";
    ASSERT_TRUE(wine.waitForLog("child").has("child")) << cli.err();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!ReadStandInLog(childLog).has("waiting") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    // Wine gives the child the Unix environment of its parent.
    ASSERT_EQ(wine.standIns().size(), 2u) << cli.err();

    ASSERT_EQ(::kill(cli.pid(), SIGTERM), 0);
    EXPECT_NE(cli.wait(), -1) << cli.err();
    EXPECT_EQ(ReadStandInLog(childLog).value("event"), "ctrl-c");
    EXPECT_TRUE(wine.noStandInWithin(0s)) << "the game's own child outlived the stop\n"
                                          << cli.err();
    EXPECT_EQ(::kill(wineservers[0], 0), 0) << "the stop ended the shared wineserver";
}

// A file name in `folder` that makes the Windows form of its path `windowsLength` characters long.
std::string nameForLength(const std::string& folder, std::size_t windowsLength) {
    return std::string(windowsLength - GameSeesPath(folder + "/").size() - 4, 'a') + ".cfg";
}

// The processes that have `path` open, with their names.
std::vector<std::pair<pid_t, std::string>> processesWithOpen(const std::string& path) {
    std::vector<std::pair<pid_t, std::string>> found;
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        for (const fs::directory_entry& fd :
             fs::directory_iterator(process.path() / "fd", unreadable)) {
            if (fs::read_symlink(fd.path(), unreadable) == path) {
                std::ifstream comm(process.path() / "comm");
                std::string command;
                std::getline(comm, command);
                found.emplace_back(std::stoi(name), command);
                break;
            }
        }
    }
    return found;
}

// The game's own process holds its file's lock. Wine's wineserver and services, started by the
// game as the prefix's first program, inherit the lock's descriptor but not the lock: while
// another server keeps them running, the file is free as soon as the game has ended.
TEST(RealWineRun, TheLockEndsWithTheGameWhileWinesOwnProcessesLiveOn) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    wine.endWine();
    const std::string config = configFile(wine, "ffa.cfg");
    const std::string other = configFile(wine, "other.cfg");
    const Result<GameLockFile> lock = GameLockFile::Open(config);
    ASSERT_TRUE(lock.ok) << lock.reason;

    const CliRun first = RunCli({"run", config}, on(wine, {"STAND_IN_MODE=ctrl-c:0"}));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(wine.waitForLog("waiting").has("waiting"));
    const pid_t game = std::stoi(first.out);
    const std::optional<GameLockHolder> holder = lock.value.Holder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, game);
    EXPECT_EQ(holder->configPath, config);
    const CliRun second = RunCli({"run", config}, on(wine));
    EXPECT_EQ(second.status, kCliBusy) << second.err;

    // Another server of the prefix keeps Wine's processes running after the game.
    const CliRun keeper = RunCli(
        {"run", other},
        on(wine, {"STAND_IN_MODE=ctrl-c:0", "STAND_IN_LOG=" + wine.logWindowsPath() + ".other"}));
    ASSERT_EQ(keeper.status, 0) << keeper.err;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ReadStandInLog(wine.logPath() + ".other").has("waiting") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(ReadStandInLog(wine.logPath() + ".other").has("waiting"));

    ASSERT_EQ(::kill(game, SIGINT), 0); // Ctrl+C: the game ends by itself
    EXPECT_EQ(wine.waitForLog("exit").value("exit"), "0");
    EXPECT_TRUE(EndsWithin(game, 30s));
    const std::vector<std::pair<pid_t, std::string>> inheritors =
        processesWithOpen(lock.value.path());
    bool wineserver = false;
    for (const auto& [pid, name] : inheritors)
        wineserver = wineserver || name.starts_with("wineserver");
    EXPECT_TRUE(wineserver) << "no wineserver has the lock's descriptor: this test no longer "
                               "shows that an inherited descriptor leaves the lock free";
    EXPECT_FALSE(lock.value.Holder()) << "held by process " << lock.value.Holder()->pid;

    const CliRun again = RunCli({"run", config, "--foreground"}, on(wine));
    EXPECT_EQ(again.status, 0) << again.err;
}

// Each path that Run refuses, for a backslash, a character Windows forbids in names and one
// outside Windows-1252, a closing dot or blank, a device's name or a length no Windows program
// opens, starts nothing at all: no Wine, no game.
TEST(RealWineRun, APathTheGameWouldReadAsAnotherFileStartsNothing) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const std::vector<std::string> names = {
        "back\\slash.cfg", "what?.cfg", "\xE2\x98\x83 snow.cfg",
        "ffa.cfg.",        "ffa.cfg ",  "ffa.cfg . .",
        "dir./ffa.cfg",    "nul.cfg",   "CON",
        "com1.cfg",        "lpt9",      "conin$",
        "nul.tar.cfg",     "nul .cfg",  nameForLength(wine.dir + "/refused", 260)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string config = configFile(wine, "refused/" + name);
        for (const char* mode : {"--foreground", "--detached"}) {
            std::vector<std::string> arguments{"run", config};
            if (std::string(mode) == "--foreground")
                arguments.push_back(mode);
            const CliRun run = RunCli(arguments, on(wine));
            EXPECT_EQ(run.status, kCliRefused) << mode;
            EXPECT_TRUE(
                run.err.starts_with("pyrelok32-cli: Cannot start the server with " + config))
                << run.err;
        }
    }
    EXPECT_TRUE(wine.processes().empty());
    EXPECT_FALSE(fs::exists(wine.logPath()));
}

// What those refusals keep from the game: given such a path by hand, the stand-in reads the
// file beside it whose name Windows makes of it, or nothing (its defaults). Names that only look
// alike, a folder named after a device or a path of 259 characters, are started by run and read
// as the file they name.
TEST(RealWineRun, ARefusedNameReadsAnotherFileAndAnAllowedOneItsOwn) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const auto file = [&wine](const std::string& relative, const std::string& gameName) {
        return wine.write(relative,
                          "[server config file]\r\nGameName=" + gameName + "\r\nMaxPlayers=8\r\n");
    };
    file("decoys/ffa.cfg", "Decoy");
    file("decoys/dir/ffa.cfg", "Decoy");
    const struct {
        std::string path;
        std::string read; // the GameName the stand-in reads
    } refused[] = {
        {file("decoys/ffa.cfg.", "Meant"), "Decoy"},
        {file("decoys/ffa.cfg ", "Meant"), "Decoy"},
        {file("decoys/ffa.cfg . .", "Meant"), "Decoy"},
        {file("decoys/dir./ffa.cfg", "Meant"), "Decoy"},
        {file("devices/nul.cfg", "Meant"), "(untitled)"},
        {file("devices/Com1 .cfg", "Meant"), "(untitled)"},
        {file("long/" + nameForLength(wine.dir + "/long", 260), "Meant"), "(untitled)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        fs::remove(wine.logPath());
        const ChildRun direct = RunChild({wine.machine.bin + "/wine", wine.gameDir + "/Main.exe",
                                          "-launched", "-dedicated", GameSeesPath(c.path)},
                                         wine.env(), {"", "", 60s});
        ASSERT_EQ(direct.status, 0) << direct.err;
        EXPECT_EQ(wine.waitForLog().value("text.GameName"), c.read);
        EXPECT_EQ(RunCli({"run", c.path, "--foreground"}, on(wine)).status, kCliRefused);
    }
    for (const std::string& allowed :
         {file("con/ffa.cfg", "Meant"), file("nul.d/ffa.cfg", "Meant"),
          file("long/" + nameForLength(wine.dir + "/long", 259), "Meant")}) {
        SCOPED_TRACE(allowed);
        fs::remove(wine.logPath());
        const CliRun run = RunCli({"run", allowed, "--foreground"}, on(wine));
        ASSERT_EQ(run.status, 0) << run.err;
        const StandInLog log = wine.waitForLog();
        EXPECT_EQ(log.value("file"), GameSeesPath(allowed));
        EXPECT_EQ(log.value("text.GameName"), "Meant");
    }
}

TEST(RealWineDoctor, EveryLineIsOkAgainstTheRunsPrefix) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    // With the test's own X display when there is one; without, the display line may only warn.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const CliRun run = RunCli(
        {"doctor"}, on(wine, display.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{"DISPLAY=" + display}));
    EXPECT_EQ(run.status, 0) << run.out;
    std::istringstream lines(run.out);
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        seen.push_back(line);
        if (display.empty() && line.starts_with("warn display: none"))
            continue;
        EXPECT_TRUE(line.starts_with("ok   ")) << line;
    }
    ASSERT_EQ(seen.size(), 8u) << run.out;
    EXPECT_TRUE(seen[1].starts_with("ok   registration: " + wine.gameDir + " (")) << seen[1];
    EXPECT_EQ(seen[4], "ok   Main.exe: " + wine.gameDir +
                           "/Main.exe (a 64-bit Windows program: started through wine)");
    EXPECT_TRUE(seen[5].starts_with("ok   wine: " + wine.machine.bin + "/wine (wine-8."))
        << seen[5];
    EXPECT_TRUE(wine.processes().empty()) << "doctor started something in the prefix";
}

// A file made by set, with values that test the writer: what the game reads through the Win32
// calls is, key by key, what show prints.
TEST(RealWineValues, WhatTheGameReadsOfAFileMadeBySetIsWhatShowPrints) {
    REQUIRE_REAL_WINE(64);
    const struct {
        const char* name;
        std::vector<std::string> assignments;
        std::string password; // a line on standard input
    } cases[] = {
        {"blanks at both ends, quotes, ; and = inside, Windows-1252 letters, the lower limits",
         {"GameName=  \"Friday\" FFA; mode=ctf  ",
          "ZNOUsername=Ren\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC", "MissionName=Polaris.v3l",
          "ScriptName=Capture The Flag", "ConnectionName=Direct TCP~IP", "MaxPlayers=2", "PPS=3",
          "RespawnTime=0", "TimeLimit=-2147483648", "KillGoal=-2147483648", "HostPort=1",
          "SendRotVel=1", "NoMultiBmp=1", "Peer2Peer=1", "AccurateCollisions=1", "UseSmoothing=1"},
         ""},
        {"255 and 256 characters, quotes around the whole value, the upper limits",
         {"GameName=" + std::string(255, 'g'), "ZNOUsername=" + std::string(256, 'u'),
          "MaxPlayers=16", "PPS=20", "RespawnTime=999", "TimeLimit=2147483647",
          "KillGoal=2147483647", "HostPort=65535", "BrightPlayers=0", "UseAutolag=0"},
         "\"hunter2\""},
        {"single quotes, blanks inside quotes, a password with blanks",
         {"GameName='Friday'", "ZNOUsername=\" padded \""},
         "  pass; word=  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealWine wine;
        const std::string file = wine.dir + "/set.cfg";
        std::vector<std::string> arguments{"set", file, "--create", "--password-stdin"};
        arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
        CliRunOptions options = on(wine);
        options.input = c.password + "\n";
        const CliRun set = RunCli(arguments, options);
        ASSERT_EQ(set.status, 0) << set.err;
        ExpectTheGameReadsWhatShowPrints(wine, file);
    }
}

// Debian's `apt install wine` brings the 64-bit Wine only, and most dedicated servers of the
// game's age are 32-bit programs.
TEST(RealWine32, A32BitGameRunsWhereThe32BitWineIsAndIsRefusedWithTheReasonWhereItIsNot) {
    REQUIRE_REAL_WINE(32);
    RealWine wine;
    const std::string game = wine.installStandIn("game32", 32);
    ASSERT_EQ(ReadWindowsProgramBits(game + "/Main.exe"), WindowsProgramBits::Bits32);
    ASSERT_EQ(ReadWindowsProgramBits(StandInProgram(64)), WindowsProgramBits::Bits64);
    const std::string config = configFile(wine, "ffa.cfg");
    const Wine32Support support = FindWine32Support(wine.machine.bin + "/wine");
    if (support == Wine32Support::Unknown)
        GTEST_SKIP() << "the 32-bit part of " << FindHostWine().wine
                     << " cannot be told from its files";

    // Wine itself, asked directly, shows whether the judgement holds.
    const ChildRun direct = RunChild({wine.machine.bin + "/wine", game + "/Main.exe", "-launched"},
                                     wine.env(), {"", "", 60s});
    ASSERT_FALSE(direct.timedOut);
    EXPECT_EQ(ReadStandInLog(wine.logPath()).has("exit"), support == Wine32Support::Present)
        << "Wine's own start of the 32-bit program disagrees with its 32-bit support, "
           "status "
        << direct.status;
    wine.endWine();
    fs::remove(wine.logPath());

    const CliRun run = RunCli({"run", config, "--foreground", "--game-dir", game},
                              on(wine, {"STAND_IN_MODE=exit:3"}));
    // doctor finds the game through the desktop tool's stored "Exec", in a prefix of its own.
    wine.write("home/.config/Varnock Network/Pyrelok32.conf", "[Settings]\nExec=" + game + "\n");
    const CliRun doctor = RunCli({"doctor"}, on(wine, {"WINEPREFIX=" + wine.dir + "/prefix"}));
    std::istringstream doctorLines(doctor.out);
    std::string mainExeLine;
    for (std::string line; std::getline(doctorLines, line);)
        if (line.find(" Main.exe: ") != std::string::npos)
            mainExeLine = line;
    if (support == Wine32Support::Present) {
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_EQ(wine.waitForLog().value("exists"), "1");
        EXPECT_EQ(mainExeLine, "ok   Main.exe: " + game +
                                   "/Main.exe (a 32-bit Windows program: started through wine, "
                                   "which runs them)");
        return;
    }
    // The number, the reason and the commands that add the 32-bit part.
    const std::string report = LaunchFailureText(kShellBadFormat, StartObstacle::NoWine32);
    EXPECT_EQ(run.status, kCliNoGame);
    EXPECT_EQ(run.err, "pyrelok32-cli: " + report + ": " + game + "/Main.exe\n");
    EXPECT_TRUE(wine.processes().empty()) << "something was started";
    EXPECT_FALSE(fs::exists(wine.logPath()));
    EXPECT_EQ(doctor.status, kCliNoGame);
    EXPECT_EQ(mainExeLine, "FAIL Main.exe: " + game + "/Main.exe: " + report) << doctor.out;
}

// status finds the Windows program a detached run started under the pid run printed, and stop
// ends it with Ctrl+C through the process group its lock records, whichever process of the
// group Wine started first (with the 32-bit loader, a 64-bit program is a second process of
// the group); the program's own Ctrl+C handler runs and its exit code comes back.
TEST(RealWineRun, StatusFindsTheGameAndStopEndsItWithCtrlC) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const std::string config = configFile(wine, "ffa.cfg");
    const CliRun run = RunCli({"run", config}, on(wine, {"STAND_IN_MODE=ctrl-c:3"}));
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(wine.waitForLog("waiting").has("waiting"));
    const std::string pid = run.out.substr(0, run.out.find('\n'));

    const CliRun status = RunCli({"status", config}, on(wine));
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(status.out.starts_with(pid + "  ")) << status.out;
    EXPECT_TRUE(status.out.ends_with("  " + config + "\n")) << status.out;

    const CliRun stop = RunCli({"stop", config, "--stop-timeout", "30"}, on(wine));
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.err.find("SIGTERM\n"), std::string::npos) << stop.err;
    EXPECT_NE(stop.err.find("has ended"), std::string::npos) << stop.err;
    const StandInLog log = ReadStandInLog(wine.logPath());
    EXPECT_EQ(log.value("event"), "ctrl-c");
    EXPECT_EQ(log.value("exit"), "3");
    EXPECT_TRUE(wine.noStandInWithin(10s));
    EXPECT_EQ(RunCli({"status", config}, on(wine)).status, 3);
}

} // namespace
