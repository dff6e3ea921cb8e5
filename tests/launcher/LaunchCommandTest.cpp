#include "launcher/LaunchCommand.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

struct CommandCase {
    const char* gameDir;
    const char* configPath;
    const char* executable;
    const char* parameters;
};

TEST(MakeLaunchCommand, ConcatenatesWithoutTouchingEitherPart) {
    const CommandCase cases[] = {
        {"/opt/varnock3", "/home/op/ffa.cfg", "/opt/varnock3/Main.exe",
         "-launched -dedicated \"/home/op/ffa.cfg\""},
        // No directory found: a path from the root.
        {"", "/home/op/ffa.cfg", "/Main.exe", "-launched -dedicated \"/home/op/ffa.cfg\""},
        // A closing separator is kept: two in a row.
        {"/opt/varnock3/", "/c.cfg", "/opt/varnock3//Main.exe", "-launched -dedicated \"/c.cfg\""},
        // Blanks stay inside the one quoted path; blanks around the directory are not trimmed.
        {" /opt/v 3 ", "/home/op/my servers/free for all.cfg", " /opt/v 3 /Main.exe",
         "-launched -dedicated \"/home/op/my servers/free for all.cfg\""},
    };
    for (const CommandCase& c : cases) {
        const LaunchCommand command = MakeLaunchCommand(c.gameDir, c.configPath);
        EXPECT_EQ(command.m_strExecutable, c.executable) << c.gameDir;
        EXPECT_EQ(command.m_strParameters, c.parameters) << c.configPath;
    }
}

TEST(LaunchArguments, HostilePathStaysOneArgument) {
    const std::string hostile = "/tmp/a b\" -evil; $(touch /tmp/x) `id`.cfg";
    EXPECT_EQ(LaunchArguments(hostile),
              (std::vector<std::string>{"-launched", "-dedicated", hostile}));
    EXPECT_EQ(LaunchArguments("-x.cfg"),
              (std::vector<std::string>{"-launched", "-dedicated", "-x.cfg"}));
}

TEST(ClassifyLaunchResult, ReadsTheCodeAsUnsigned) {
    const struct {
        std::uintptr_t code;
        LaunchOutcome outcome;
    } cases[] = {
        {0, LaunchOutcome::LaunchFailed},
        {1, LaunchOutcome::LaunchFailed},
        {2, LaunchOutcome::ExecutableNotFound},
        {3, LaunchOutcome::ExecutableNotFound},
        {4, LaunchOutcome::LaunchFailed},
        {5, LaunchOutcome::LaunchFailed},
        {8, LaunchOutcome::LaunchFailed},
        {11, LaunchOutcome::LaunchFailed},
        {31, LaunchOutcome::LaunchFailed},
        {32, LaunchOutcome::LaunchFailed},
        {33, LaunchOutcome::Started},
        {42, LaunchOutcome::Started},
        {0x7fffffffu, LaunchOutcome::Started},
        // A handle with the top bit set is negative as a signed number but still a start.
        {UINTPTR_MAX, LaunchOutcome::Started},
        {UINTPTR_MAX - 29, LaunchOutcome::Started},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyLaunchResult(c.code), c.outcome) << c.code;
}

TEST(FormatLaunchError, PrefixAndPlainDecimal) {
    EXPECT_EQ(FormatLaunchError(0), "Pyrelok32 Encountered Error # 0");
    EXPECT_EQ(FormatLaunchError(8), "Pyrelok32 Encountered Error # 8");
    EXPECT_EQ(FormatLaunchError(31), "Pyrelok32 Encountered Error # 31");
    EXPECT_EQ(FormatLaunchError(32), "Pyrelok32 Encountered Error # 32");
}

TEST(GameDirFromChosenFile, DropsNameAndOneSeparator) {
    const struct {
        const char* pathName;
        const char* fileName;
        const char* gameDir;
    } cases[] = {
        {"/opt/varnock3/Main.exe", "Main.exe", "/opt/varnock3"},
        // Another name: only the directory counts.
        {"/srv/apps/game/launcher.exe", "launcher.exe", "/srv/apps/game"},
        // Chosen in the root: the directory is empty, the next attempt starts /Main.exe.
        {"/main.exe", "main.exe", ""},
        // Shorter than name plus separator: nothing, not a wrapped length.
        {"main.exe", "main.exe", ""},
        {"", "main.exe", ""},
        {"/a/b c/x y.exe", "x y.exe", "/a/b c"},
        // Cut by length only: the byte before the name is dropped whatever it is.
        {"/a//x.exe", "x.exe", "/a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GameDirFromChosenFile(c.pathName, c.fileName), c.gameDir) << c.pathName;

    EXPECT_EQ(
        MakeLaunchCommand(GameDirFromChosenFile("/main.exe", "main.exe"), "/c.cfg").m_strExecutable,
        "/Main.exe");
}

} // namespace
