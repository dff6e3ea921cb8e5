// Saves on the file systems where these files really live, which show the user's own files
// under another owner or with one fixed mode. Each is mounted by the test itself (see
// MountedFileSystem.h) and skipped with the reason where that cannot be done.
#include "tests/config/MountedFileSystem.h"

#include "OtherAccount.h"
#include "TempDir.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"
#include "config/WriterLock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

using namespace mounted;

ServerConfig record(const char* name) {
    ServerConfig config;
    config.m_strGameName = name;
    config.m_strZNOPassword = "secret";
    return config;
}

// False where this account may not set the file's times (exFAT without uid=).
bool ageBy(const std::string& path, int seconds) {
    const timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW) == 0;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What a user does with the file on such a file system, run as the saving account; the first
// thing that is not as it should be, or empty.
std::string saveAsAUserWould(const std::string& folder, bool fixedModes) {
    const std::string path = folder + "/ffa.cfg";
    const std::string expectedWarning =
        fixedModes ? "every local user can read " + path + ", which holds the ZNO password" : "";
    WriteResult created = WriteServerConfigFile(record("New"), path);
    if (!created.ok)
        return "create: " + created.reason;
    if (created.warning != expectedWarning)
        return "create warned \"" + created.warning + "\"";
    if (ReadServerConfigFile(path).m_strGameName != "New")
        return "create: not read back";

    // A killed save's leftover, the user's own backup, and a save running elsewhere.
    const std::string old = folder + "/.ffa.cfg.pyrelok32-a1B2c3~";
    const std::string running = folder + "/.ffa.cfg.pyrelok32-d4E5f6~";
    const std::string backup = folder + "/.ffa.cfg.backup";
    for (const std::string& name : {old, running, backup})
        writeFile(name, "left");
    const bool aged =
        ageBy(old, kLeftoverAgeSeconds + 60) && ageBy(backup, kLeftoverAgeSeconds + 60);
    const WriteResult changed = WriteServerConfigFile(record("Changed"), path);
    if (!changed.ok)
        return "change: " + changed.reason;
    if (aged && std::filesystem::exists(old))
        return "change: the old leftover stayed";
    std::filesystem::remove(old);
    if (!std::filesystem::exists(running) || !std::filesystem::exists(backup))
        return "change: removed what was not its own leftover";
    std::filesystem::remove(running);
    std::filesystem::remove(backup);
    const WriteResult unchanged = WriteServerConfigFile(record("Changed"), path);
    if (!unchanged.ok)
        return "unchanged: " + unchanged.reason;
    if (namesIn(folder) != std::set<std::string>{"ffa.cfg"})
        return "a temporary file was left";

    // The user's own link, where the file system has links.
    if (symlink("ffa.cfg", (folder + "/link.cfg").c_str()) == 0) {
        const WriteResult linked = WriteServerConfigFile(record("Linked"), folder + "/link.cfg");
        if (!linked.ok)
            return "through the user's own link: " + linked.reason;
        if (ReadServerConfigFile(path).m_strGameName != "Linked")
            return "through the user's own link: not saved";
        std::filesystem::remove(folder + "/link.cfg");
    }

    // A read-only file, where the file system keeps the mode.
    struct stat st {};
    if (chmod(path.c_str(), 0444) == 0 && stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
        const std::string before = readFile(path);
        const WriteResult refused = WriteServerConfigFile(record("Refused"), path);
        if (refused.ok ||
            refused.reason != "You have no permission to change the file " + path + ".")
            return "a read-only file: " + (refused.ok ? "replaced" : refused.reason);
        if (readFile(path) != before)
            return "a read-only file: changed";
    }
    return {};
}

struct MountCase {
    const char* what;
    Kind kind;
    const char* options;
    Account saver;
    bool fixedModes; // the file system shows every file with one mode, whatever is asked
};

class OnMountedFileSystem : public ::testing::TestWithParam<MountCase> {};

TEST_P(OnMountedFileSystem, CreateChangeAndUnchangedSavesWorkAndLeaveNothing) {
    const MountCase& c = GetParam();
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    Mount mount(work, c.kind, c.options);
    if (!mount.skipReason().empty())
        GTEST_SKIP() << c.what << ": " << mount.skipReason();
    const std::string folder = mount.point() + "/servers";
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 0777);

    const ChildOutcome saved =
        RunAs(c.saver, [&] { return saveAsAUserWould(folder, c.fixedModes); });
    if (saved.end == ChildOutcome::End::CouldNotSwitch)
        GTEST_SKIP() << saved.text;
    ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
    EXPECT_EQ(saved.text, "");
}

