// Saves in folders that others may write, and of files that others change without the writer
// lock: a folder swapped for a link while saves run, links planted in group-writable folders,
// and a writer that comes between a save's read and its rename.
#include "OtherAccount.h"
#include "TempDir.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string kFile = "[server config file]\r\nGameName=Old\r\nMaxPlayers=8\r\n";

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void giveTo(const std::string& path, Account account, mode_t mode) {
    ASSERT_EQ(lchown(path.c_str(), account.uid, account.gid), 0) << path;
    if (!std::filesystem::is_symlink(path)) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
}

// Another account that swaps a folder of the user's, which stands in a folder that account
// owns, for a link to another folder of the user's, back and forth for as long as it lives.
class FolderSwapper {
public:
    FolderSwapper(Account account, const std::string& folder, const std::string& elsewhere) {
        m_pid = fork();
        if (m_pid != 0)
            return;
        if (setgroups(0, nullptr) != 0 || setresgid(account.gid, account.gid, account.gid) != 0 ||
            setresuid(account.uid, account.uid, account.uid) != 0)
            _exit(kCouldNotSwitchStatus);
        const std::string held = folder + ".held";
        for (;;) {
            if (rename(folder.c_str(), held.c_str()) == 0) {
                // A failed link leaves the name free for a moment, which the saves meet too.
                if (symlink(elsewhere.c_str(), folder.c_str()) == 0)
                    sched_yield();
                unlink(folder.c_str());
                rename(held.c_str(), folder.c_str());
            }
        }
    }
    ~FolderSwapper() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// The user saves, a few hundred times, a file in a folder of theirs that stands in a folder
// another account owns; that account swaps the folder for a link to another folder of the
// user's all the while. Not one write lands in the other folder: every save either saves the
// file in its own folder or says why it did not. PYRELOK32_SWAP_SAVES sets how many saves.
TEST(SaveInSharedFolder, AFolderSwappedForALinkDuringSavesNeverSendsAWriteElsewhere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another account is needed";
    const Account user = TestUser();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir.path("shared");
    const std::string home = dir.path("home");
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(home);
    giveTo(shared, kNobody, 0777);
    giveTo(home, user, 0700);
    const std::string folder = shared + "/server";
    std::filesystem::create_directory(folder);
    giveTo(folder, user, 0700);
    const std::string file = folder + "/ffa.cfg";
    writeFile(file, kFile);
    giveTo(file, user, 0600);
    // What the other folder holds: another file of the same name.
    const std::string other = home + "/ffa.cfg";
    const std::string otherBytes = "[server config file]\r\nGameName=Someone\r\n";
    writeFile(other, otherBytes);
    giveTo(other, user, 0600);
    struct stat otherBefore {};
    ASSERT_EQ(stat(other.c_str(), &otherBefore), 0);

    const char* count = std::getenv("PYRELOK32_SWAP_SAVES");
    const int saves = count ? std::atoi(count) : 300;
    std::optional<FolderSwapper> swapper;
    swapper.emplace(kNobody, folder, home);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(swapper->running());
    const ChildOutcome outcome = RunAs(user, [&] {
        int saved = 0, refused = 0, lastSaved = -1;
        std::set<std::string> reasons;
        for (int i = 0; i < saves; ++i) {
            ServerConfig config;
            config.m_strGameName = "Round " + std::to_string(i);
            config.m_strZNOPassword = "secret";
            const WriteResult result = WriteServerConfigFile(config, file);
            if (result.ok) {
                ++saved;
                lastSaved = i;
            } else {
                ++refused;
                reasons.insert(result.reason.substr(0, result.reason.find(dir.path())) + "...");
            }
        }
        std::string text =
            std::to_string(saved) + " " + std::to_string(refused) + " " + std::to_string(lastSaved);
        for (const std::string& reason : reasons)
            text += "\n" + reason;
        return text;
    });
    swapper.reset(); // the folder stays where the last swap left it
    ASSERT_EQ(outcome.end, ChildOutcome::End::Returned) << outcome.text;
    int saved = 0, refused = 0, lastSaved = -1;
    ASSERT_EQ(std::sscanf(outcome.text.c_str(), "%d %d %d", &saved, &refused, &lastSaved), 3);
    RecordProperty("saves", saves);
    RecordProperty("saved", saved);
    RecordProperty("refused", refused);
    const std::size_t reasons = std::min(outcome.text.find('\n'), outcome.text.size());
    std::cout << "swap race: " << saves << " saves, " << saved << " saved in their folder, "
              << refused << " refused; reasons:" << outcome.text.substr(reasons) << "\n";
    EXPECT_EQ(saved + refused, saves);

    // Nothing of the saves in the other folder: the same file, unchanged, and nothing beside it.
    EXPECT_EQ(namesIn(home), std::set<std::string>{"ffa.cfg"});
    EXPECT_EQ(readFile(other), otherBytes);
    struct stat otherAfter {};
    ASSERT_EQ(stat(other.c_str(), &otherAfter), 0);
    EXPECT_EQ(otherAfter.st_ino, otherBefore.st_ino);
    // The file holds the last save that said it saved, wherever the swapper left its folder.
    const std::string left = std::filesystem::is_directory(std::filesystem::symlink_status(folder))
                                 ? folder
                                 : folder + ".held";
    if (lastSaved >= 0) {
        EXPECT_EQ(ReadServerConfigFile(left + "/ffa.cfg").m_strGameName,
                  "Round " + std::to_string(lastSaved));
    }
}

// A link planted by another account in a folder whose group may write it (0775, 2775) is
// refused like one in a folder everyone may write; in a folder only its owner (root) may
// write, the link could only be root's doing and is followed.
TEST(SaveInSharedFolder, AGroupWritableFolderOnThePathCountsAsWritableByOthers) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another account is needed";
    const Account user = TestUser();
    const struct {
        const char* name;
        mode_t mode;          // of the root-owned folder the link stands in
        const char* linkPath; // the link, in that folder
        const char* saved;    // the path saved, under that folder
        bool refused;
    } cases[] = {
        {"the file's own folder, 2775", 02775, "link", "link/ffa.cfg", true},
        {"the file's own folder, 0775", 0775, "link", "link/ffa.cfg", true},
        {"a folder above the file's, 2775", 02775, "link", "link/sub/ffa.cfg", true},
        {"a folder above the file's, 0775", 0775, "link", "link/sub/ffa.cfg", true},
        {"the file's own folder, 0755", 0755, "link", "link/ffa.cfg", false},
        {"a folder above the file's, 0755", 0755, "link", "link/sub/ffa.cfg", false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const std::string group = dir.path("group");
        const std::string mine = dir.path("mine");
        std::filesystem::create_directories(mine + "/sub");
        for (const std::string& own : {mine, mine + "/sub"})
            giveTo(own, user, 0700);
        std::filesystem::create_directory(group);
        ASSERT_EQ(chown(group.c_str(), 0, kNobody.gid), 0);
        ASSERT_EQ(chmod(group.c_str(), c.mode), 0);
        const std::string link = group + "/" + c.linkPath;
        std::filesystem::create_directory_symlink(mine, link);
        giveTo(link, kNobody, 0);
        const std::string path = group + "/" + c.saved;
        const ChildOutcome saved = RunAs(user, [&] {
            ServerConfig config;
            config.m_strGameName = "Mine";
            const WriteResult result = WriteServerConfigFile(config, path);
            return result.ok ? std::string("saved") : result.reason;
        });
        if (c.refused) {
            EXPECT_EQ(saved.text, "Nothing was saved: " + link +
                                      " is a symbolic link that belongs to nobody, not to you or "
                                      "to root.")
                << c.name;
            EXPECT_EQ(namesIn(mine), std::set<std::string>{"sub"}) << c.name;
            EXPECT_TRUE(namesIn(mine + "/sub").empty()) << c.name;
        } else {
            EXPECT_EQ(saved.text, "saved") << c.name;
        }
    }
}

// Stands in for a writer that takes no lock (an editor, or a save on another machine sharing
// the folder, whose lock does not reach here): it changes the file as the save flushes its
// temporary file, after the save read the file and before its rename. `times` says how many
// saves it comes between.
class OtherWriter : public FileCalls {
public:
    using Change = std::function<void()>;
    OtherWriter(Change change, int times) : m_change(std::move(change)), m_times(times) {}
    int fsync(int fd) override {
        if (m_times > 0 && !m_inFolderFlush) {
            --m_times;
            ++changes;
            m_change();
        }
        return FileCalls::fsync(fd);
    }
    int rename(int folderFd, const std::string& from, const std::string& to,
               bool replace) override {
        m_inFolderFlush = true; // the flush after the rename is the folder's
        const int renamed = FileCalls::rename(folderFd, from, to, replace);
        return renamed;
    }
    int close(int fd) override {
        m_inFolderFlush = false;
        return FileCalls::close(fd);
    }
    int changes = 0;

private:
    Change m_change;
    int m_times;
    bool m_inFolderFlush = false;
};

// Sets one key of the file as the other writer does, by a rename of a new file over it or by a
// write in place of the same length.
void replaceKey(const std::string& path, const std::string& key, const std::string& value) {
    ProfileFile file = ProfileFile::fromBytes(readFile(path));
    file.setString(kServerConfigSection, key, value);
    writeFile(path + ".other", file.bytes());
    std::filesystem::rename(path + ".other", path);
}

void writeInPlace(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = readFile(path);
    bytes.replace(bytes.find(from), from.size(), to);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// set's edit: one key, as it is named, and nothing else.
WriteResult setMaxPlayers(ProfileFile& file, bool exists) {
    if (!exists)
        return WriteResult::Failure("no file");
    file.setString(kServerConfigSection, "MaxPlayers", "12");
    return WriteResult::Success();
}

// A change by a writer that takes no lock between set's read and its rename is never lost:
// set reads again and applies its own key again; the desktop tool's Save is told instead.
TEST(SaveOfAFileOthersChange, AChangeBetweenTheReadAndTheRenameIsKeptOrReported) {
    const struct {
        const char* name;
        std::function<void(const std::string& path)> change;
        const char* otherGameName; // what the other writer leaves, or null when it removes it
    } cases[] = {
        {"replaced", [](const std::string& p) { replaceKey(p, "GameName", "Other"); }, "Other"},
        {"written in place, same size",
         [](const std::string& p) { writeInPlace(p, "GameName=Old", "GameName=New"); }, "New"},
        {"removed", [](const std::string& p) { std::filesystem::remove(p); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.path("ffa.cfg");
        writeFile(path, kFile);
        OtherWriter writer([&] { c.change(path); }, 1);
        const WriteResult set = EditServerConfigFile(path, setMaxPlayers, writer);
        EXPECT_EQ(writer.changes, 1);
        if (c.otherGameName) {
            EXPECT_TRUE(set.ok) << set.reason;
            const ServerConfig now = ReadServerConfigFile(path);
            EXPECT_EQ(now.m_strGameName, c.otherGameName);
            EXPECT_EQ(now.m_nMaxPlayers, 12);
        } else {
            EXPECT_EQ(set.reason, "no file");
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_EQ(namesIn(dir.path()),
                  c.otherGameName ? std::set<std::string>{"ffa.cfg"} : std::set<std::string>{});

        // The desktop tool's Save: nothing written, and told so.
        writeFile(path, kFile);
        ServerConfig since = ReadServerConfigFile(path);
        ServerConfig form = since;
        form.m_nMaxPlayers = 12;
        OtherWriter again([&] { c.change(path); }, 1);
        const WriteResult saved = MergeServerConfigFile(form, path, since, again);
        EXPECT_FALSE(saved.ok);
        EXPECT_TRUE(saved.changedSinceRead);
        EXPECT_EQ(saved.reason, path + " was changed by someone else after it was read; nothing "
                                       "was saved.");
        if (c.otherGameName) {
            EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, c.otherGameName);
        }
        EXPECT_EQ(form.m_nMaxPlayers, 12);
    }
}

// A file that someone creates after the save found none is not replaced unseen: set reads it
// and applies its key to it.
TEST(SaveOfAFileOthersChange, AFileCreatedMeanwhileIsEditedNotReplaced) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    OtherWriter writer([&] { writeFile(path, kFile); }, 1);
    const WriteResult set = EditServerConfigFile(
        path,
        [](ProfileFile& file, bool) {
            file.setString(kServerConfigSection, "MaxPlayers", "12");
            return WriteResult::Success();
        },
        writer);
    EXPECT_TRUE(set.ok) << set.reason;
    const ServerConfig now = ReadServerConfigFile(path);
    EXPECT_EQ(now.m_strGameName, "Old");
    EXPECT_EQ(now.m_nMaxPlayers, 12);
}

// A file that keeps changing under every attempt is left as the other writer left it, and the
// save says so.
TEST(SaveOfAFileOthersChange, AFileThatKeepsChangingIsReportedAfterTheLastAttempt) {
    TempDir dir;
    const std::string path = dir.path("ffa.cfg");
    writeFile(path, kFile);
    int round = 0;
    OtherWriter writer([&] { replaceKey(path, "GameName", "Other " + std::to_string(++round)); },
                       100);
    const WriteResult set = EditServerConfigFile(path, setMaxPlayers, writer);
    EXPECT_FALSE(set.ok);
    EXPECT_TRUE(set.changedSinceRead);
    EXPECT_EQ(writer.changes, kEditAttempts);
    EXPECT_EQ(ReadServerConfigFile(path).m_strGameName, "Other " + std::to_string(kEditAttempts));
    EXPECT_EQ(ReadServerConfigFile(path).m_nMaxPlayers, 8);
}

} // namespace
