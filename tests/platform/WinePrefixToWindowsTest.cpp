#include "platform/WinePrefix.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;

namespace {

std::string onDriveZ(std::string path) {
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

class PosixPathToWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pyrelok32-prefix-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = fs::canonical(pattern).string();
        prefix = root + "/prefix";
        fs::create_directories(prefix + "/drive_c/Games/Varnock3");
        fs::create_directories(prefix + "/dosdevices");
        fs::create_directories(root + "/data/sub");
        fs::create_directories(root + "/database");
        fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
        fs::create_directory_symlink(root + "/data", prefix + "/dosdevices/d:");
        fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
        // Not drives: the raw device of C and a serial port.
        fs::create_symlink("/dev/null", prefix + "/dosdevices/c::");
        fs::create_directory_symlink(root, prefix + "/dosdevices/com1");
    }
    void TearDown() override { fs::remove_all(root); }

    std::string root;
    std::string prefix;
};

TEST_F(PosixPathToWindowsTest, LongestDriveWins) {
    const struct {
        std::string posix;
        std::string windows;
    } cases[] = {
        {"/home/op/servers/ffa.cfg", "Z:\\home\\op\\servers\\ffa.cfg"},
        {"/", "Z:\\"},
        {prefix + "/drive_c/Games/Varnock3/ffa.cfg", "C:\\Games\\Varnock3\\ffa.cfg"},
        {prefix + "/drive_c", "C:\\"},
        {prefix + "/drive_c/", "C:\\"},
        // Through the prefix's own link, and through "..": the place counts, not the spelling.
        {prefix + "/dosdevices/c:/Games/new file.cfg", "C:\\Games\\new file.cfg"},
        {root + "/data/../data/sub/a b.cfg", "D:\\sub\\a b.cfg"},
        // "data" is a drive; "database" beside it is not inside it.
        {root + "/database/x.cfg", onDriveZ(root + "/database/x.cfg")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosixPathToWindows(prefix, c.posix), c.windows) << c.posix;
}

TEST_F(PosixPathToWindowsTest, NullWithoutADriveForThePath) {
    EXPECT_EQ(PosixPathToWindows(prefix, "relative/ffa.cfg"), std::nullopt);
    EXPECT_EQ(PosixPathToWindows(prefix, ""), std::nullopt);
    EXPECT_EQ(PosixPathToWindows(root + "/missing-prefix", "/home/op/ffa.cfg"), std::nullopt);
    fs::remove(prefix + "/dosdevices/z:");
    EXPECT_EQ(PosixPathToWindows(prefix, "/home/op/ffa.cfg"), std::nullopt);
    EXPECT_EQ(PosixPathToWindows(prefix, root + "/data/sub"), "D:\\sub");
}

// Each character a Windows program would read otherwise, in the file's name or in a folder's.
TEST(FindWindowsPathProblem, NamesTheComponentAndTheCharacter) {
    const struct {
        std::string path;
        std::optional<WindowsPathProblem> problem;
    } cases[] = {
        {"/home/op/my servers/caf\xc3\xa9 \xe2\x82\xac 1.cfg", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/tmp/x/back\\slash.cfg", WindowsPathProblem{"back\\slash.cfg", "\\"}},
        {"/tmp/x/a\"b.cfg", WindowsPathProblem{"a\"b.cfg", "\""}},
        {"/tmp/x/a*b.cfg", WindowsPathProblem{"a*b.cfg", "*"}},
        {"/tmp/x/a?b.cfg", WindowsPathProblem{"a?b.cfg", "?"}},
        {"/tmp/x/a<b.cfg", WindowsPathProblem{"a<b.cfg", "<"}},
        {"/tmp/x/a>b.cfg", WindowsPathProblem{"a>b.cfg", ">"}},
        {"/tmp/x/a|b.cfg", WindowsPathProblem{"a|b.cfg", "|"}},
        {"/tmp/x/c:.cfg", WindowsPathProblem{"c:.cfg", ":"}},
        {"/tmp/x/a\x01"
         "b.cfg",
         WindowsPathProblem{"a\x01"
                            "b.cfg",
                            "\x01"}},
        {"/tmp/x/a\x1f"
         "b.cfg",
         WindowsPathProblem{"a\x1f"
                            "b.cfg",
                            "\x1f"}},
        {"/tmp/x/\xe6\x97\xa5\xe6\x9c\xac.cfg",
         WindowsPathProblem{"\xe6\x97\xa5\xe6\x9c\xac.cfg", "\xe6\x97\xa5"}},
        // U+0080 is no character of Windows-1252 (0x80 is the euro sign there).
        {"/tmp/x/a\xc2\x80.cfg", WindowsPathProblem{"a\xc2\x80.cfg", "\xc2\x80"}},
        // A folder's name is handed over as well; the first offending character counts.
        {"/srv/\xe6\x97\xa5/a:b/ffa.cfg", WindowsPathProblem{"\xe6\x97\xa5", "\xe6\x97\xa5"}},
        // Bytes that are no UTF-8: a Latin-1 "é", a sequence cut short at the end.
        {"/tmp/caf\xe9/ffa.cfg", WindowsPathProblem{"caf\xe9", "\xe9", false}},
        {"/tmp/x/ffa\xe6\x97", WindowsPathProblem{"ffa\xe6\x97", "\xe6", false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindWindowsPathProblem(c.path), c.problem) << c.path;
}

// Only what lies below the drive reaches Windows.
TEST_F(PosixPathToWindowsTest, FormProblemJudgesThePartBelowTheDrive) {
    fs::create_directories(root + "/odd:root");
    fs::create_directory_symlink(root + "/odd:root", prefix + "/dosdevices/e:");
    const struct {
        std::string posix;
        std::optional<WindowsPathProblem> problem;
    } cases[] = {
        // The prefix's own drive link has a ":" in its name; the Windows form has none.
        {prefix + "/dosdevices/c:/Games/ffa.cfg", std::nullopt},
        {root + "/odd:root/ffa.cfg", std::nullopt},
        {root + "/odd:root/a|b.cfg", WindowsPathProblem{"a|b.cfg", "|"}},
        {root + "/data/sub\\x.cfg", WindowsPathProblem{"sub\\x.cfg", "\\"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindWindowsFormProblem(prefix, c.posix), c.problem) << c.posix;

    // Without a drive for it, the path is handed over whole, so all of it counts.
    fs::remove(prefix + "/dosdevices/z:");
    EXPECT_EQ(FindWindowsFormProblem(prefix, root + "/odd:root2/ffa.cfg"),
              (WindowsPathProblem{"odd:root2", ":"}));
}

} // namespace
