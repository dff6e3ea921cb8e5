// Saves that fail, and what a save does to modes and links.
#include "config/FileIo.h"

#include "OtherAccount.h"
#include "TempDir.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The name Old tells whether a save took place, and the "; keep me" line, which no field of the
// record stands for, tells whether the file was edited or written afresh.
const std::string kOldFile = "[server config file]\r\nGameName=Old\r\n; keep me\r\n";

// One field differs from the defaults, so a file that reads back with the name New was written by
// the save under test.
ServerConfig changedRecord() {
    ServerConfig config;
    config.m_strGameName = "New";
    return config;
}

// A record that holds a password, which the mode rules depend on.
ServerConfig recordWithPassword() {
    ServerConfig config = changedRecord();
    config.m_strZNOPassword = "secret";
    return config;
}

// Follows symbolic links, so for a link this is the mode of its target; `ownerAndMode` below looks
// at the link itself. The mask keeps the set-ID and sticky bits along with the nine permissions.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Two folders of the path are missing; the reason names the whole folder part, not the first piece
// that is absent.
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

// One byte past the limit is enough for the refusal. Editing keeps the lines a file already has,
// so a file that cannot be read whole cannot be replaced without losing some of them.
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
    // A file too large to read yields the same record as one that does not exist, so a caller of
    // the read alone cannot tell the two apart.
    EXPECT_EQ(ReadServerConfigFile(path), ReadServerConfigFile(dir.path("missing.cfg")));
}

TEST(SaveFailure, LineBreakInAValueIsRefusedNamingTheKey) {
    // Values are stored as key=value lines. Written as it stands, the first password would end its
    // line at "pw" and put a second key, AdminPassword, on the next one. A lone "\n" or "\r" is
    // refused like the pair, and so is a null character.
    const struct {
        std::string ServerConfig::*field;
        std::string value;
        const char* reason;
    } cases[] = {
        {&ServerConfig::m_strZNOPassword, "pw\r\nAdminPassword=pwned",
         "ZNOPassword: a line break cannot be stored in the file."},
        {&ServerConfig::m_strGameName, "a\nb",
         "GameName: a line break cannot be stored in the file."},
        {&ServerConfig::m_strZNOUsername, "a\rb",
         "ZNOUsername: a line break cannot be stored in the file."},
        {&ServerConfig::m_strGameName, std::string("a\0b", 3),
         "GameName: a null character cannot be stored in the file."},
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
        // The refusal comes before anything is replaced: the good fields of the same record are
        // not saved without the bad one.
        EXPECT_EQ(readFile(path), kOldFile);
        // Nothing is created either.
        EXPECT_FALSE(WriteServerConfigFile(config, dir.path("new.cfg")).ok);
        EXPECT_FALSE(std::filesystem::exists(dir.path("new.cfg")));
    }
}

// The path of `name` in the folder a save holds as `folderFd`, for a test double that acts on it.
std::string InFolder(int folderFd, const std::string& name) {
    // The kernel resolves this path through the open descriptor, so it means the folder the save
    // holds even if the folder's own path has come to lead elsewhere.
    return "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
}

// Fails one system call of the replacement with a given error. With `unnamedFiles` false the
// save takes the named temporary file, as on a file system without unnamed files or without
// /proc.
class FailingCalls : public FileCalls {
public:
    // The steps a test can make fail. Link belongs to the unnamed temporary file alone, which gets
    // its name by it, while Create covers the opening of both kinds.
    enum class Step { CheckWritable, Create, Write, Fchmod, Fsync, Link, Close, Rename };
    FailingCalls(Step step, int error, bool unnamedFiles = true)
        : m_step(step), m_error(error), m_unnamedFiles(unnamedFiles) {}

