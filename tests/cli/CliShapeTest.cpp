#include "tests/cli/CliRunner.h"

#include <gtest/gtest.h>

// Usage errors are told apart from refusals and file errors by their status alone.
TEST(CliShape, UsageErrorsEndWithStatus64OnStandardError) {
    const std::vector<std::vector<std::string>> cases = {
        {},                     // no command
        {"frobnicate"},         // unknown command
        {"show"},               // FILE missing
        {"show", "a", "b"},     // one file too many
        {"run", "a", "--nope"}, // unknown option
    };
    for (const auto& arguments : cases) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 64) << testing::PrintToString(arguments);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_TRUE(run.err.starts_with("pyrelok32-cli: ")) << run.err;
    }
}

// An unknown command is named as such, with the commands there are, wherever it stands among
// options.
TEST(CliShape, AnUnknownCommandIsNamedWithTheCommandsThereAre) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"bogus"}, {"bogus", "ffa.cfg", "--json"}}) {
        const CliRun run = RunCli(arguments);
        EXPECT_EQ(run.status, 64);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "pyrelok32-cli: unknown command 'bogus'; the commands are show, check, "
                           "set, run, stop, status, doctor, register-game\nRun 'pyrelok32-cli "
                           "--help' for more information.\n");
    }
}

TEST(CliShape, HelpAndVersionGoToStandardOutput) {
    for (const std::string command : {"show", "check", "set", "run", "doctor"}) {
        const CliRun run = RunCli({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Usage: pyrelok32-cli " + command), std::string::npos) << run.out;
    }
    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("pyrelok32-cli ")) << version.out;
}
