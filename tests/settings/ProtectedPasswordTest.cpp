/*
 * Tests that SodiumPasswordProtector seals a password under a key file and that
 * WriteProtectedProfileString stores only the sealed bytes. A protector is tied to a key
 * directory: two objects on the same directory act as one user, another directory acts as another
 * user. The first tests cover the round trip and the creation of the key; the later ones damage
 * the sealed bytes or the key file and expect both directions to give nothing. The fixtures clear
 * their directories around each test, so no key carries over.
 */
#include "settings/ProtectedPassword.h"

#include "settings/MemorySettingsStore.h"
#include "settings/QtSettingsStore.h"
#include "tests/settings/TempHome.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A path that cannot be opened gives an empty string, the same as an empty file.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission bits; a failure gives 0, which matches none of the modes expected
// here.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ProtectedPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default key directory and the Qt store's file lie outside m_base, so an earlier
        // test's key or password would otherwise still be there.
        fs::remove_all(TempDataHome());
        fs::remove_all(fs::path(TempConfigHome()) / "Varnock Network");
        fs::create_directories(m_base);
        // Sets exactly 0700, whatever the umask made of the new directory.
        fs::permissions(m_base, fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(m_base); }

    const fs::path m_base = fs::path(TempHome()) / "keys";
    // SetUp does not create this one, so the protector has to make it on first use.
    const fs::path m_keyDir = m_base / "Pyrelok32";
};

TEST_F(ProtectedPasswordTest, SameUserRecoversItAndTheStoreFileHoldsNoTrace) {
    {
        // The inner scope ends the writing store and protector before the file is read, so what
        // follows can rely only on what reached the disk.
        QtSettingsStore store;
        SodiumPasswordProtector protector(m_keyDir.string());
        ASSERT_TRUE(WriteProtectedProfileString(store, protector, "Settings", "ZNOPassword",
                                                "hunter2-secret"));
    }
    const std::string file =
        readBytes(fs::path(TempConfigHome()) / "Varnock Network" / "Pyrelok32.conf");
    // A byte-array value; Qt quotes it when the bytes need it.
    ASSERT_NE(file.find("ZNOPassword="), std::string::npos) << file;
    ASSERT_NE(file.find("@ByteArray("), std::string::npos) << file;
    EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;

    QtSettingsStore store;
    // Read back through a second store object, so the bytes have made the full trip through the
    // file.
    const auto stored = store.GetProfileBinary("Settings", "ZNOPassword");
    ASSERT_TRUE(stored);
    SodiumPasswordProtector later(m_keyDir.string()); // a later run of the same user
    EXPECT_EQ(later.Unprotect(*stored), "hunter2-secret");

    // A fresh nonce each time: the same password never gives the same bytes twice.
    EXPECT_NE(later.Protect("hunter2-secret"), later.Protect("hunter2-secret"));
}

TEST_F(ProtectedPasswordTest, FirstUseCreatesAPrivateKey) {
    SodiumPasswordProtector protector(m_keyDir.string());
    ASSERT_TRUE(protector.Protect("x"));
    EXPECT_EQ(modeOf(m_keyDir), 0700u);
    EXPECT_EQ(modeOf(m_keyDir / "password.key"), 0600u);
    // The full key length; the WrongSize case further down cuts one byte off it.
    EXPECT_EQ(fs::file_size(m_keyDir / "password.key"), 32u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_keyDir), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(ProtectedPasswordTest, DefaultKeyLivesUnderTheXdgDataDirectory) {
    // Without an argument the protector picks its own directory, which must lie in the test's data
    // home and not in the real user's.
    SodiumPasswordProtector protector;
    ASSERT_TRUE(protector.Protect("x"));
    EXPECT_TRUE(
        fs::exists(fs::path(TempDataHome()) / "Varnock Network" / "Pyrelok32" / "password.key"));
}

TEST_F(ProtectedPasswordTest, EmptyPasswordIsStoredProtectedToo) {
    MemorySettingsStore store;
    SodiumPasswordProtector protector(m_keyDir.string());
    ASSERT_TRUE(WriteProtectedProfileString(store, protector, "Settings", "ZNOPassword", ""));
    const auto stored = store.GetProfileBinary("Settings", "ZNOPassword");
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->size(), 32u); // nonce and tag, even around nothing
    // An optional holding "" is not equal to nullopt, so a failed decryption cannot pass for an
    // empty password here.
    EXPECT_EQ(protector.Unprotect(*stored), "");
}

TEST_F(ProtectedPasswordTest, AlteredBytesOrAnotherKeyDoNotOpen) {
    SodiumPasswordProtector protector(m_keyDir.string());
    auto stored = protector.Protect("hunter2-secret");
    ASSERT_TRUE(stored);
    // This directory never receives the first protector's key, so the sealed bytes must not open
    // from it.
    SodiumPasswordProtector otherUser((m_base / "other").string());
    EXPECT_EQ(otherUser.Unprotect(*stored), std::nullopt);
    (*stored)[stored->size() / 2] ^= 1;
    // One flipped bit in the middle makes authentication fail, and the result is nothing instead
    // of garbled text.
    EXPECT_EQ(protector.Unprotect(*stored), std::nullopt);
    // Three bytes cannot hold even a nonce and a tag, so input this short has to be turned away
    // and not read past its end.
    EXPECT_EQ(protector.Unprotect({1, 2, 3}), std::nullopt);
}

