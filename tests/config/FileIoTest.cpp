// Saves that fail, and what a save does to modes and links.
#include "config/FileIo.h"

#include "OtherAccount.h"
#include "TempDir.h"
#include "config/ServerConfigFile.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kOldFile = "[server config file]\r\nGameName=Old\r\n; keep me\r\n";

ServerConfig changedRecord() {
    ServerConfig config;
    config.m_strGameName = "New";
    return config;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(SaveFailure, MissingFolderIsReported) {
    TempDir dir;
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("no/such/x.cfg"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "The folder " + dir.path("no/such") + " does not exist.");
}

TEST(SaveFailure, FolderThatIsAFileIsReported) {
    TempDir dir;
    writeFile(dir.path("plain"), "x");
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("plain/x.cfg"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, dir.path("plain") + " is not a folder.");
    EXPECT_EQ(readFile(dir.path("plain")), "x");
}

TEST(SaveFailure, PathThatIsAFolderIsReported) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("sub"));
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("sub"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, dir.path("sub") + " is a folder, not a file.");
}

TEST(SaveFailure, FileTooLargeToHoldIsNeitherReadNorReplaced) {
    TempDir dir;
    const std::string path = dir.path("huge.cfg");
    writeFile(path, kOldFile);
    // Sparse: the size is there, the disk space is not used.
    ASSERT_EQ(truncate(path.c_str(), kMaxConfigFileBytes + 1), 0);
    const WriteResult result = WriteServerConfigFile(changedRecord(), path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, path + " is too large to be a server configuration file.");
    EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t(kMaxConfigFileBytes + 1));
    EXPECT_EQ(ReadServerConfigFile(path), ReadServerConfigFile(dir.path("missing.cfg")));
}

TEST(SaveFailure, LineBreakInAValueIsRefusedNamingTheKey) {
    const struct {
        std::string ServerConfig::*field;
        std::string value;
        const char* reason;
    } cases[] = {
        {&ServerConfig::m_strZNOPassword, "pw\r\nAdminPassword=pwned",
         "The value of ZNOPassword contains a line break."},
        {&ServerConfig::m_strGameName, "a\nb", "The value of GameName contains a line break."},
        {&ServerConfig::m_strZNOUsername, "a\rb",
         "The value of ZNOUsername contains a line break."},
        {&ServerConfig::m_strGameName, std::string("a\0b", 3),
         "The value of GameName contains a null character."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        ServerConfig config = changedRecord();
        config.*c.field = c.value;
        const WriteResult result = WriteServerConfigFile(config, path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(readFile(path), kOldFile);
        // Nothing is created either.
        EXPECT_FALSE(WriteServerConfigFile(config, dir.path("new.cfg")).ok);
        EXPECT_FALSE(std::filesystem::exists(dir.path("new.cfg")));
    }
}

// Fails one system call of the replacement with a given error.
class FailingCalls : public FileCalls {
public:
    enum class Step { CheckWritable, OpenUnnamed, Write, Fchmod, Fsync, Link, Close, Rename };
    FailingCalls(Step step, int error) : m_step(step), m_error(error) {}

    int checkWritable(const std::string& path) override {
        return fail(Step::CheckWritable) ? -1 : FileCalls::checkWritable(path);
    }
    int openUnnamed(const std::string& folder) override {
        return fail(Step::OpenUnnamed) ? -1 : FileCalls::openUnnamed(folder);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        // A short first write, then the failure: a partly written temporary file.
        if (m_step == Step::Write && !m_wroteSome && size > 1) {
            m_wroteSome = true;
            return FileCalls::write(fd, data, size / 2);
        }
        return fail(Step::Write) ? -1 : FileCalls::write(fd, data, size);
    }
    int fchmod(int fd, mode_t mode) override {
        return fail(Step::Fchmod) ? -1 : FileCalls::fchmod(fd, mode);
    }
    int fsync(int fd) override { return fail(Step::Fsync) ? -1 : FileCalls::fsync(fd); }
    int linkUnnamed(int fd, const std::string& path) override {
        return fail(Step::Link) ? -1 : FileCalls::linkUnnamed(fd, path);
    }
    int close(int fd) override {
        if (m_step == Step::Close) {
            FileCalls::close(fd);
            errno = m_error;
            return -1;
        }
        return FileCalls::close(fd);
    }
    int rename(const std::string& from, const std::string& to) override {
        return fail(Step::Rename) ? -1 : FileCalls::rename(from, to);
    }

private:
    bool fail(Step step) {
        if (step != m_step)
            return false;
        errno = m_error;
        return true;
    }
    Step m_step;
    int m_error;
    bool m_wroteSome = false;
};

// Whether the folder's file system has files without a name; where it has none, saves use a
// named temporary file and the steps that only the unnamed one takes do not happen.
bool HasUnnamedFiles(const std::string& folder) {
    const int fd = FileCalls().openUnnamed(folder);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

TEST(SaveFailure, AFailingStepLeavesTheOldFileWholeAndNoTemporaryFile) {
    using Step = FailingCalls::Step;
    const struct {
        Step step;
        int error;
        const char* reason; // "%s" stands for the folder
    } cases[] = {
        {Step::CheckWritable, EACCES, "You have no permission to change the file %s/x.cfg."},
        {Step::OpenUnnamed, EACCES, "You have no permission to write in the folder %s."},
        {Step::OpenUnnamed, EROFS, "The folder %s is on a read-only file system."},
        {Step::Write, ENOSPC, "No space left on the device."},
        {Step::Write, EDQUOT, "The disk quota is exceeded."},
        {Step::Fchmod, EPERM, "You have no permission to write in the folder %s."},
        {Step::Fsync, EIO, "Could not write %s/x.cfg: Input/output error."},
        {Step::Link, ENOSPC, "No space left on the device."},
        {Step::Close, ENOSPC, "No space left on the device."},
        {Step::Rename, EBUSY, "Could not write %s/x.cfg: Device or resource busy."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.step == Step::Link && !HasUnnamedFiles(dir.path()))
            continue;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        FailingCalls calls(c.step, c.error);
        const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
        std::string reason = c.reason;
        if (const auto at = reason.find("%s"); at != std::string::npos)
            reason.replace(at, 2, dir.path());
        EXPECT_FALSE(result.ok) << reason;
        EXPECT_EQ(result.reason, reason);
        EXPECT_EQ(readFile(path), kOldFile) << reason;
        EXPECT_EQ(dir.entryCount(), 1u) << reason;
    }
}

// Hands a fixture to the account that will save into it.
void GiveTo(const std::string& path, Account account) {
    if (::geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), account.uid, account.gid), 0) << path;
    }
}

