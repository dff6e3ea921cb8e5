// Many writers on one file: pyrelok32-cli set started many times at once, and the desktop
// tool's save beside a set, through the real binary. No update is lost, and each says what it
// did.
#include "config/SaveFolder.h"
#include "config/ServerConfigFile.h"
#include "config/WriterLock.h"
#include "tests/cli/CliRunner.h"
#include "tests/config/TempDir.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Writes the file each test starts from, as the tools write it: a fresh record named Start with
// the two flags a fresh record has on (BrightPlayers, UseAutolag) off, so that the first round's
// sets change every key. What the file then holds.
std::string writeStartFile(const std::string& path) {
    ServerConfig start;
    start.m_strGameName = "Start";
    start.m_bBrightShips = 0;
    start.m_bUseAutolag = 0;
    const WriteResult written = WriteServerConfigFile(start, path);
    EXPECT_TRUE(written.ok) << written.reason;
    return readFile(path);
}

// Sixteen keys and the value each is set to in a round: every round changes every one of them.
struct Assignment {
    const char* key;
    std::int32_t ServerConfig::*number; // null for the game name
    std::int32_t first;                 // a number: first + round % span
    std::int32_t span;                  // 2 for a flag or a choice
    std::array<const char*, 2> names{}; // a choice's two names, by index

    // The number the file then holds: a choice's index.
    std::int32_t read(int round) const {
        return span == 2 ? (round + 1) % 2 : first + round % span;
    }
    std::string value(int round) const {
        if (!number)
            return "Round " + std::to_string(round);
        return names[0] ? names[read(round)] : std::to_string(read(round));
    }
};

const Assignment kAssignments[] = {
    {"GameName", nullptr, 0, 0},
    {"MissionName", &ServerConfig::m_nMission, 0, 2, {"TheCore.v3l", "Polaris.v3l"}},
    {"ScriptName", &ServerConfig::m_nGameType, 0, 2, {"Anarchy", "Capture The Flag"}},
    {"ConnectionName",
     &ServerConfig::m_nConnectionType,
     0,
     2,
     {"Zenthari Online", "Direct TCP~IP"}},
    {"PPS", &ServerConfig::m_nPacketsPerSecond, 3, 18},
    {"TimeLimit", &ServerConfig::m_nTimeLimit, 100, 1000},
    {"KillGoal", &ServerConfig::m_nKillGoal, 200, 1000},
    {"RespawnTime", &ServerConfig::m_nRespawnTime, 300, 600},
    {"MaxPlayers", &ServerConfig::m_nMaxPlayers, 2, 15},
    {"HostPort", &ServerConfig::m_lHostPort, 2300, 1000},
    {"SendRotVel", &ServerConfig::m_bUseRotVel, 0, 2},
    {"BrightPlayers", &ServerConfig::m_bBrightShips, 0, 2},
    {"UseSmoothing", &ServerConfig::m_bUseSmoothing, 0, 2},
    {"UseAutolag", &ServerConfig::m_bUseAutolag, 0, 2},
    {"NoMultiBmp", &ServerConfig::m_bTransmitShipLogos, 0, 2},
    {"Peer2Peer", &ServerConfig::m_bPeer2Peer, 0, 2},
};