    int checkWritable(int folderFd, const std::string& name) override {
        return fail(Step::CheckWritable) ? -1 : FileCalls::checkWritable(folderFd, name);
    }
    int openUnnamed(int folder) override {
        // This refusal comes before the Create failure, so that with `unnamedFiles` false the save
        // goes on to `createNamed` and meets the injected error there.
        if (!m_unnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return fail(Step::Create) ? -1 : FileCalls::openUnnamed(folder);
    }
    int createNamed(int folderFd, const std::string& name) override {
        return fail(Step::Create) ? -1 : FileCalls::createNamed(folderFd, name);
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
    int linkUnnamed(int fd, int folderFd, const std::string& name) override {
        return fail(Step::Link) ? -1 : FileCalls::linkUnnamed(fd, folderFd, name);
    }
    int close(int fd) override {
        // The descriptor is really closed before the failure is reported, otherwise the test
        // process would keep one open for each case of this kind.
        if (m_step == Step::Close) {
            FileCalls::close(fd);
            errno = m_error;
            return -1;
        }
        return FileCalls::close(fd);
    }
    int rename(int folderFd, const std::string& from, const std::string& to,
               bool replace) override {
        return fail(Step::Rename) ? -1 : FileCalls::rename(folderFd, from, to, replace);
    }

private:
    // Sets `errno` just before the caller returns -1, as a system call does. The error is the one
    // given to the constructor, and the other steps go through to the real calls.
    bool fail(Step step) {
        if (step != m_step)
            return false;
        errno = m_error;
        return true;
    }
    Step m_step;
    int m_error;
    bool m_unnamedFiles;
    // Once set, later writes fail outright instead of being shortened again, which would let the
    // save finish piece by piece.
    bool m_wroteSome = false;
};

// Whether the folder's file system has files without a name; where it has none, saves use a
// named temporary file and the steps that only the unnamed one takes do not happen.
bool HasUnnamedFiles(const std::string& folder) {
    // Asks by trying: an unnamed file is opened in the folder and vanishes at the close, so the
    // probe leaves no entry that a later count would find.
    const int held = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = FileCalls().openUnnamed(held);
    close(held);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

TEST(SaveFailure, AFailingStepLeavesTheOldFileWholeAndNoTemporaryFile) {
    using Step = FailingCalls::Step;
    // One row for each step at which a save can break off, with the text the user sees. ENOSPC
    // gives the same text whether the write, the link or the close reports it, as a full disk may
    // show at any of them.
    const struct {
        Step step;
        int error;
        const char* reason; // "%s" stands for the folder
    } cases[] = {
        {Step::CheckWritable, EACCES, "You have no permission to change the file %s/x.cfg."},
        {Step::Create, EACCES, "You have no permission to write in the folder %s."},
        {Step::Create, EROFS, "The folder %s is on a read-only file system."},
        {Step::Write, ENOSPC, "No space left on the device."},
        {Step::Write, EDQUOT, "The disk quota is exceeded."},
        {Step::Fchmod, EIO, "Could not write %s/x.cfg: Input/output error."},
        {Step::Fsync, EIO, "Could not write %s/x.cfg: Input/output error."},
        {Step::Link, ENOSPC, "No space left on the device."},
        {Step::Close, ENOSPC, "No space left on the device."},
        {Step::Rename, EBUSY, "Could not write %s/x.cfg: Device or resource busy."},
    };
    // Both kinds of temporary file: the table holds for the named one too.
    for (const bool unnamed : {true, false}) {
        for (const auto& c : cases) {
            TempDir dir;
            // A named temporary file is never linked, so the failure would not occur and the save
            // would succeed where the test expects a refusal.
            if (c.step == Step::Link && (!unnamed || !HasUnnamedFiles(dir.path())))
                continue;
            const std::string path = dir.path("x.cfg");
            writeFile(path, kOldFile);
            FailingCalls calls(c.step, c.error, unnamed);
            const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
            std::string reason = c.reason;
            // A single replacement will do, as no reason in the table holds "%s" more than once.
            if (const auto at = reason.find("%s"); at != std::string::npos)
                reason.replace(at, 2, dir.path());
            SCOPED_TRACE(std::string(unnamed ? "unnamed: " : "named: ") + reason);
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.reason, reason);
            EXPECT_EQ(readFile(path), kOldFile);
            // The one entry is x.cfg itself, so neither a temporary file nor a lock file has
            // stayed behind.
            EXPECT_EQ(dir.entryCount(), 1u);
        }
    }
}

// FAT or exFAT mounted without uid= shows every file as root's 0777 and refuses a change of
// mode to the user: the save goes on, and says what it could not do.
TEST(SavePermissions, AModeTheFileSystemWillNotSetIsAWarningNotARefusal) {
    // These two errors mean that the file system will not change modes, and the save goes on. EIO
    // from the same call, in the table above, still makes it fail.
    for (const int error : {EPERM, EOPNOTSUPP}) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        FailingCalls calls(FailingCalls::Step::Fchmod, error);
        const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
        EXPECT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.warning, "the file system of " + path +
                                      " does not let it be given mode 0644, and keeps modes of "
                                      "its own");
        EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "New");
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

// A file that grows while it is read, without end, is refused once it passes the limit: the
// read stops there and holds no more than that, rather than reading until memory runs out.
TEST(ReadFile, AFileThatKeepsGrowingStopsTheReadAtItsLimit) {
    TempDir dir;
    const std::string path = dir.path("growing.cfg");
    writeFile(path, kOldFile);
    // `stop` and `written` are shared by two threads and so are atomic: the test waits on the one
    // and the writer on the other.
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> written{0};
    std::thread grower([&] {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        const std::string chunk(64 * 1024, 'x');
        // The writer goes on until told to stop or until a write fails, so there is no final size
        // for the read to reach.
        while (!stop && write(fd, chunk.data(), chunk.size()) > 0)
            written += chunk.size();
        close(fd);
    });
    // Waits for the first MiB, so that the read below starts on a file that is already growing.
    while (written < (1u << 20))
        std::this_thread::yield();
    const int fd = open(path.c_str(), O_RDONLY);
    // The limit is 4 MiB. The read may meet it, may see the file change under it or may end whole,
    // depending on how the threads are scheduled, and so the checks below accept all three.
    const ReadFileResult read = ReadOpenFile(fd, path, 4 << 20);
    close(fd);
    stop = true;
    grower.join();
    // Past the limit, or (when the read caught up with the end) changed while it was read;
    // whole only where the writer paused for all of one read.
    EXPECT_LE(read.bytes.size(), std::size_t(4 << 20));
    if (read.status == ReadFileResult::Status::Failed) {
        EXPECT_TRUE(read.reason == path + " is too large to be a server configuration file." ||
                    read.reason.starts_with("Could not read " + path + " whole: it kept changing"))
            << read.reason;
        // A failed read hands back no bytes, so a caller cannot take the first part of a file for
        // the whole.
        EXPECT_TRUE(read.bytes.empty());
    }
}

// Hands a fixture to the account that will save into it.
void GiveTo(const std::string& path, Account account) {
    // Ordinarily just root may give a file away. Without root nothing is changed, and the fixture
    // stays with the account that runs the tests. `lchown` would change a link itself, not what it
    // points to.
    if (::geteuid() == 0) {
        ASSERT_EQ(lchown(path.c_str(), account.uid, account.gid), 0) << path;
    }
}

// A TempDir that other accounts may enter.
void OpenToOthers(const TempDir& dir) {
    // An account needs the execute permission on a folder to reach anything in it. Without this
    // the child could fail at the temporary folder, before it meets the permission under test.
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
    // 0500 lets the owner list and enter the folder but create nothing in it, so the save can read
    // x.cfg and then has no place for its temporary file.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    const ChildOutcome saved =
        RunAs(TestUser(), [&] { return WriteServerConfigFile(changedRecord(), path).reason; });
    // Where the account cannot be switched the test has no subject, since saving as root would
    // pass the permission checks and succeed.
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
    // Renaming over a file asks for write permission on the folder, not on the file. In this
    // writable folder the kernel would let a 0444 file be replaced, so the refusal has to come
    // from a check of the file itself.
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
    // A plain open of a FIFO for reading waits until someone writes to it, so a save that opened
    // this path that way would hang here instead of returning a reason.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const WriteResult result = WriteServerConfigFile(changedRecord(), path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, path + " is not a regular file.");
}

// Takes the named temporary file, as where the file system has no files without a name.
class NamedTemporaryCalls : public FileCalls {
public:
    int openUnnamed(int) override {
        errno = EOPNOTSUPP;
        return -1;
    }
};

TEST(SaveNames, TheLongestFileNameIsCreatedAndReplaced) {
    // The temporary file beside it must not need a longer name than the file has.
    FileCalls unnamed;
    NamedTemporaryCalls named;
    // The two kinds of temporary file get their names by different calls, so both are tried, first
    // for a new file and then for a replacement.
    for (FileCalls* calls : {&unnamed, static_cast<FileCalls*>(&named)}) {
        TempDir dir;
        // 251 letters and ".cfg" make 255 bytes, the usual Linux limit for one name. A temporary
        // name made by adding to the whole of it would be refused with ENAMETOOLONG.
        const std::string path = dir.path(std::string(251, 'n') + ".cfg");
        ServerConfig config = changedRecord();
        ASSERT_TRUE(WriteServerConfigFile(config, path, *calls).ok);
        config.m_strGameName = "Newer";
        const WriteResult result = WriteServerConfigFile(config, path, *calls);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "Newer");
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

TEST(SavePermissions, NewFileIsForItsOwnerOnly) {
    TempDir dir;
    // With the mask at 0 nothing is taken from the mode the save asks for, so 0600 is the save's
    // own choice. The old mask is put back before the first assertion, which could leave the test
    // early and pass 0 on to later tests.
    const mode_t old = umask(0);
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("x.cfg"));
    umask(old);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(modeOf(dir.path("x.cfg")), 0600u);
}

TEST(SavePermissions, ExistingFileKeepsItsMode) {
    // None of these files holds a password, so even 0644 is kept. The replacement is a new file,
    // and the mode has to be carried over to it.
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

TEST(SavePermissions, AFileThatHoldsThePasswordIsNeverLeftReadableByOthers) {
    // Others lose every permission once the file holds a password; a file with a second name
    // (which someone may have linked there) becomes the user's own 0600 file.
    const struct {
        mode_t before;
        bool password;
        bool secondName;
        mode_t after;
    } cases[] = {
        {0644, false, false, 0644}, {0644, true, false, 0640}, {0666, true, false, 0660},
        {0604, true, false, 0600},  {0660, true, false, 0660}, {0640, false, true, 0600},
        {0644, true, true, 0600},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        // A hard link raises the file's link count, which the save can see without knowing where
        // the other name is.
        if (c.secondName) {
            ASSERT_EQ(link(path.c_str(), dir.path("second").c_str()), 0);
        }
        const ServerConfig config = c.password ? recordWithPassword() : changedRecord();
        const WriteResult result = WriteServerConfigFile(config, path);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(modeOf(path), c.after) << std::oct << c.before << " " << c.password;
        EXPECT_EQ(result.warning, "");
    }
    // set's edits are judged by the password the file holds.
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ProfileFile edited = ProfileFile::fromBytes(kOldFile);
    // The password comes in here by its key in the file, without a ServerConfig, and others must
    // lose their read permission all the same.
    edited.setString(kServerConfigSection, "ZNOPassword", "secret");
    ASSERT_TRUE(SaveServerConfigEdits(path, edited).ok);
    EXPECT_EQ(modeOf(path), 0640u);
}

TEST(SavePermissions, AFileItsOwnerMayNotWriteIsNotReplaced) {
    // Even where every check passes, as for root or on sshfs.
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    // 0464 lets the group write but not the owner. Root's access check passes for this file, so
    // under root the refusal can come from the owner's bits alone.
    ASSERT_EQ(chmod(path.c_str(), 0464), 0);
    const WriteResult result = WriteServerConfigFile(changedRecord(), path);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "You have no permission to change the file " + path + ".");
    EXPECT_EQ(readFile(path), kOldFile);
    EXPECT_EQ(dir.entryCount(), 1u);
}

// Gives every file one fixed mode whatever is asked, as FAT, exFAT and NTFS without
// permissions do.
class FixedModeCalls : public FileCalls {
public:
    // Reports success although another mode was set, so a save can learn of it only by looking at
    // the mode the file really has.
    int fchmod(int fd, mode_t) override { return FileCalls::fchmod(fd, 0755); }
};

TEST(SavePermissions, AFileSystemThatCannotKeepThePasswordPrivateIsWarnedOf) {
    // 0755 lets everyone read the file, but that is worth a warning only where it holds a
    // password. The save succeeds in both cases.
    for (const bool password : {true, false}) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        FixedModeCalls calls;
        const WriteResult result =
            WriteServerConfigFile(password ? recordWithPassword() : changedRecord(), path, calls);
        ASSERT_TRUE(result.ok) << result.reason;
        EXPECT_EQ(result.warning,
                  password ? "every local user can read " + path + ", which holds the ZNO password"
                           : "");
    }
    // A file system that keeps modes: the next save makes the file private, so there is
    // nothing to warn of before.
    TempDir dir;
    writeFile(dir.path("open.cfg"), kOldFile);
    ASSERT_EQ(chmod(dir.path("open.cfg").c_str(), 0644), 0);
    EXPECT_EQ(PasswordExposureWarning(dir.path("open.cfg")), "");
}