// A TempDir that other accounts may enter.
void OpenToOthers(const TempDir& dir) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
}

// Root passes every permission check, so these run as an ordinary user in a child.
TEST(SaveFailure, ReadOnlyFolderIsReported) {
    TempDir dir;
    OpenToOthers(dir);
    const std::string folder = dir.path("ro");
    const std::string path = folder + "/x.cfg";
    std::filesystem::create_directory(folder);
    writeFile(path, kOldFile);
    GiveTo(folder, TestUser());
    GiveTo(path, TestUser());
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const ChildOutcome saved =
        RunAs(TestUser(), [&] { return WriteServerConfigFile(changedRecord(), path).reason; });
    if (saved.end == ChildOutcome::End::CouldNotSwitch)
        GTEST_SKIP() << saved.text;
    ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
    EXPECT_EQ(saved.text, "You have no permission to write in the folder " + folder + ".");
    EXPECT_EQ(readFile(path), kOldFile);
}

TEST(SaveFailure, ReadOnlyFileIsNotReplaced) {
    TempDir dir;
    OpenToOthers(dir);
    const std::string folder = dir.path("rw");
    const std::string path = folder + "/x.cfg";
    std::filesystem::create_directory(folder);
    writeFile(path, kOldFile);
    GiveTo(folder, TestUser());
    GiveTo(path, TestUser());
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const ChildOutcome saved =
        RunAs(TestUser(), [&] { return WriteServerConfigFile(changedRecord(), path).reason; });
    if (saved.end == ChildOutcome::End::CouldNotSwitch)
        GTEST_SKIP() << saved.text;
    ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
    EXPECT_EQ(saved.text, "You have no permission to change the file " + path + ".");
    EXPECT_EQ(readFile(path), kOldFile);
}