const Account kUser{1001, 1001};

INSTANTIATE_TEST_SUITE_P(
    Kinds, OnMountedFileSystem,
    ::testing::Values(
        MountCase{"ntfs-3g", Kind::Ntfs3g, "", kUser, true},
        MountCase{"ntfs-3g with uid=, root saving", Kind::Ntfs3g, "uid=1001,gid=1001", kRoot, true},
        MountCase{"ntfs-3g with permissions", Kind::Ntfs3g, "permissions", kUser, false},
        MountCase{"exFAT", Kind::Exfat, "", kRoot, true},
        // Every file root's 0777, and no change of mode allowed to the user: saves still work.
        MountCase{"exFAT without uid=, the user saving", Kind::Exfat, "", kUser, true},
        MountCase{"exFAT with uid=, root saving", Kind::Exfat, "uid=1001,gid=1001", kRoot, true},
        MountCase{"exFAT with uid=", Kind::Exfat, "uid=1001,gid=1001", kUser, true},
        MountCase{"vfat with uid=, root saving", Kind::Vfat, "uid=1001,gid=1001", kRoot, true},
        MountCase{"sshfs", Kind::Sshfs, "", kUser, false},
        MountCase{"sshfs with idmap=user, root saving", Kind::Sshfs, "idmap=user", kRoot, false}),
    [](const auto& info) {
        std::string name;
        for (const char ch : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// sshfs without idmap shows the user's files as the server's account: a file of the user's
// shared with a group, in a sticky folder, is still the user's and keeps its group and mode.
TEST(OnSshfs, TheUsersFileKeepsItsGroupAndModeInAStickyFolder) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    Mount mount(work, Kind::Sshfs, "");
    if (!mount.skipReason().empty())
        GTEST_SKIP() << mount.skipReason();
    // Made on the server's side by its account, as the user's earlier save over sshfs made it.
    const std::string served = mount.served() + "/ffa.cfg";
    writeFile(served, "[server config file]\r\nGameName=Old\r\n");
    ASSERT_EQ(chown(served.c_str(), 65534, 1002), 0);
    ASSERT_EQ(chmod(served.c_str(), 0640), 0);

    const std::string path = mount.point() + "/ffa.cfg";
    const ChildOutcome saved = RunAs(kUser, [&] {
        const WriteResult result = WriteServerConfigFile(record("New"), path);
        return result.ok ? std::string() : result.reason;
    });
    if (saved.end == ChildOutcome::End::CouldNotSwitch)
        GTEST_SKIP() << saved.text;
    ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
    EXPECT_EQ(saved.text, "");
    struct stat st {};
    ASSERT_EQ(stat(served.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 1002u);
    EXPECT_EQ(ReadServerConfigFile(served).m_strGameName, "New");
}

// What one machine's saves of a shared file found: each save sets its own key to its round,
// so the file it reads must hold its last saved round (else an update of its was lost) and
// every key (else the read was cut).
struct ClientTally {
    int saved = 0, failed = 0, lostUpdates = 0, cutReads = 0, missingReads = 0;
    std::set<std::string> reasons;
};

ClientTally saveRounds(const std::string& path, const char* key, int rounds) {
    ClientTally tally;
    int last = -1;
    for (int round = 0; round < rounds; ++round) {
        const WriteResult result = EditServerConfigFile(path, [&](ProfileFile& file, bool exists) {
            const std::vector<std::optional<std::string>> texts = FindServerConfigTexts(file);
            if (exists && std::any_of(texts.begin(), texts.end(), [](const auto& t) { return !t; }))
                ++tally.cutReads;
            const std::optional<std::string> mine = file.findString(kServerConfigSection, key);
            if (!exists)
                ++tally.missingReads; // a new file is only ever created where there is none
            else if (last >= 0 && mine != std::to_string(last))
                ++tally.lostUpdates;
            file.setString(kServerConfigSection, key, std::to_string(round));
            return WriteResult::Success();
        });
        if (result.ok) {
            ++tally.saved;
            last = round;
        } else {
            ++tally.failed;
            tally.reasons.insert(result.reason);
        }
    }
    return tally;
}

// Two machines that mount one served folder with sshfs (two clients on loopback, each with its
// own caches, and no lock that reaches the other) save one file at once, then one after the
// other with a pause: no save fails, no update is lost unseen, and the file is whole each time.
TEST(OnSshfs, TwoClientsSavingOneFileLoseNoUpdateAndCutNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    Mount first(work, Kind::Sshfs, "", "first");
    if (!first.skipReason().empty())
        GTEST_SKIP() << first.skipReason();
    Mount second(work, Kind::Sshfs, "", "second", first.served());
    if (!second.skipReason().empty())
        GTEST_SKIP() << second.skipReason();
    const std::string a = first.point() + "/ffa.cfg";
    const std::string b = second.point() + "/ffa.cfg";
    const WriteResult created = WriteServerConfigFile(record("Shared"), a);
    ASSERT_TRUE(created.ok) << created.reason;

    const char* count = std::getenv("PYRELOK32_SSHFS_SAVES");
    const int rounds = count ? std::atoi(count) : 40;
    ClientTally tallyA, tallyB;
    std::thread other([&] { tallyB = saveRounds(b, "TimeLimit", rounds); });
    tallyA = saveRounds(a, "KillGoal", rounds);
    other.join();
    for (const ClientTally* t : {&tallyA, &tallyB}) {
        std::cout << "sshfs client: " << t->saved << " saved, " << t->failed << " failed, "
                  << t->lostUpdates << " lost updates, " << t->cutReads << " cut reads, "
                  << t->missingReads << " reads that found no file\n";
        for (const std::string& reason : t->reasons)
            std::cout << "  " << reason << "\n";
    }
    EXPECT_EQ(tallyA.lostUpdates + tallyB.lostUpdates, 0);
    EXPECT_EQ(tallyA.cutReads + tallyB.cutReads, 0);
    EXPECT_EQ(tallyA.failed + tallyB.failed, 0);
    EXPECT_EQ(tallyA.missingReads + tallyB.missingReads, 0);
    const ServerConfig both = ReadServerConfigFile(first.served() + "/ffa.cfg");
    EXPECT_EQ(both.m_nKillGoal, tallyA.saved > 0 ? rounds - 1 : 0);

    // One after the other, 2 s apart, each through its own mount: each save sees the whole of
    // what the other wrote, longer or shorter.
    const std::string names[] = {"A much longer name than before", "B", "Another long name", "C"};
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(2s);
        const std::string& path = i % 2 == 0 ? b : a;
        const WriteResult set = EditServerConfigFile(path, [&](ProfileFile& file, bool) {
            file.setString(kServerConfigSection, "GameName", names[i]);
            return WriteResult::Success();
        });
        ASSERT_TRUE(set.ok) << set.reason;
        const std::string served = readFile(first.served() + "/ffa.cfg");
        const ServerConfig now = ReadServerConfig(ProfileFile::fromBytes(served));
        EXPECT_EQ(now.m_strGameName, names[i]);
        EXPECT_TRUE(served.ends_with("Peer2Peer=0\r\n")) << served;
        EXPECT_EQ(now.m_strZNOPassword, "secret");
    }
}

// On sshfs the lock is a lock file beside the file: what stands under its name and is no such
// lock (a link, a folder), or one a killed save left a minute ago or more, keeps no save out.
TEST(OnSshfs, WhatStandsUnderTheLockFilesNameAndIsNoLiveLockIsPassedBy) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    TempDir work;
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    Mount mount(work, Kind::Sshfs, "");
    if (!mount.skipReason().empty())
        GTEST_SKIP() << mount.skipReason();
    // Planted through the mount, so that the client's cache knows what stands there.
    const std::string served = mount.point() + "/.ffa.cfg.pyrelok32-lock~";
    const std::string path = mount.point() + "/ffa.cfg";
    const struct {
        const char* name;
        std::function<void()> plant;
        bool remains;
    } cases[] = {
        {"a link", [&] { std::filesystem::create_symlink("/etc/passwd", served); }, true},
        {"a folder", [&] { std::filesystem::create_directory(served); }, true},
        {"a killed save's lock file",
         [&] {
             writeFile(served, "");
             ageBy(served, kSharedLockStaleSeconds + 5);
         },
         false},
    };
    for (const auto& c : cases) {
        c.plant();
        const auto started = std::chrono::steady_clock::now();
        const WriteResult saved = WriteServerConfigFile(record(c.name), path);
        EXPECT_TRUE(saved.ok) << c.name << ": " << saved.reason;
        EXPECT_LT(std::chrono::steady_clock::now() - started, kWriterLockPatience) << c.name;
        EXPECT_EQ(ReadServerConfigFile(mount.served() + "/ffa.cfg").m_strGameName, c.name);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(served)), c.remains)
            << c.name;
        std::filesystem::remove(served);
    }
}

} // namespace