TEST_F(ProtectedPasswordTest, AFifoAsTheKeyIsRefusedAtOnce) {
    SodiumPasswordProtector protector(m_keyDir.string());
    // Sealed while the key is still good, so that Unprotect later has genuine bytes to refuse.
    const auto before = protector.Protect("hunter2-secret");
    ASSERT_TRUE(before);
    fs::remove(m_keyDir / "password.key");
    // The mode is the one a good key has, which leaves the file type as the reason to refuse.
    // Opening a FIFO for reading normally blocks until a writer comes.
    ASSERT_EQ(::mkfifo((m_keyDir / "password.key").c_str(), 0600), 0);

    // In a child, so that a protector that blocks on the FIFO fails the test instead of
    // hanging it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child answers through its exit status alone. Leaving by _exit keeps it from running the
    // rest of the test and TearDown, which would delete the directories under the parent.
    if (child == 0) {
        const bool refused = !protector.Protect("hunter2-secret") && !protector.Unprotect(*before);
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child still runs, so the loop ends when the child
    // does or after one second.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Still 0 means the time ran out; the child is killed and reaped before the test fails, so
    // that it does not outlive the test.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the protector was still waiting on the FIFO after a second";
    }
    // A child that died from a signal has no exit status, and a crash must not count as a refusal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a FIFO was taken for the key";
}

struct BadKeyCase {
    const char* name;
    // Gets the directory and not the key file, so a case can also change the directory itself or
    // add entries to it.
    std::function<void(const fs::path& keyDir)> spoil; // after a good key has been made
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BadKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedKeys : public ::testing::TestWithParam<BadKeyCase> {
protected:
    void SetUp() override {
        fs::create_directories(m_base);
        fs::permissions(m_base, fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override { fs::remove_all(m_base); }
    // A directory apart from the other fixture's, as this one has its own setup and cleanup.
    const fs::path m_base = fs::path(TempHome()) / "refused";
};

TEST_P(RefusedKeys, AreNeverUsedAndNothingIsStored) {
    // Asked before a key is made, because only root may give a file to another user.
    if (std::string(GetParam().name) == "OtherOwner" && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    const fs::path keyDir = m_base / "Pyrelok32";
    const fs::path keyFile = keyDir / "password.key";
    SodiumPasswordProtector protector(keyDir.string());
    const auto before = protector.Protect("hunter2-secret");
    ASSERT_TRUE(before);
    // The same protector has just used the good key, so a key remembered from that call would make
    // the checks below fail: the file has to be judged anew on each use.
    GetParam().spoil(keyDir);
    // Taken after the spoiling, to show later that a refused key is left as it was and not
    // replaced by a new one. A link is left out, since reading would follow it.
    const std::string keyBytes = fs::is_symlink(keyFile) ? "" : readBytes(keyFile);

    MemorySettingsStore store;
    EXPECT_FALSE(
        WriteProtectedProfileString(store, protector, "Settings", "ZNOPassword", "hunter2-secret"));
    // Not even an empty entry may be written when the password cannot be protected.
    EXPECT_TRUE(store.sections.empty());
    EXPECT_EQ(protector.Unprotect(*before), std::nullopt);
    if (!fs::is_symlink(keyFile)) {
        EXPECT_EQ(readBytes(keyFile), keyBytes) << "the refused key was replaced";
    }
}

// Each case departs from a good key in one respect. The first three widen the mode 0600: 0644 for
// group and others, 0640 for the group alone, 0604 for others alone, so a check of only one of the
// two groups of bits would miss a case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedKeys,
    ::testing::Values(BadKeyCase{"ReadableByOthers",
                                 [](const fs::path& dir) {
                                     ::chmod((dir / "password.key").c_str(), 0644);
                                 }},
                      BadKeyCase{"ReadableByTheGroup",
                                 [](const fs::path& dir) {
                                     ::chmod((dir / "password.key").c_str(), 0640);
                                 }},
                      BadKeyCase{"ReadableByOthersOnly",
                                 [](const fs::path& dir) {
                                     ::chmod((dir / "password.key").c_str(), 0604);
                                 }},
                      BadKeyCase{"WrongSize",
                                 [](const fs::path& dir) {
                                     // One byte short of the 32 a key has; owner and mode stay
                                     // right.
                                     fs::resize_file(dir / "password.key", 31);
                                 }},
                      BadKeyCase{"OtherOwner",
                                 [](const fs::path& dir) {
                                     // A failed assertion leaves only this lambda. The test body
                                     // goes on, but the test is still marked as failed.
                                     ASSERT_EQ(
                                         ::chown((dir / "password.key").c_str(), 65534, 65534), 0);
                                 }},
                      BadKeyCase{"Symlink",
                                 [](const fs::path& dir) {
                                     // The link leads to the original key with its size, owner and
                                     // mode intact, so a protector that followed it would find
                                     // nothing wrong.
                                     fs::rename(dir / "password.key", dir / "real.key");
                                     fs::create_symlink("real.key", dir / "password.key");
                                 }},
                      BadKeyCase{"NotAFile",
                                 [](const fs::path& dir) {
                                     fs::remove(dir / "password.key");
                                     // A directory under the key's name: it exists, but no key can
                                     // be read from it.
                                     fs::create_directory(dir / "password.key");
                                 }},
                      BadKeyCase{"DirectoryOpenToOthers",
                                 [](const fs::path& dir) {
                                     ::chmod(dir.c_str(), 0755);
                                 }}),
    [](const ::testing::TestParamInfo<BadKeyCase>& info) { return std::string(info.param.name); });

} // namespace