TEST(SavePermissions, SymbolicLinkStaysAndItsTargetIsReplaced) {
    TempDir dir;
    std::filesystem::create_directory(dir.path("real"));
    const std::string target = dir.path("real/x.cfg");
    writeFile(target, kOldFile);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // An absolute and a relative target. The relative one is resolved from the link's folder, not
    // from the folder the process runs in, which would not find it.
    const struct {
        std::string link;
        std::string pointsTo;
    } links[] = {{dir.path("abs.cfg"), target}, {dir.path("rel.cfg"), "real/x.cfg"}};
    for (const auto& l : links)
        std::filesystem::create_symlink(l.pointsTo, l.link);
    std::filesystem::create_symlink("rel.cfg", dir.path("chain.cfg")); // a link to a link

    // A new port for each save shows that this very save reached the target, and not an earlier
    // one through another of the links.
    int port = 1;
    for (const std::string name : {"abs.cfg", "rel.cfg", "chain.cfg"}) {
        ServerConfig config = changedRecord();
        config.m_lHostPort = port++;
        ASSERT_TRUE(WriteServerConfigFile(config, dir.path(name)).ok) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path(name))) << name;
        EXPECT_EQ(ReadServerConfigFile(target).m_lHostPort, config.m_lHostPort) << name;
        EXPECT_EQ(modeOf(target), 0640u);
    }
    // The link still holds its relative text, so it was not made anew with the resolved path.
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("rel.cfg")), "real/x.cfg");
    EXPECT_NE(readFile(target).find("; keep me"), std::string::npos); // the file was edited
}

