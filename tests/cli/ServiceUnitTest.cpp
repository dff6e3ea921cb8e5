#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string kUnit = std::string(PYRELOK32_SOURCE_DIR) + "/docs/pyrelok32-server@.service";

// The active (not commented) ExecStart line of the unit, split at blanks.
std::vector<std::string> execStart(const std::string& unitText) {
    std::istringstream lines(unitText);
    std::vector<std::string> words;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("ExecStart="))
            continue;
        std::istringstream split(line.substr(std::string("ExecStart=").size()));
        for (std::string word; split >> word;)
            words.push_back(word);
    }
    return words;
}

std::string expand(std::string word, const std::string& home, const std::string& instance) {
    for (std::size_t at; (at = word.find("%h")) != std::string::npos;)
        word.replace(at, 2, home);
    for (std::size_t at; (at = word.find("%i")) != std::string::npos;)
        word.replace(at, 2, instance);
    return word;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The unit's own command, as the service manager would run it for "ffa", starts the supervised
// run of ~/servers/ffa.cfg, with no shell in between.
TEST(ServiceUnit, ItsCommandIsTheSupervisedRunOfTheInstancesFile) {
    ServerFixture f;
    const std::string game = f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("home/servers/ffa.cfg");

    const std::vector<std::string> command = execStart(readAll(kUnit));
    ASSERT_EQ(command.size(), 4u) << "one ExecStart, without a shell";
    EXPECT_EQ(command[0], "pyrelok32-cli");
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < command.size(); ++i)
        arguments.push_back(expand(command[i], f.dir + "/home", "ffa"));
    EXPECT_EQ(arguments, (std::vector<std::string>{"run", "--foreground", config}));

    arguments.push_back("--dry-run");
    CliRunOptions options;
    options.extraEnv = f.env();
    const CliRun run = RunCli(arguments, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, game + "\n-launched\n-dedicated\n" + config + "\n");
}

// The service manager's own check of the unit, with the command pointed at the built binary.
TEST(ServiceUnit, TheServiceManagerAcceptsIt) {
    const std::string analyze = FindHostProgram("systemd-analyze");
    if (analyze.empty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    ServerFixture f;
    std::string text = readAll(kUnit);
    const std::size_t at = text.find("\nExecStart=pyrelok32-cli ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 11, std::string("pyrelok32-cli").size(), CliBinary());
    const std::string unit = f.write("pyrelok32-server@ffa.service", text);
    const ChildRun run = RunChild({analyze, "verify", unit}, f.env());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out + run.err, "");
}

} // namespace
