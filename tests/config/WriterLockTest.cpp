// The writer lock every save of a server configuration file holds: who it keeps out, what it
// locks when links stand for the file, and what it leaves behind.
#include "config/WriterLock.h"

#include "OtherAccount.h"
#include "TempDir.h"
#include "config/FileIo.h"
#include "config/ServerConfigFile.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

const std::string kFile = "[server config file]\r\nGameName=Old\r\nMaxPlayers=8\r\n";

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every name that stands for one file takes the one lock of the file the links lead to.
TEST(WriterLock, EveryNameOfTheFileWaitsForTheSaveThatHoldsIt) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("servers"));
    std::filesystem::create_directory(dir.path("links"));
    const std::string file = dir.path("servers/ffa.cfg");
    writeFile(file, kFile);
    std::filesystem::create_symlink(file, dir.path("links/direct.cfg"));
    std::filesystem::create_symlink("../links/direct.cfg", dir.path("links/chain.cfg"));
    std::filesystem::create_directory_symlink(dir.path("servers"), dir.path("folder-link"));

    WriterLock held = WriterLock::Take(file);
    ASSERT_EQ(held.state(), WriterLock::State::Held) << held.reason();
    // Beside the file, not beside a link: a save through a link replaces the file.
    EXPECT_EQ(namesIn(dir.path("servers")),
              (std::set<std::string>{".ffa.cfg.pyrelok32-lock~", "ffa.cfg"}));
    EXPECT_EQ(namesIn(dir.path("links")), (std::set<std::string>{"chain.cfg", "direct.cfg"}));

    // Each name, and the file the message names.
    const std::pair<std::string, std::string> names[] = {
        {file, file},
        {dir.path("links/direct.cfg"), file},
        {dir.path("links/chain.cfg"), file},
        {dir.path("folder-link/ffa.cfg"), dir.path("folder-link/ffa.cfg")},
    };
    for (const auto& [name, shown] : names) {
        const auto started = std::chrono::steady_clock::now();
        const WriterLock other = WriterLock::Take(name, 200ms);
        EXPECT_EQ(other.state(), WriterLock::State::Busy) << name;
        EXPECT_EQ(other.reason(),
                  shown + " is busy: another save of it is still running. Nothing was saved.")
            << name;
        EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms) << name;
    }
    // A file of another name, in the same folder, has a lock of its own.
    EXPECT_EQ(WriterLock::Take(dir.path("servers/other.cfg"), 0ms).state(),
              WriterLock::State::Held);

    // Let go, it is the next save's at once, and leaves nothing behind.
    held.release();
    WriterLock next = WriterLock::Take(dir.path("links/chain.cfg"), 0ms);
    EXPECT_EQ(next.state(), WriterLock::State::Held) << next.reason();
    next.release();
    EXPECT_EQ(namesIn(dir.path("servers")), std::set<std::string>{"ffa.cfg"});
}

// The save that cannot get the lock writes nothing, and says why.
TEST(WriterLock, ASaveThatFindsTheFileBusyLeavesItAsItWas) {
    TempDir dir;
    const std::string file = dir.path("ffa.cfg");
    writeFile(file, kFile);
    const WriterLock held = WriterLock::Take(file);
    ASSERT_EQ(held.state(), WriterLock::State::Held);

    ServerConfig config = ReadServerConfigFile(file);
    config.m_nMaxPlayers = 12;
    const auto started = std::chrono::steady_clock::now();
    const WriteResult result = WriteServerConfigFile(config, file);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason,
              file + " is busy: another save of it is still running. Nothing was saved.");
    EXPECT_GE(waited, kWriterLockPatience);
    EXPECT_LT(waited, kWriterLockPatience + 2s);
    EXPECT_EQ(readFile(file), kFile);
}

// Another account that saves the same file in a folder it may write but not read (mode 0730):
// the folder cannot be opened to be locked, the lock file beside the file can; it is readable
// whatever the umask of the save that made it, so that each waits for the other.
TEST(WriterLock, AccountsThatShareTheFileShareItsLockInAFolderTheyCannotRead) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another account is needed";
    TempDir dir;
    const std::string folder = dir.path("shared");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const Account user = TestUser();
    ASSERT_EQ(chown(folder.c_str(), 0, user.gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0730), 0);
    const std::string file = folder + "/ffa.cfg";
    writeFile(file, kFile);
    ASSERT_EQ(chown(file.c_str(), 0, user.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0660), 0);

    const mode_t umaskBefore = umask(077);
    WriterLock held = WriterLock::Take(file);
    umask(umaskBefore);
    ASSERT_EQ(held.state(), WriterLock::State::Held) << held.reason();
    const ChildOutcome waited = RunAs(user, [&] {
        const WriterLock other = WriterLock::Take(file, 100ms);
        return other.state() == WriterLock::State::Busy ? std::string("busy") : other.reason();
    });
    EXPECT_EQ(waited.text, "busy");

    held.release();
    const ChildOutcome saved = RunAs(user, [&] {
        ServerConfig config = ReadServerConfigFile(file);
        config.m_nMaxPlayers = 12;
        const WriteResult result = WriteServerConfigFile(config, file);
        return result.ok ? std::string("saved") : result.reason;
    });
    EXPECT_EQ(saved.text, "saved");
    EXPECT_EQ(ReadServerConfigFile(file).m_nMaxPlayers, 12);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"ffa.cfg"});
}

// What stands under the lock file's name and is no lock file of ours is never used or
// touched, and nothing is saved.
TEST(WriterLock, WhatStandsUnderTheLockFilesNameAndIsNoLockFileIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string& lockFile, const std::string& victim)> plant;
        const char* reason; // after "Nothing was saved: <lock file>"
    };
    const std::vector<Case> cases = {
        {"a symbolic link",
         [](const std::string& lockFile, const std::string& victim) {
             std::filesystem::create_symlink(victim, lockFile);
         },
         ", the lock file of %s, is a symbolic link."},
        {"a folder",
         [](const std::string& lockFile, const std::string&) {
             std::filesystem::create_directory(lockFile);
         },
         ", the lock file of %s, is not a regular file."},
        {"a FIFO",
         [](const std::string& lockFile, const std::string&) {
             ASSERT_EQ(mkfifo(lockFile.c_str(), 0644), 0);
         },
         ", the lock file of %s, is not a regular file."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.path("ffa.cfg");
        const std::string lockFile = dir.path(".ffa.cfg.pyrelok32-lock~");
        const std::string victim = dir.path("victim");
        writeFile(file, kFile);
        writeFile(victim, "the user's own\n");
        c.plant(lockFile, victim);

        ServerConfig config = ReadServerConfigFile(file);
        config.m_nMaxPlayers = 12;
        const WriteResult result = WriteServerConfigFile(config, file);
        std::string reason = "Nothing was saved: " + lockFile + c.reason;
        reason.replace(reason.find("%s"), 2, file);
        EXPECT_EQ(result.reason, reason) << c.name;
        EXPECT_EQ(readFile(file), kFile) << c.name;
        EXPECT_EQ(readFile(victim), "the user's own\n") << c.name;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lockFile))) << c.name;
    }
}

} // namespace