TEST(SaveFailure, EmptyPathIsReported) {
    const WriteResult result = WriteServerConfigFile(changedRecord(), "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "No file name was given.");
}

TEST(SaveFailure, UnreadableFileIsNotReplaced) {
    // A file whose contents cannot be read would lose them; a FIFO stands in for it here.
    TempDir dir;
    const std::string path = dir.path("fifo.cfg");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const WriteResult result = WriteServerConfigFile(changedRecord(), path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, path + " is not a regular file.");
}

TEST(SaveNames, TheLongestFileNameIsCreatedAndReplaced) {
    // The temporary file beside it must not need a longer name than the file has.
    TempDir dir;
    const std::string path = dir.path(std::string(251, 'n') + ".cfg");
    ServerConfig config = changedRecord();
    ASSERT_TRUE(WriteServerConfigFile(config, path).ok);
    config.m_strGameName = "Newer";
    const WriteResult result = WriteServerConfigFile(config, path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "Newer");
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST(SavePermissions, NewFileIsForItsOwnerOnly) {
    TempDir dir;
    const mode_t old = umask(0);
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("x.cfg"));
    umask(old);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(modeOf(dir.path("x.cfg")), 0600u);
}

TEST(SavePermissions, ExistingFileKeepsItsMode) {
    for (const mode_t mode : {0640u, 0644u, 0600u}) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "New");
    }
}

TEST(SavePermissions, SymbolicLinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("real"));
    const std::string target = dir.path("real/x.cfg");
    writeFile(target, kOldFile);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const struct {
        std::string link;
        std::string pointsTo;
    } links[] = {{dir.path("abs.cfg"), target}, {dir.path("rel.cfg"), "real/x.cfg"}};
    for (const auto& l : links)
        std::filesystem::create_symlink(l.pointsTo, l.link);
    std::filesystem::create_symlink("rel.cfg", dir.path("chain.cfg")); // a link to a link

    int port = 1;
    for (const std::string name : {"abs.cfg", "rel.cfg", "chain.cfg"}) {
        ServerConfig config = changedRecord();
        config.m_lHostPort = port++;
        ASSERT_TRUE(WriteServerConfigFile(config, dir.path(name)).ok) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(name))) << name;
        EXPECT_EQ(ReadServerConfigFile(target).m_lHostPort, config.m_lHostPort) << name;
        EXPECT_EQ(modeOf(target), 0640u);
    }
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("rel.cfg")), "real/x.cfg");
    EXPECT_NE(readFile(target).find("; keep me"), std::string::npos); // the file was edited
}

TEST(SavePermissions, DanglingLinkGetsItsTargetCreated) {
    TempDir dir;
    std::filesystem::create_symlink("made.cfg", dir.path("link.cfg"));
    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), dir.path("link.cfg")).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.cfg")));
    EXPECT_EQ(ReadServerConfigFile(dir.path("made.cfg")).m_strGameName, "New");
    EXPECT_EQ(modeOf(dir.path("made.cfg")), 0600u);
}

TEST(SaveFailure, LinkLoopIsReported) {
    TempDir dir;
    std::filesystem::create_symlink("b.cfg", dir.path("a.cfg"));
    std::filesystem::create_symlink("a.cfg", dir.path("b.cfg"));
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("a.cfg"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.reason.empty());
}

uid_t ownerOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_uid;
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A folder that others may write in, as a shared group folder or /tmp is, owned by root; and a
// file of the saving user's elsewhere, where a planted link would send the save.
struct SharedFolder {
    TempDir dir;
    std::string folder = dir.path("shared");
    std::string name = folder + "/x.cfg";
    std::string victim = dir.path("home/victim");
};

void plantLink(const std::string& target, const std::string& at, Account owner) {
    std::filesystem::create_symlink(target, at);
    ASSERT_EQ(lchown(at.c_str(), owner.uid, owner.gid), 0);
}