// "made.cfg" is relative and must come to be beside the link. It is a new file, and so it gets
// 0600 like any other.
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
    // Each link names the other, so following them has no end. The test asks that the save gives
    // up with some reason and leaves its wording open.
    std::filesystem::create_symlink("b.cfg", dir.path("a.cfg"));
    std::filesystem::create_symlink("a.cfg", dir.path("b.cfg"));
    const WriteResult result = WriteServerConfigFile(changedRecord(), dir.path("a.cfg"));
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.reason.empty());
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty: an empty text is found everywhere and the loop would not
    // end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A folder that others may write in, as a shared group folder or /tmp is; and a file of the
// saving user's elsewhere, where a planted link would send the save.
struct SharedFolder {
    // Members are initialised in the order they stand in, so `dir` must come before the paths made
    // from it, and `folder` before `name`. Only the temporary folder exists at first; the test
    // creates the rest.
    TempDir dir;
    std::string folder = dir.path("shared");
    std::string name = folder + "/x.cfg";
    std::string victim = dir.path("home/victim");
};

void plantLink(const std::string& target, const std::string& at, Account owner) {
    std::filesystem::create_symlink(target, at);
    // `chown` would follow the link and change the owner of the target. The owner of the link
    // itself is what these cases are about.
    ASSERT_EQ(lchown(at.c_str(), owner.uid, owner.gid), 0);
}

