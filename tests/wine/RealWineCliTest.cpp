// pyrelok32-cli against the host's real Wine and the run's prefix, with the stand-in for Main.exe
// registered there: what the game is given, what it reads, how it ends, and what doctor says.
#include "cli/CliOutput.h"
#include "cli/ServerSeams.h"
#include "platform/WindowsProgram.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/wine/RealWine.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the supervisor ends with when SIGTERM reaches it while the game runs: Wine ends the
// Windows program at once (no handler of its own runs), and its signal is passed on.
constexpr int kStatusAfterSigterm = 128 + SIGTERM;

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

TEST(RealWineRun, SigtermToTheSupervisorEndsTheWindowsProgram) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    const std::string config = configFile(wine, "ffa.cfg");
    BackgroundCli cli({"run", config, "--foreground"}, wine.env({"STAND_IN_MODE=ctrl-c:7"}),
                      wine.dir);
    ASSERT_GT(cli.pid(), 0);
    ASSERT_TRUE(wine.waitForLog("waiting").has("waiting")) << cli.err();
    ASSERT_EQ(wine.standIns().size(), 1u);

    ASSERT_EQ(::kill(cli.pid(), SIGTERM), 0);
    EXPECT_EQ(cli.wait(), kStatusAfterSigterm) << cli.err();
    EXPECT_TRUE(wine.noStandInWithin(10s)) << "the Windows program outlived its supervisor";
}

// Each path that Run refuses, for a backslash, a character Windows forbids in names and one
// outside Windows-1252, starts nothing at all: no Wine, no game.
TEST(RealWineRun, APathTheGameWouldReadAsAnotherFileStartsNothing) {
    REQUIRE_REAL_WINE(64);
    RealWine wine;
    for (const char* name : {"back\\slash.cfg", "what?.cfg", "\xE2\x98\x83 snow.cfg"}) {
        SCOPED_TRACE(name);
        const std::string config = configFile(wine, std::string("refused/") + name);
        for (const char* mode : {"--foreground", "--detached"}) {
            std::vector<std::string> arguments{"run", config};
            if (std::string(mode) == "--foreground")
                arguments.push_back(mode);
            const CliRun run = RunCli(arguments, on(wine));
            EXPECT_EQ(run.status, kCliRefused) << mode;
            EXPECT_NE(run.err.find("Rename the file or folder."), std::string::npos) << run.err;
        }
    }
    EXPECT_TRUE(wine.processes().empty());
    EXPECT_FALSE(fs::exists(wine.logPath()));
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
                           "/Main.exe (a Windows program: started through wine)");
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
        EXPECT_EQ(mainExeLine,
                  "ok   Main.exe: " + game + "/Main.exe (a Windows program: started through wine)");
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

} // namespace