void plantFile(const std::string& at, mode_t mode, Account owner) {
    writeFile(at, kOldFile);
    ASSERT_EQ(chown(at.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(at.c_str(), mode), 0);
}

struct PlantCase {
    const char* what;
    Account saver;
    mode_t folderMode;
    std::function<void(const SharedFolder&)> plant;
    const char* reason; // empty for a save that succeeds; %n the name, %y the second link,
                        // %f the folder
    std::function<void(const SharedFolder&)> check;
};

TEST(SaveInSharedFolder, WhatOthersPlantIsNeverTrusted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another account's files and links needs root";
    const Account user = TestUser();
    const auto victimUntouched = [](const SharedFolder& f) {
        EXPECT_EQ(readFile(f.victim), kOldFile);
    };
    const auto victimSaved = [](const SharedFolder& f) {
        EXPECT_EQ(ReadServerConfigFile(f.victim).m_strGameName, "New");
        EXPECT_TRUE(std::filesystem::is_symlink(f.name));
    };
    const PlantCase cases[] = {
        {"another account's link", user, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kNobody); },
         "Nothing was saved: %n is a symbolic link that belongs to nobody, not to you or to the "
         "owner of its folder.",
         victimUntouched},
        {"the user's own link", user, 0777,
         [&](const SharedFolder& f) { plantLink(f.victim, f.name, user); }, "", victimSaved},
        {"the folder owner's link", user, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kRoot); }, "", victimSaved},
        {"the user's link to another account's link", user, 0777,
         [&](const SharedFolder& f) {
             plantLink("y.cfg", f.name, user);
             plantLink(f.victim, f.folder + "/y.cfg", kNobody);
         },
         "Nothing was saved: %y is a symbolic link that belongs to nobody, not to you or to the "
         "owner of its folder.",
         victimUntouched},
        {"another account's link when root saves", kRoot, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kNobody); },
         "Nothing was saved: %n is a symbolic link that belongs to nobody, not to you or to the "
         "owner of its folder.",
         victimUntouched},
        {"another account's file open to all", user, 0777,
         [](const SharedFolder& f) { plantFile(f.name, 0666, kNobody); }, "",
         [&](const SharedFolder& f) {
             EXPECT_EQ(ownerOf(f.name), user.uid);
             EXPECT_EQ(modeOf(f.name), 0600u);
             EXPECT_EQ(ReadServerConfigFile(f.name).m_strGameName, "New");
         }},
        {"another account's file when root saves", kRoot, 0777,
         [](const SharedFolder& f) { plantFile(f.name, 0640, kNobody); }, "",
         [](const SharedFolder& f) {
             EXPECT_EQ(ownerOf(f.name), kNobody.uid);
             EXPECT_EQ(modeOf(f.name), 0640u);
             EXPECT_EQ(ReadServerConfigFile(f.name).m_strGameName, "New");
         }},
        {"another account's file in a sticky folder", user, 01777,
         [](const SharedFolder& f) { plantFile(f.name, 0666, kNobody); },
         "The file %n belongs to nobody, and the folder %f lets only a file's owner replace it.",
         [](const SharedFolder& f) {
             EXPECT_EQ(readFile(f.name), kOldFile);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder f;
        OpenToOthers(f.dir);
        std::filesystem::create_directory(f.dir.path("home"));
        GiveTo(f.dir.path("home"), c.saver);
        plantFile(f.victim, 0600, c.saver);
        std::filesystem::create_directory(f.folder);
        ASSERT_EQ(chmod(f.folder.c_str(), c.folderMode), 0);
        c.plant(f);
        const auto before = namesIn(f.folder);

        const ChildOutcome saved = RunAs(c.saver, [&] {
            const WriteResult result = WriteServerConfigFile(changedRecord(), f.name);
            return result.ok ? std::string() : result.reason;
        });
        if (saved.end == ChildOutcome::End::CouldNotSwitch)
            GTEST_SKIP() << saved.text;
        ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
        std::string reason = c.reason;
        replaceAll(reason, "%n", f.name);
        replaceAll(reason, "%y", f.folder + "/y.cfg");
        replaceAll(reason, "%f", f.folder);
        EXPECT_EQ(saved.text, reason);
        EXPECT_EQ(namesIn(f.folder), before) << "a temporary file was left, or a name lost";
        c.check(f);
    }
}

// Stands in for someone who may write in the folder and swaps what the name will hold.
class SwappingCalls : public FileCalls {
public:
    enum class When { BeforeRename, AfterRename };
    explicit SwappingCalls(When when) : m_when(when) {}
    int rename(const std::string& from, const std::string& to) override {
        if (m_when == When::BeforeRename) {
            std::filesystem::remove(from);
            std::filesystem::create_symlink("/etc/passwd", from);
            return FileCalls::rename(from, to);
        }
        const int renamed = FileCalls::rename(from, to);
        std::filesystem::remove(to);
        writeFile(to, "planted");
        return renamed;
    }

private:
    When m_when;
};

TEST(SaveInSharedFolder, ASwapDuringTheSaveIsReported) {
    for (const auto when : {SwappingCalls::When::BeforeRename, SwappingCalls::When::AfterRename}) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        SwappingCalls calls(when);
        const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "Someone else changed " + path +
                                     " during the save: it does not hold what was saved.");
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

