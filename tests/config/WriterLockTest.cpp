// The writer lock every save of a server configuration file holds: who it keeps out, what it
// locks when links stand for the file, and what it leaves behind.
#include "config/WriterLock.h"

#include "OtherAccount.h"
#include "TempDir.h"
#include "config/FileIo.h"
#include "config/SaveFolder.h"
#include "config/ServerConfigFile.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string kFile = "[server config file]\r\nGameName=Old\r\nMaxPlayers=8\r\n";

// What a save is told when this test's own process holds the lock of `file`.
std::string busyReason(const std::string& file) {
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return file + " is busy: process " + std::to_string(getpid()) + " (" + name + ") of account " +
           OwnerName(geteuid()) + " holds its writer lock (on " + file +
           " itself) while it saves it. Nothing was saved.";
}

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
    // On the file itself: nothing is made beside it or beside a link.
    EXPECT_EQ(namesIn(dir.path("servers")), std::set<std::string>{"ffa.cfg"});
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
        EXPECT_EQ(other.reason(), busyReason(shown)) << name;
        EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms) << name;
    }
    // A file of another name, in the same folder, has a lock of its own; one that does not
    // exist yet has none to take.
    writeFile(dir.path("servers/other.cfg"), kFile);
    EXPECT_EQ(WriterLock::Take(dir.path("servers/other.cfg"), 0ms).state(),
              WriterLock::State::Held);
    EXPECT_EQ(WriterLock::Take(dir.path("servers/new.cfg"), 0ms).state(),
              WriterLock::State::Unneeded);

    // Let go, it is the next save's at once, and leaves nothing behind.
    held.release();
    WriterLock next = WriterLock::Take(dir.path("links/chain.cfg"), 0ms);
    EXPECT_EQ(next.state(), WriterLock::State::Held) << next.reason();
    next.release();
    EXPECT_EQ(namesIn(dir.path("servers")), (std::set<std::string>{"ffa.cfg", "other.cfg"}));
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
    EXPECT_EQ(result.reason, busyReason(file));
    EXPECT_TRUE(result.busy);
    EXPECT_GE(waited, kWriterLockPatience);
    EXPECT_LT(waited, kWriterLockPatience + 2s);
    EXPECT_EQ(readFile(file), kFile);
}

// Another account that saves the same file in a folder it may write but not read (mode 0730):
// each waits for the other, whatever the umask of the save that holds the lock.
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

// Holds, as another account, an open file with a flock on it (and a write lock where the
// account may open it for writing), until it goes; as another account holding a save's lock
// for as long as it likes would.
class HeldByAnother {
public:
    HeldByAnother(Account account, const std::string& file, bool asWriter) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(m_stop) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(m_stop[1]);
            char answer = 'n';
            if (setgroups(0, nullptr) == 0 &&
                setresgid(account.gid, account.gid, account.gid) == 0 &&
                setresuid(account.uid, account.uid, account.uid) == 0) {
                if (asWriter) {
                    WriterLock lock = WriterLock::Take(file, 0ms);
                    answer = lock.state() == WriterLock::State::Held ? 'y' : 'n';
                    [[maybe_unused]] const ssize_t said = write(ready[1], &answer, 1);
                    [[maybe_unused]] const ssize_t waited = read(m_stop[0], &answer, 1);
                    _exit(0);
                }
                const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
                if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0)
                    answer = 'y';
            }
            [[maybe_unused]] const ssize_t said = write(ready[1], &answer, 1);
            [[maybe_unused]] const ssize_t waited = read(m_stop[0], &answer, 1);
            _exit(0);
        }
        close(ready[1]);
        char answer = 'n';
        m_held = read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
        close(m_stop[0]);
    }
    ~HeldByAnother() {
        if (m_pid > 0) {
            close(m_stop[1]);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool held() const { return m_held; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stop[2] = {-1, -1};
    bool m_held = false;
};

// In a sticky folder shared with others (mode 1777), another account plants whatever it likes
// beside the user's file, and holds a flock on the file, which it may read: none of it keeps
// the user's save out, or is touched.
TEST(WriterLock, NothingAnotherAccountPlantsOrHoldsKeepsTheUsersSaveOut) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another account is needed";
    struct Case {
        const char* name;
        std::function<void(const std::string& at, const std::string& victim)> plant;
    };
    const std::vector<Case> cases = {
        {"a symbolic link",
         [](const std::string& at, const std::string& victim) {
             std::filesystem::create_symlink(victim, at);
         }},
        {"a folder",
         [](const std::string& at, const std::string&) {
             std::filesystem::create_directory(at);
         }},
        {"a FIFO",
         [](const std::string& at, const std::string&) {
             mkfifo(at.c_str(), 0644);
         }},
        {"a file",
         [](const std::string& at, const std::string&) {
             writeFile(at, "");
         }},
    };
    const Account user = TestUser();
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
        const std::string file = dir.path("ffa.cfg");
        const std::string victim = dir.path("victim");
        writeFile(file, kFile);
        writeFile(victim, "the user's own\n");
        for (const std::string& own : {file, victim}) {
            ASSERT_EQ(chown(own.c_str(), user.uid, user.gid), 0);
            ASSERT_EQ(chmod(own.c_str(), 0644), 0);
        }
        // Under the names a lock beside the file could have, and as the other account's.
        for (const std::string& at :
             {dir.path(".ffa.cfg.pyrelok32-lock~"), dir.path(".ffa.cfg.lock")}) {
            c.plant(at, victim);
            ASSERT_EQ(lchown(at.c_str(), kNobody.uid, kNobody.gid), 0) << at;
        }
        const HeldByAnother holder(kNobody, file, false);
        ASSERT_TRUE(holder.held()) << c.name;
        const auto started = std::chrono::steady_clock::now();
        const ChildOutcome saved = RunAs(user, [&] {
            ServerConfig config = ReadServerConfigFile(file);
            config.m_nMaxPlayers = 12;
            const WriteResult result = WriteServerConfigFile(config, file);
            return result.ok ? std::string("saved") : result.reason;
        });
        EXPECT_EQ(saved.text, "saved") << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, kWriterLockPatience) << c.name;
        EXPECT_EQ(ReadServerConfigFile(file).m_nMaxPlayers, 12) << c.name;
        EXPECT_EQ(readFile(victim), "the user's own\n") << c.name;
    }
}

// An account that may change the file (a group-mate, mode 0660) and holds its writer lock is a
// writer to wait for: the save waits, then names the process and the account that hold it.
TEST(WriterLock, ACooperatingWriterThatHoldsTheLockIsNamed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another account is needed";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const Account user = TestUser();
    const Account mate{user.uid + 1, user.gid};
    const std::string folder = dir.path("shared");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    const std::string file = folder + "/ffa.cfg";
    writeFile(file, kFile);
    ASSERT_EQ(chown(file.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), 0660), 0);

    const HeldByAnother holder(mate, file, true);
    ASSERT_TRUE(holder.held());
    const ChildOutcome waited = RunAs(user, [&] { return WriterLock::Take(file, 200ms).reason(); });
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(holder.pid()) + "/comm"), name);
    EXPECT_EQ(waited.text, file + " is busy: process " + std::to_string(holder.pid()) + " (" +
                               name + ") of account " + OwnerName(mate.uid) +
                               " holds its writer lock (on " + file +
                               " itself) while it saves it. Nothing was saved.");
    EXPECT_EQ(readFile(file), kFile);
}

} // namespace
