#include "platform/WinePrefix.h"

#include <filesystem>
#include <gtest/gtest.h>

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

} // namespace
