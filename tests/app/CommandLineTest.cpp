/*
 * Checks how program arguments turn into a shell command, a file name and an embedding flag. Each
 * table row becomes a test named after its first field, and a single test body compares the three
 * results. The rows also fix which argument wins when several are given.
 */
#include "app/CCommandLineInfo.h"

#include <gtest/gtest.h>

namespace {

using Shell = CCommandLineInfo::ShellCommand;

// The arguments exclude the program name; an empty fileName means that no file was recognised.
struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Shell command;
    std::string fileName;
    bool embedded;
};

// Test names in CTest's list instead of the parameter's bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
    const Case& c = GetParam();
    const CCommandLineInfo info = ParseCommandLine(c.arguments);
    EXPECT_EQ(info.m_nShellCommand, c.command);
    EXPECT_EQ(info.m_strFileName, c.fileName);
    EXPECT_EQ(info.m_bRunEmbedded, c.embedded);
}

// Switch names match as a whole and in either case: "/unregister" and "-UNREGISTER" are switches,
// while "/unregisterx" is a path. An unknown name after a dash is dropped, but after a slash it is
// a file to open. Unregistering takes precedence over opening, yet the file name is still kept.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        Case{"Nothing", {}, Shell::FileNew, "", false},
        Case{"RelativeFile", {"ffa.cfg"}, Shell::FileOpen, "ffa.cfg", false},
        // On Linux every absolute path starts with "/": not a switch unless a known name follows.
        Case{"AbsoluteFile", {"/home/op/ffa.cfg"}, Shell::FileOpen, "/home/op/ffa.cfg", false},
        Case{"FirstFileWins", {"a.cfg", "b.cfg"}, Shell::FileOpen, "a.cfg", false},
        Case{"SlashUnregister", {"/unregister"}, Shell::AppUnregister, "", false},
        Case{"DashUpperUnregister", {"-UNREGISTER"}, Shell::AppUnregister, "", false},
        Case{
            "UnregserverEmbedding", {"/Unregserver", "/Embedding"}, Shell::AppUnregister, "", true},
        Case{"UnregisterBeatsFile",
             {"ffa.cfg", "-unregister"},
             Shell::AppUnregister,
             "ffa.cfg",
             false},
        Case{"PrintSwitchAlone", {"/p"}, Shell::FileNew, "", false},
        Case{"PrintToWithFile", {"/pt", "ffa.cfg"}, Shell::FileOpen, "ffa.cfg", false},
        Case{"DdeAndAutomation", {"/dde", "-Automation"}, Shell::FileNew, "", false},
        Case{"EmbeddingAlone", {"/EMBEDDING"}, Shell::FileNew, "", true},
        Case{"UnknownDashSwitchIgnored", {"-verbose"}, Shell::FileNew, "", false},
        // "/px" is no switch name, so it is an absolute path.
        Case{"UnknownSlashNameIsPath", {"/px"}, Shell::FileOpen, "/px", false},
        Case{"SwitchNamePrefixIsPath", {"/unregisterx"}, Shell::FileOpen, "/unregisterx", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
