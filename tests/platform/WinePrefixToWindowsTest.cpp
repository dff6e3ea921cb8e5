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

WindowsPathProblem endsInDot(const std::string& name) {
    return {name, "", true, WindowsPathRule::EndsInDot};
}
WindowsPathProblem endsInBlank(const std::string& name) {
    return {name, "", true, WindowsPathRule::EndsInBlank};
}
WindowsPathProblem device(const std::string& name, const std::string& device) {
    return {name, device, true, WindowsPathRule::DeviceName};
}

// Each character a Windows program would read otherwise, in the file's name or in a folder's;
// each name Windows shortens or reads as a device (as Wine 8 was seen to).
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
        // Closing dots and blanks, which Windows drops: "ffa.cfg." opens "ffa.cfg".
        {"/tmp/x/ffa.cfg.", endsInDot("ffa.cfg.")},
        {"/tmp/x/ffa.cfg ", endsInBlank("ffa.cfg ")},
        {"/tmp/x/ffa.cfg . .", endsInDot("ffa.cfg . .")},
        {"/tmp/dir./ffa.cfg", endsInDot("dir.")},
        {"/tmp/dir /ffa.cfg", endsInBlank("dir ")},
        {"/tmp/x/...", endsInDot("...")},
        // Devices, before the first dot, closing blanks dropped, in any letter case.
        {"/tmp/x/nul.cfg", device("nul.cfg", "nul")},
        {"/tmp/x/NUL", device("NUL", "NUL")},
        {"/tmp/x/con", device("con", "con")},
        {"/tmp/x/Con.cfg", device("Con.cfg", "Con")},
        {"/tmp/x/aux.cfg", device("aux.cfg", "aux")},
        {"/tmp/x/prn.cfg", device("prn.cfg", "prn")},
        {"/tmp/x/com1.cfg", device("com1.cfg", "com1")},
        {"/tmp/x/COM9", device("COM9", "COM9")},
        {"/tmp/x/lpt1.cfg", device("lpt1.cfg", "lpt1")},
        {"/tmp/x/lpt9", device("lpt9", "lpt9")},
        {"/tmp/x/conin$", device("conin$", "conin$")},
        {"/tmp/x/CONOUT$", device("CONOUT$", "CONOUT$")},
        {"/tmp/x/conout$.cfg", device("conout$.cfg", "conout$")},
        {"/tmp/x/nul.tar.cfg", device("nul.tar.cfg", "nul")},
        {"/tmp/x/nul .cfg", device("nul .cfg", "nul")},
        {"/tmp/x/lpt1 .cfg", device("lpt1 .cfg", "lpt1")},
        {"/tmp/x/nul.d", device("nul.d", "nul")},
        // Names Windows reads as they are: a folder with a device's name, a device's name
        // inside a longer one, numbers no device has, a blank in front.
        {"/tmp/con/ffa.cfg", std::nullopt},
        {"/tmp/nul.d/ffa.cfg", std::nullopt},
        {"/tmp/x/nulx.cfg", std::nullopt},
        {"/tmp/x/xnul.cfg", std::nullopt},
        {"/tmp/x/com0.cfg", std::nullopt},
        {"/tmp/x/com10.cfg", std::nullopt},
        {"/tmp/x/lpt0", std::nullopt},
        {"/tmp/x/ nul.cfg", std::nullopt},
        {"/tmp/x/.ffa.cfg", std::nullopt},
        {"/tmp/x/./ffa.cfg", std::nullopt},
        // A character comes before the end of its name.
        {"/tmp/x/a?b.", WindowsPathProblem{"a?b.", "?"}},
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

// A Windows program's path buffer holds 259 characters: the Windows form the program gets
// counts, in characters (each one byte there), whichever drive leads to the file.
TEST_F(PosixPathToWindowsTest, FormProblemCountsTheWindowsFormsCharacters) {
    const auto longest = [](const std::string& start, std::size_t windowsLength) {
        return start + std::string(windowsLength - start.size() - 4, 'a') + ".cfg";
    };
    const std::string onC = prefix + "/drive_c/";
    const std::string onZ = root + "/";
    const std::string cWindows = "C:\\";
    const std::string zWindows = onDriveZ(onZ);
    const std::string accent = "\xc3\xa9"; // one character, two bytes here
    const struct {
        std::string posix;
        std::size_t length; // 0: no problem
    } cases[] = {
        {onC + longest("", 259 - cWindows.size()), 0},
        {onC + longest("", 260 - cWindows.size()), 260},
        {onZ + longest("", 259 - zWindows.size()), 0},
        {onZ + longest("", 260 - zWindows.size()), 260},
        {onC + accent + longest("", 258 - cWindows.size()), 0},
        {onC + accent + longest("", 259 - cWindows.size()), 260},
        // Folders count as well.
        {onC + std::string(200, 'd') + "/" + std::string(100, 'f') + ".cfg", 308},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.posix.size());
        const std::optional<WindowsPathProblem> problem = FindWindowsFormProblem(prefix, c.posix);
        if (c.length == 0) {
            EXPECT_EQ(problem, std::nullopt);
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->rule, WindowsPathRule::TooLong);
        EXPECT_EQ(problem->length, c.length);
        EXPECT_EQ(problem->component, PosixPathToWindows(prefix, c.posix));
    }
    // A name the game would read as another file is named first, whatever the length.
    EXPECT_EQ(FindWindowsFormProblem(prefix, onC + std::string(300, 'a') + "."),
              endsInDot(std::string(300, 'a') + "."));
}

} // namespace