// Sixteen sets of sixteen keys, started together and held at the lock until all have started,
// twenty times: every value is kept, and every one of them says "changed".
TEST(CliSetInParallel, SixteenSetsStartedTogetherKeepEveryValue) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeStartFile(path);
    int kept = 0, reportedChanged = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<CliRun> runs(std::size(kAssignments));
        std::vector<std::thread> sets;
        {
            // Held while they start, so that all sixteen wait for it at once.
            WriterLock held = WriterLock::Take(path);
            ASSERT_EQ(held.state(), WriterLock::State::Held);
            for (std::size_t i = 0; i < std::size(kAssignments); ++i) {
                const Assignment& a = kAssignments[i];
                sets.emplace_back([&runs, &path, &a, round, i] {
                    runs[i] = RunCli({"set", path, std::string(a.key) + "=" + a.value(round)});
                });
            }
            std::this_thread::sleep_for(200ms);
        }
        for (std::thread& set : sets)
            set.join();

        const ServerConfig read = ReadServerConfigFile(path);
        for (std::size_t i = 0; i < std::size(kAssignments); ++i) {
            const Assignment& a = kAssignments[i];
            const CliRun& run = runs[i];
            EXPECT_EQ(run.status, 0) << a.key << " in round " << round << ": " << run.err;
            EXPECT_EQ(run.out, "changed\n") << a.key << " in round " << round;
            EXPECT_EQ(run.err, "") << a.key << " in round " << round;
            reportedChanged += run.out == "changed\n";
            const bool holds =
                a.number ? read.*a.number == a.read(round) : read.m_strGameName == a.value(round);
            EXPECT_TRUE(holds) << a.key << " lost in round " << round;
            kept += holds;
        }
    }
    RecordProperty("values_kept", kept);
    RecordProperty("changed_reported", reportedChanged);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The desktop tool's save of the form (MaxPlayers changed on it) and a set of another key,
// both waiting at the lock and let go together, twenty times, in whichever order they get it:
// the file keeps both, and the form's record then holds the set's value too when the set came
// first.
TEST(OneWriter, ADesktopSaveRacingASetKeepsBoth) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    int setFirst = 0;
    for (int round = 0; round < 20; ++round) {
        writeStartFile(path);
        ServerConfig form = ReadServerConfigFile(path);
        const ServerConfig opened = form;
        form.m_nMaxPlayers = 2 + round % 15;
        const std::string port = std::to_string(3000 + round);

        CliRun set;
        WriteResult saved;
        {
            WriterLock held = WriterLock::Take(path);
            ASSERT_EQ(held.state(), WriterLock::State::Held);
            std::thread cli([&] { set = RunCli({"set", path, "HostPort=" + port}); });
            std::thread desktop([&] { saved = MergeServerConfigFile(form, path, opened); });
            // Let go at another moment of their waiting each round, so that each comes first
            // in some rounds.
            std::this_thread::sleep_for(150ms + std::chrono::milliseconds(round * 13 % 32));
            held.release();
            cli.join();
            desktop.join();
        }
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, "changed\n");
        EXPECT_TRUE(saved.ok) << saved.reason;
        const ServerConfig read = ReadServerConfigFile(path);
        EXPECT_EQ(read.m_nMaxPlayers, 2 + round % 15) << "round " << round;
        EXPECT_EQ(read.m_lHostPort, 3000 + round) << "round " << round;
        if (form.m_lHostPort == 3000 + round) {
            ++setFirst;
            EXPECT_EQ(form, read) << "round " << round;
        } else {
            EXPECT_EQ(form.m_lHostPort, 0) << "round " << round;
        }
    }
    RecordProperty("set_first", setFirst);
}

// This process's name, as the kernel keeps it (at most 15 bytes).
std::string ProcessName() {
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return name;
}

// A set that finds the file kept busy by another save for all of the lock's patience.
TEST(CliSet, AFileAnotherSaveKeepsBusyIsLeftAsItWasWithStatus75) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    const std::string before = writeStartFile(path);
    const WriterLock held = WriterLock::Take(path);
    ASSERT_EQ(held.state(), WriterLock::State::Held);
    const CliRun run = RunCli({"set", path, "MaxPlayers=12"});
    EXPECT_EQ(run.status, 75);
    EXPECT_EQ(run.out, "");
    // The holder is named: this test's own process, as the account that runs the tests.
    EXPECT_EQ(run.err, "pyrelok32-cli: " + path + " is busy: process " + std::to_string(getpid()) +
                           " (" + ProcessName() + ") of account " + OwnerName(geteuid()) +
                           " holds its writer lock (on " + path +
                           " itself) while it saves it. Nothing was saved.\n");
    EXPECT_EQ(readFile(path), before);
}

} // namespace
