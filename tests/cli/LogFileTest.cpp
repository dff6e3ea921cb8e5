// run --log's file, opened as an ordinary user in a folder others share (sticky, as /tmp is):
// what others planted there is never written through, and nothing waits.
#include "cli/LogFile.h"

#include "tests/config/OtherAccount.h"
#include "tests/config/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void giveTo(const std::string& path, Account account) {
    ASSERT_EQ(::lchown(path.c_str(), account.uid, account.gid), 0) << path;
}

struct LogCase {
    const char* name;
    std::string log;     // in the shared folder
    std::string outcome; // "appended", or the refusal after "cannot write <log>: "
    std::string written; // the file that must then end with the game's line, or stay as it was
};

TEST(LogFile, WritesOnlyTheUsersOwnFileThroughTheUsersOwnLinks) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string home = dir.path("home"), shared = dir.path("shared");
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    giveTo(home, TestUser());
    const std::string bashrc = home + "/.bashrc", ownLog = home + "/game.log";
    for (const std::string& file : {bashrc, ownLog}) {
        writeFile(file, "kept\n");
        giveTo(file, TestUser());
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    // Planted by another account, or left by the user.
    const auto link = [&](const std::string& name, const std::string& target, Account owner) {
        ASSERT_EQ(::symlink(target.c_str(), (shared + "/" + name).c_str()), 0);
        giveTo(shared + "/" + name, owner);
    };
    link("others-link.log", bashrc, kNobody);
    link("own-link.log", ownLog, TestUser());
    link("roots-link.log", ownLog, kRoot);
    // The user's own FIFOs: the kernel lets the user open them, so the open must not wait.
    for (const std::string fifo : {"fifo.log", "read-fifo.log"}) {
        ASSERT_EQ(::mkfifo((shared + "/" + fifo).c_str(), 0600), 0);
        giveTo(shared + "/" + fifo, TestUser());
    }
    writeFile(shared + "/others.log", "theirs\n");
    giveTo(shared + "/others.log", kNobody);
    ASSERT_EQ(::chmod((shared + "/others.log").c_str(), 0666), 0);
    ASSERT_EQ(::link(bashrc.c_str(), (home + "/alias.log").c_str()), 0);
    // A FIFO someone reads: opening it for writing would not fail, the check after it must.
    const int reader = ::open((shared + "/read-fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const std::vector<LogCase> cases = {
        {"another account's link", "others-link.log",
         "others-link.log is a symbolic link that belongs to nobody, not to you or to root.",
         bashrc},
        {"a FIFO", "fifo.log", "not a regular file", ""},
        {"a FIFO that someone reads", "read-fifo.log", "not a regular file", ""},
        {"another account's file open to all", "others.log",
         "the file belongs to another account (uid 65534)", shared + "/others.log"},
        {"a second name of another file", "../home/alias.log",
         "the file has another name too (a hard link), which may be another file of yours", bashrc},
        {"the user's own link", "own-link.log", "appended", ownLog},
        {"root's link", "roots-link.log", "appended", ownLog},
        {"a new file", "new.log", "appended", shared + "/new.log"},
    };
    for (const LogCase& c : cases) {
        const std::string log = shared + "/" + c.log;
        const std::string before =
            c.written.empty() || !std::filesystem::exists(c.written) ? "" : readFile(c.written);
        const ChildOutcome opened = RunAs(TestUser(), [&] {
            const Result<int> fd = OpenLogForAppend(log);
            if (!fd.ok)
                return fd.reason;
            const bool wrote = ::write(fd.value, "game\n", 5) == 5;
            ::close(fd.value);
            return std::string(wrote ? "appended" : "not written");
        });
        if (opened.end == ChildOutcome::End::CouldNotSwitch)
            GTEST_SKIP() << opened.text;
        ASSERT_EQ(opened.end, ChildOutcome::End::Returned) << c.name << ": " << opened.text;
        if (c.outcome == "appended") {
            EXPECT_EQ(opened.text, "appended") << c.name;
            EXPECT_EQ(readFile(c.written), before + "game\n") << c.name;
        } else {
            // The refusal names the log, and nothing reached the file behind it.
            EXPECT_TRUE(opened.text.starts_with("cannot write " + log + ": ")) << opened.text;
            EXPECT_NE(opened.text.find(c.outcome), std::string::npos)
                << c.name << ": " << opened.text;
            if (!c.written.empty()) {
                EXPECT_EQ(readFile(c.written), before) << c.name;
            }
        }
    }
    ::close(reader);
    // A new log is the user's alone.
    struct stat made {};
    ASSERT_EQ(::stat((shared + "/new.log").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(made.st_uid, TestUser().uid);
}

} // namespace