void plantFile(const std::string& at, mode_t mode, Account owner) {
    writeFile(at, kOldFile);
    ASSERT_EQ(chown(at.c_str(), owner.uid, owner.gid), 0);
    // Set explicitly because the umask cuts the mode a file is created with: under the common mask
    // 022 a 0666 file would come out as 0644.
    ASSERT_EQ(chmod(at.c_str(), mode), 0);
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

Owner ownerAndMode(const std::string& path) {
    // Uses `lstat`, so if a link were left under the name, its own owner and mode would be
    // compared and not those of the file behind it.
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

void expectSavedAs(const std::string& path, Owner expected) {
    const Owner got = ownerAndMode(path);
    EXPECT_EQ(got.uid, expected.uid) << path;
    EXPECT_EQ(got.gid, expected.gid) << path;
    EXPECT_EQ(got.mode, expected.mode) << path;
    EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "New") << path;
}

constexpr gid_t kGamesGroup = 60;     // Debian's "games"
constexpr gid_t kSecondGroup = 1002;  // a second group of the saving user's
const Account kOtherUser{1003, 1003}; // an account that owns a shared folder

// One scene: who saves, who owns the folder, what lies in it and what must come of it. The last
// three members have defaults, so most rows can stop at `check`.
struct PlantCase {
    const char* what;
    Account saver;
    mode_t folderMode;
    // Runs in the test process as root once the folders and the victim are there, and may create
    // entries for other accounts.
    std::function<void(const SharedFolder&)> plant;
    const char* reason; // empty for a save that succeeds; %n the name, %y the second link,
                        // %f the folder
    std::function<void(const SharedFolder&)> check;
    const char* under = "x.cfg"; // what is saved, in the shared folder
    Account folderOwner = kRoot;
    // Groups the child gets besides its main one. An ordinary user may give a file to a group only
    // as its member, so the case of the second group needs it.
    std::vector<gid_t> saverGroups = {};
};

TEST(SaveInSharedFolder, WhatOthersPlantIsNeverTrusted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "planting another account's files and links needs root";
    const Account user = TestUser();
    // The victim is owned by the saver, who has every permission to write it. If it stays
    // untouched, the link's owner was the reason and not the file's mode.
    const auto victimUntouched = [](const SharedFolder& f) {
        EXPECT_EQ(readFile(f.victim), kOldFile);
    };
    const auto victimSaved = [](const SharedFolder& f) {
        EXPECT_EQ(ReadServerConfigFile(f.victim).m_strGameName, "New");
    };
    const auto victimSavedThroughLink = [&](const SharedFolder& f) {
        victimSaved(f);
        EXPECT_TRUE(std::filesystem::is_symlink(f.name));
    };
    const auto parentLinkSaved = [&](const SharedFolder& f) {
        victimSaved(f);
        EXPECT_TRUE(std::filesystem::is_symlink(f.folder + "/sub"));
    };
    // Where others may write in the folder, a link is followed if it belongs to the saver or to
    // root, be it the file's name or a folder on the way. Not even the folder's owner is an
    // exception. In a 0755 folder of root's the link of nobody is followed too, since no other
    // account could have put it there.
    const PlantCase cases[] = {
        {"another account's link", user, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kNobody); },
         "Nothing was saved: %n is a symbolic link that belongs to nobody, not to you or to "
         "root.",
         victimUntouched},
        {"the user's own link", user, 0777,
         [&](const SharedFolder& f) { plantLink(f.victim, f.name, user); }, "",
         victimSavedThroughLink},
        {"root's link in root's folder", user, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kRoot); }, "",
         victimSavedThroughLink},
        {"the link of the account that owns the folder", user, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kOtherUser); },
         "Nothing was saved: %n is a symbolic link that belongs to user 1003, not to you or to "
         "root.",
         victimUntouched, "x.cfg", kOtherUser},
        {"the user's link to another account's link", user, 0777,
         [&](const SharedFolder& f) {
             // The first link is the user's own and passes; the second belongs to nobody and stops
             // the save. Every link of a chain has to be judged, and the reason names the one that
             // failed.
             plantLink("y.cfg", f.name, user);
             plantLink(f.victim, f.folder + "/y.cfg", kNobody);
         },
         "Nothing was saved: %y is a symbolic link that belongs to nobody, not to you or to "
         "root.",
         victimUntouched},
        {"another account's link when root saves", kRoot, 0777,
         [](const SharedFolder& f) { plantLink(f.victim, f.name, kNobody); },
         "Nothing was saved: %n is a symbolic link that belongs to nobody, not to you or to "
         "root.",
         victimUntouched},
        {"another account's link standing for a folder", user, 0777,
         [](const SharedFolder& f) { plantLink(f.dir.path("home"), f.folder + "/sub", kNobody); },
         "Nothing was saved: %f/sub is a symbolic link that belongs to nobody, not to you or to "
         "root.",
         victimUntouched, "sub/victim"},
        {"another account's link standing for a folder, one link further", user, 0777,
         [&](const SharedFolder& f) {
             // The same with folders: "mine" is the user's own link and leads to "sub", which is
             // not. The reason names "sub", although the path given to the save does not contain
             // it.
             plantLink(f.dir.path("home"), f.folder + "/sub", kNobody);
             plantLink("sub", f.folder + "/mine", user);
         },
         "Nothing was saved: %f/sub is a symbolic link that belongs to nobody, not to you or to "
         "root.",
         victimUntouched, "mine/victim"},
        {"the user's own link standing for a folder", user, 0777,
         [&](const SharedFolder& f) { plantLink(f.dir.path("home"), f.folder + "/sub", user); }, "",
         parentLinkSaved, "sub/victim"},
        {"another account's link standing for a folder only root may write", user, 0755,
         [](const SharedFolder& f) { plantLink(f.dir.path("home"), f.folder + "/sub", kNobody); },
         "", parentLinkSaved, "sub/victim"},
        {"another account's file open to all", user, 0777,
         [](const SharedFolder& f) { plantFile(f.name, 0666, kNobody); }, "",
         [&](const SharedFolder& f) {
             // The saver's new file takes over neither nobody as owner nor the mode 0666: both
             // were chosen by another account, and the file now holds a password.
             expectSavedAs(f.name, {user.uid, user.gid, 0600});
         }},
        {"another account's file when root saves", kRoot, 0777,
         [](const SharedFolder& f) { plantFile(f.name, 0640, kNobody); }, "",
         [](const SharedFolder& f) {
             // Root can give the new file to the old one's owner and does so. Otherwise nobody
             // would lose the use of the file by root's save. 0640 grants others nothing, so the
             // password takes nothing from it.
             expectSavedAs(f.name, {kNobody.uid, kNobody.gid, 0640});
         }},
        {"root's file of the games group when root saves", kRoot, 0777,
         [](const SharedFolder& f) {
             plantFile(f.name, 0640, {0, kGamesGroup});
         },
         "",
         [](const SharedFolder& f) {
             // Owner and group are carried over separately: the file is root's own here and still
             // must not fall to root's main group.
             expectSavedAs(f.name, {0, kGamesGroup, 0640});
         }},
        {"the user's file in a second group of theirs",
         user,
         0777,
         [&](const SharedFolder& f) {
             plantFile(f.name, 0660, {user.uid, kSecondGroup});
         },
         "",
         [&](const SharedFolder& f) {
             // The group keeps its access, password or not. Had the new file gone to the user's
             // main group, the members of the second one would be shut out.
             expectSavedAs(f.name, {user.uid, kSecondGroup, 0660});
         },
         "x.cfg",
         kRoot,
         {kSecondGroup}},
        {"the user's 0644 file moved onto the name", user, 0777,
         [&](const SharedFolder& f) { plantFile(f.name, 0644, user); }, "",
         [&](const SharedFolder& f) {
             // The mode is kept apart from what the password costs: the record saved here holds
             // one, so 0644 loses its last digit.
             expectSavedAs(f.name, {user.uid, user.gid, 0640});
         }},
        {"a hard link planted to the user's 0666 file", user, 0777,
         [&](const SharedFolder& f) {
             // The victim is created with 0600 and is opened here, so that a mode taken over from
             // it would show as more than 0600.
             ASSERT_EQ(chmod(f.victim.c_str(), 0666), 0);
             ASSERT_EQ(link(f.victim.c_str(), f.name.c_str()), 0);
         },
         "",
         [&](const SharedFolder& f) {
             // Both names stood for one file. The save puts a new private file under x.cfg, and
             // the victim keeps its old contents; writing into the file in place would have
             // changed both.
             expectSavedAs(f.name, {user.uid, user.gid, 0600});
             EXPECT_EQ(readFile(f.victim), kOldFile);
         }},
        {"another account's file in a sticky folder", user, 01777,
         [](const SharedFolder& f) { plantFile(f.name, 0666, kNobody); },
         "The file %n belongs to nobody, and the folder %f lets only a file's owner replace it.",
         [](const SharedFolder& f) {
             // In a folder with the sticky bit, a file can be renamed over or removed by its own
             // owner, the folder's owner or root. The user is none of these, so the file stays
             // although its mode lets everyone write it.
             EXPECT_EQ(readFile(f.name), kOldFile);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so nothing planted for one is met by the next.
        SharedFolder f;
        OpenToOthers(f.dir);
        std::filesystem::create_directory(f.dir.path("home"));
        GiveTo(f.dir.path("home"), c.saver);
        plantFile(f.victim, 0600, c.saver);
        std::filesystem::create_directory(f.folder);
        GiveTo(f.folder, c.folderOwner);
        // After the creation, because the umask would take the write permission of others from a
        // folder made with 0777, and no case would then have a shared folder.
        ASSERT_EQ(chmod(f.folder.c_str(), c.folderMode), 0);
        c.plant(f);
        // Taken after the planting, so the planted entries belong to it. Each save here either
        // replaces a name that exists or changes nothing, and the set of names must come out the
        // same.
        const auto before = namesIn(f.folder);
        const std::string saved_path = f.folder + "/" + c.under;

        const ChildOutcome saved = RunAs(
            c.saver,
            [&] {
                // The record holds a password in all cases, which is why the modes expected above
                // grant others nothing.
                const WriteResult result = WriteServerConfigFile(recordWithPassword(), saved_path);
                // Only text comes back from the child. Success is the empty text, so it compares
                // equal to the empty `reason` of the cases that should succeed.
                return result.ok ? std::string() : result.reason;
            },
            c.saverGroups);
        if (saved.end == ChildOutcome::End::CouldNotSwitch)
            GTEST_SKIP() << saved.text;
        ASSERT_EQ(saved.end, ChildOutcome::End::Returned) << saved.text;
        std::string reason = c.reason;
        // The paths are known only now, as the temporary folder differs from case to case.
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
    int rename(int folderFd, const std::string& from, const std::string& to,
               bool replace) override {
        // The temporary file is exchanged for a link just before the rename, which then moves the
        // link to the final name and succeeds. Nothing is written through it.
        if (m_when == When::BeforeRename) {
            std::filesystem::remove(InFolder(folderFd, from));
            std::filesystem::create_symlink("/etc/passwd", InFolder(folderFd, from));
            return FileCalls::rename(folderFd, from, to, replace);
        }
        const int renamed = FileCalls::rename(folderFd, from, to, replace);
        // Here the save's own file does arrive, and another takes its place at once. The result of
        // the rename is still success, so no return value gives the swap away.
        std::filesystem::remove(InFolder(folderFd, to));
        writeFile(InFolder(folderFd, to), "planted");
        return renamed;
    }

private:
    When m_when;
};

TEST(SaveInSharedFolder, ASwapDuringTheSaveIsReported) {
    // Both times all calls succeed, so the save must look at what the name holds afterwards and
    // compare it with what it wrote.
    for (const auto when : {SwappingCalls::When::BeforeRename, SwappingCalls::When::AfterRename}) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        SwappingCalls calls(when);
        const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "Someone else changed " + path +
                                     " during the save: it does not hold what was saved.");
        // What was planted stays under x.cfg and is the one entry. The save reports it and leaves
        // no temporary file of its own.
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

// Removes the temporary file just before the rename, as another tool or a sweep that does not
// know it is in use might; on either kind of temporary file.
class VanishingCalls : public FailingCalls {
public:
    // Only the choice of the temporary file is wanted from the base class. Step::Write with error
    // 0 would make writes fail, so `write` is overridden below to go straight to the real call;
    // the other steps do not match and work.
    explicit VanishingCalls(bool unnamedFiles) : FailingCalls(Step::Write, 0, unnamedFiles) {}
    ssize_t write(int fd, const void* data, std::size_t size) override {
        return FileCalls::write(fd, data, size);
    }
    int rename(int folderFd, const std::string& from, const std::string& to,
               bool replace) override {
        // With its source gone the real rename fails with ENOENT. On its own that could be read as
        // a missing folder or target, hence the separate reason.
        std::filesystem::remove(InFolder(folderFd, from));
        return FileCalls::rename(folderFd, from, to, replace);
    }
};

TEST(SaveInSharedFolder, ATemporaryFileRemovedBeforeTheRenameIsReportedAsSuch) {
    for (const bool unnamed : {true, false}) {
        TempDir dir;
        const std::string path = dir.path("x.cfg");
        writeFile(path, kOldFile);
        VanishingCalls calls(unnamed);
        const WriteResult result = WriteServerConfigFile(changedRecord(), path, calls);
        EXPECT_FALSE(result.ok);
        // A temporary name is a dot, the file's name, ".pyrelok32-", six characters that vary and
        // "~". The varying part cannot be compared, so the test checks the text before and after
        // it and then the total length, which leaves exactly six.
        const std::string start = "The temporary file " + dir.path(".x.cfg.pyrelok32-");
        const std::string end = "~ was removed before it replaced " + path + "; nothing was saved.";
        EXPECT_TRUE(result.reason.starts_with(start) && result.reason.ends_with(end))
            << result.reason;
        EXPECT_EQ(result.reason.size(), start.size() + 6 + end.size()) << result.reason;
        EXPECT_EQ(readFile(path), kOldFile);
    }
}

// Dies halfway through writing the new contents, as a save killed by the user or the system.
class DyingCalls : public FileCalls {
public:
    explicit DyingCalls(bool unnamedFiles) : m_unnamedFiles(unnamedFiles) {}
    int openUnnamed(int folder) override {
        if (!m_unnamedFiles) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileCalls::openUnnamed(folder);
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        // Half of the data is on its way into the temporary file when the process ends.
        FileCalls::write(fd, data, size / 2);
        // SIGKILL cannot be caught, so no destructor and no clean-up code of the save runs. What
        // is left afterwards is what the kernel itself does not take away.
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
    // In a child, because the signal ends the whole process. It runs under the same account, so
    // whatever it leaves belongs to the user who saves next.
    const ChildOutcome killed = RunAs({geteuid(), getegid()}, [&] {
        DyingCalls calls(true);
        WriteServerConfigFile(changedRecord(), path, calls);
        return std::string("the save went on after its kill");
    });
    // If the save had outlived the signal, the child would have returned its text, and that text
    // is shown here.
    ASSERT_EQ(killed.signal, SIGKILL) << killed.text;
    // No temporary file, and no lock left to wait for: the lock ended with the save.
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.cfg"});
    EXPECT_EQ(readFile(path), kOldFile);
    // Saving again also shows that no lock was left held: the kernel drops a lock of this kind
    // with the last descriptor of the process that died.
    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.cfg"});
}

// Makes a file look last changed `seconds` ago.
void age(const std::string& path, int seconds) {
    // The two times are those of the last access and the last change. With AT_SYMLINK_NOFOLLOW a
    // link is aged itself and its target is not.
    const timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The temporary files in `folder`; not the lock file a killed save leaves too.
std::vector<std::string> leftoversIn(const std::string& folder) {
    std::vector<std::string> names;
    // Takes all hidden names, not just those of the known pattern, so a temporary file under an
    // unexpected name would be noticed too.
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(".") && !name.ends_with(".pyrelok32-lock~"))
            names.push_back(folder + "/" + name);
    return names;
}

TEST(SaveInterrupted, WhatAKilledSaveLeftIsPrivateAndRemovedOnceItIsOld) {
    // Without files that have no name, a killed save leaves its named temporary file. It holds
    // the password, so it is the user's alone whatever the file's mode.
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const ChildOutcome killed = RunAs({geteuid(), getegid()}, [&] {
        DyingCalls calls(false);
        WriteServerConfigFile(recordWithPassword(), path, calls);
        return std::string("the save went on after its kill");
    });
    ASSERT_EQ(killed.signal, SIGKILL) << killed.text;
    const std::vector<std::string> left = leftoversIn(dir.path());
    ASSERT_EQ(left.size(), 1u);
    // The file it was to replace has 0644. The temporary file must be private from its creation,
    // since the kill came before any later step could have changed its mode.
    EXPECT_EQ(modeOf(left[0]), 0600u);

    // A recent one may be a save running on another machine: it stays.
    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    // Compares the names, not just their number: the same file is still there, and the save added
    // none of its own.
    EXPECT_EQ(leftoversIn(dir.path()), left);
    // A minute over the age limit, so that the result does not hang on the seconds the test itself
    // takes.
    age(left[0], kLeftoverAgeSeconds + 60);
    ServerConfig newer = changedRecord();
    // Another value than the last save's, so that reading it back proves this save and not the one
    // before.
    newer.m_strGameName = "Newer";
    ASSERT_TRUE(WriteServerConfigFile(newer, path).ok);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"x.cfg"});
    EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "Newer");
}