// Dies halfway through writing the new contents, as a save killed by the user or the system.
class DyingCalls : public FileCalls {
public:
    explicit DyingCalls(bool unnamedFiles) : m_unnamedFiles(unnamedFiles) {}
    int openUnnamed(const std::string& folder) override {
        if (!m_unnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileCalls::openUnnamed(folder);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        FileCalls::write(fd, data, size / 2);
        raise(SIGKILL);
        return -1;
    }

private:
    bool m_unnamedFiles;
};

TEST(SaveInterrupted, AKillWhileWritingLeavesNothingExtra) {
    TempDir dir;
    if (!HasUnnamedFiles(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no files without a name";
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    const ChildOutcome killed = RunAs({geteuid(), getegid()}, [&] {
        DyingCalls calls(true);
        WriteServerConfigFile(changedRecord(), path, calls);
        return std::string("the save went on after its kill");
    });
    ASSERT_EQ(killed.signal, SIGKILL) << killed.text;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.cfg"});
    EXPECT_EQ(readFile(path), kOldFile);
}

TEST(SaveInterrupted, TheNextSaveRemovesWhatAKilledSaveLeft) {
    // Without files that have no name, a killed save leaves its named temporary file.
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    const ChildOutcome killed = RunAs({geteuid(), getegid()}, [&] {
        DyingCalls calls(false);
        WriteServerConfigFile(changedRecord(), path, calls);
        return std::string("the save went on after its kill");
    });
    ASSERT_EQ(killed.signal, SIGKILL) << killed.text;
    ASSERT_EQ(dir.entryCount(), 2u);

    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.cfg"});
    EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "New");
}

TEST(SaveInterrupted, OnlyTheUsersOwnLeftoversOfThisFileAreRemoved) {
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    writeFile(dir.path("target"), "kept");
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".x.cfg.a1B2c3", true},           {".x.cfg.a1B2c", false}, // not of the pattern
        {".x.cfg.a1B2c3d", false},                                  // not of the pattern
        {".x.cfg.a1-2c3", false},                                   // not of the pattern
        {".y.cfg.a1B2c3", false},                                   // another file's
        {"x.cfg.a1B2c3", false},                                    // not hidden
        {".x.cfg.link00", false},                                   // a link, created below
        {".x.cfg.dir000", false},                                   // a folder, created below
        {".x.cfg.held00", false},          // a save in progress holds it, below
        {".x.cfg.other0", geteuid() != 0}, // another account's where root runs the tests
    };
    for (const auto& c : cases)
        writeFile(dir.path(c.name), "left");
    std::filesystem::remove(dir.path(".x.cfg.link00"));
    std::filesystem::create_symlink("target", dir.path(".x.cfg.link00"));
    std::filesystem::remove(dir.path(".x.cfg.dir000"));
    std::filesystem::create_directory(dir.path(".x.cfg.dir000"));
    const int held = open(dir.path(".x.cfg.held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path(".x.cfg.other0").c_str(), kNobody.uid, kNobody.gid), 0);
    }

    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    close(held);
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir.path(c.name))),
                  !c.removed)
            << c.name;
    EXPECT_EQ(readFile(dir.path("target")), "kept");
}

// A file system without files that have no name says so in one of these ways.
class NoUnnamedFiles : public FileCalls {
public:
    NoUnnamedFiles(int error, int namedError) : m_error(error), m_namedError(namedError) {}
    int openUnnamed(const std::string&) override {
        errno = m_error;
        return -1;
    }
    int makeTemp(std::string& pathTemplate) override {
        if (m_namedError != 0) {
            errno = m_namedError;
            return -1;
        }
        return FileCalls::makeTemp(pathTemplate);
    }

private:
    int m_error;
    int m_namedError;
};

TEST(SaveNames, WithoutUnnamedFilesANamedTemporaryFileIsUsed) {
    const struct {
        int error;
        int namedError;
        const char* reason; // empty for success; %s the folder
    } cases[] = {
        {EOPNOTSUPP, 0, ""},
        {EISDIR, 0, ""},
        {EINVAL, 0, ""},
        {EOPNOTSUPP, EACCES, "You have no permission to write in the folder %s."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        NoUnnamedFiles calls(c.error, c.namedError);
        const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
        std::string reason = c.reason;
        replaceAll(reason, "%s", dir.path());
        EXPECT_EQ(result.reason, reason) << c.error;
        EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, reason.empty() ? "New" : "Old");
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

} // namespace