TEST(SaveInterrupted, OnlyTheUsersOwnOldLeftoversOfThisFileAreRemoved) {
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    writeFile(dir.path("target"), "kept");
    // The pattern is a dot, the name of this file, ".pyrelok32-", exactly six letters or digits
    // and "~". Five, seven, a hyphen among them or a missing "~" all spare the file, as someone
    // else may have made it.
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".x.cfg.pyrelok32-a1B2c3~", true},
        {".x.cfg.pyrelok32-fresh0~", false}, // recent: made just now, below
        {".x.cfg.backup", false},            // the user's own
        {".x.cfg.a1B2c3", false},            // rsync's temporary file
        {".x.cfg.pyrelok32-a1B2c~", false},  // not of the pattern
        {".x.cfg.pyrelok32-a1B2c3d~", false},
        {".x.cfg.pyrelok32-a1B2c3", false},
        {".x.cfg.pyrelok32-a1B2c3d", false},
        {".x.cfg.pyrelok32-a1-2c3~", false},
        {".y.cfg.pyrelok32-a1B2c3~", false},          // another file's
        {"x.cfg.pyrelok32-a1B2c3~", false},           // not hidden
        {".x.cfg.pyrelok32-link00~", false},          // a link, created below
        {".x.cfg.pyrelok32-dir000~", false},          // a folder, created below
        {".x.cfg.pyrelok32-held00~", false},          // a save in progress holds it, below
        {".x.cfg.pyrelok32-other0~", geteuid() != 0}, // another account's where root runs this
    };
    for (const auto& c : cases)
        writeFile(dir.path(c.name), "left");
    // The loop above made a plain file of every name, so these two are removed first and then
    // created as what they should be.
    std::filesystem::remove(dir.path(".x.cfg.pyrelok32-link00~"));
    std::filesystem::create_symlink("target", dir.path(".x.cfg.pyrelok32-link00~"));
    std::filesystem::remove(dir.path(".x.cfg.pyrelok32-dir000~"));
    std::filesystem::create_directory(dir.path(".x.cfg.pyrelok32-dir000~"));
    const int held = open(dir.path(".x.cfg.pyrelok32-held00~").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock belongs to this opening of the file, so a save that opens the file again is refused
    // the lock even within the same process. The file is as old as the others, and the lock alone
    // keeps it.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // Without root the file cannot be given away. It then is an ordinary old leftover of the
    // user's and goes, which is why its row expects `geteuid() != 0`.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.path(".x.cfg.pyrelok32-other0~").c_str(), kNobody.uid, kNobody.gid), 0);
    }
    // Comes last, because creating an entry sets its time to now. The fresh one is left out and
    // stays recent.
    for (const auto& c : cases)
        if (std::string_view(c.name) != ".x.cfg.pyrelok32-fresh0~")
            age(dir.path(c.name), kLeftoverAgeSeconds + 60);

    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    // Closing ends the lock, so it must wait until the save has gone through the leftovers.
    close(held);
    // `symlink_status` does not follow links: the planted link counts as there or gone by itself,
    // whatever has become of its target.
    for (const auto& c : cases)
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir.path(c.name))),
                  !c.removed)
            << c.name;
    EXPECT_EQ(readFile(dir.path("target")), "kept");
}

TEST(SaveInterrupted, ASaveThatChangesNothingRemovesOldLeftoversToo) {
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    // An hour back, so that a file written again would show a clearly different time at the end.
    age(path, 3600);
    const auto before = std::filesystem::last_write_time(path);
    const std::string left = dir.path(".x.cfg.pyrelok32-a1B2c3~");
    writeFile(left, "left");
    age(left, kLeftoverAgeSeconds + 60);

    // Through the desktop tool's save and through set's.
    ASSERT_TRUE(WriteServerConfigFile(changedRecord(), path).ok);
    EXPECT_FALSE(std::filesystem::exists(left));
    writeFile(left, "left");
    age(left, kLeftoverAgeSeconds + 60);
    // The edits are the file's own bytes read back, which again leaves nothing to change on this
    // second way into the save.
    ASSERT_TRUE(SaveServerConfigEdits(path, ProfileFile::fromBytes(readFile(path))).ok);
    EXPECT_FALSE(std::filesystem::exists(left));
    // Neither of the two saves has replaced the file; a replacement would carry the time of the
    // test.
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

// Without files that have no name (no O_TMPFILE, or no /proc to name them through).
class NoUnnamedFiles : public FileCalls {
public:
    // `error` is what the attempt at an unnamed file reports. A `namedError` of 0 lets the named
    // one be created; another value makes that fail too.
    NoUnnamedFiles(int error, int namedError) : m_error(error), m_namedError(namedError) {}
    int openUnnamed(int) override {
        errno = m_error;
        return -1;
    }
    int createNamed(int folderFd, const std::string& name) override {
        if (m_namedError != 0) {
            errno = m_namedError;
            return -1;
        }
        return FileCalls::createNamed(folderFd, name);
    }

private:
    int m_error;
    int m_namedError;
};

TEST(SaveNames, WithoutUnnamedFilesANamedTemporaryFileIsUsed) {
    // File systems and kernels say in different ways that they have no unnamed files, and each of
    // these errors must lead to the named one. If that is refused as well, its own error is what
    // the user is told.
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
        // The contents must agree with the result: the new name after a success, the old file
        // after a refusal.
        EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, reason.empty() ? "New" : "Old");
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

// Runs a second save of the same file right after the first has created its named temporary
// file and before it could lock it, as two saves that overlap do.
class OverlappingCalls : public NoUnnamedFiles {
public:
    explicit OverlappingCalls(std::string path) : NoUnnamedFiles(EOPNOTSUPP, 0), m_path(path) {}
    int createNamed(int folderFd, const std::string& name) override {
        // The first save's temporary file now exists, but its descriptor has not been returned
        // yet, so the first save cannot have locked it.
        const int fd = NoUnnamedFiles::createNamed(folderFd, name);
        ServerConfig other = changedRecord();
        other.m_strGameName = "Other";
        // The second save gets calls of its own. With this object it would come through here
        // again, start a third save and go on without end.
        NoUnnamedFiles named(EOPNOTSUPP, 0);
        // As a save on another machine sharing the folder does, where this one's writer lock
        // does not reach.
        ProfileFile file = ProfileFile::fromBytes(readFile(m_path));
        StoreServerConfig(other, file);
        // Runs from start to end inside the first save and meets a file that looks like an
        // unlocked leftover. If it removed that file, the rename of the first save would fail;
        // being new is what spares it.
        second = SaveServerConfigEdits(m_path, file, named);
        return fd;
    }
    // Kept for the test, since the call that runs the second save has to return a descriptor and
    // cannot pass the result on.
    WriteResult second;

private:
    std::string m_path;
};

TEST(SaveNames, TwoOverlappingSavesLeaveEachOtherAlone) {
    TempDir dir;
    const std::string path = dir.path("x.cfg");
    writeFile(path, kOldFile);
    OverlappingCalls calls(path);
    const WriteResult first = WriteServerConfigFile(changedRecord(), path, calls);
    EXPECT_TRUE(calls.second.ok) << calls.second.reason;
    EXPECT_TRUE(first.ok) << first.reason;
    // The first save ends last, so its name New stands where Other had been written. Both report
    // success, and the later rename decides.
    EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "New");
    EXPECT_EQ(dir.entryCount(), 1u);
}

} // namespace
