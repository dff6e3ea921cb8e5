#include "cli/CliOutput.h"
#include "cli/RunCommand.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace {

// The units as cmake --install lays them out, the install folders filled in.
const std::string kServerUnit = std::string(PYRELOK32_UNIT_DIR) + "/pyrelok32-server@.service";
const std::string kWineserverUnit =
    std::string(PYRELOK32_UNIT_DIR) + "/pyrelok32-wineserver.service";
const std::string kInstalledCli = std::string(PYRELOK32_INSTALL_BINDIR) + "/pyrelok32-cli";

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A unit's active (not commented) settings, each key with its values in order.
std::map<std::string, std::vector<std::string>> settings(const std::string& unitText) {
    std::istringstream lines(unitText);
    std::map<std::string, std::vector<std::string>> found;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[' ||
            equals == std::string::npos)
            continue;
        found[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return found;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream split(text);
    std::vector<std::string> all;
    for (std::string word; split >> word;)
        all.push_back(word);
    return all;
}

std::string expand(std::string word, const std::string& home, const std::string& instance) {
    for (std::size_t at; (at = word.find("%h")) != std::string::npos;)
        word.replace(at, 2, home);
    for (std::size_t at; (at = word.find("%i")) != std::string::npos;)
        word.replace(at, 2, instance);
    return word;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The unit's own command, as the service manager would run it for "ffa", is the installed
// binary's supervised run of ~/servers/ffa.cfg, with no shell in between.
TEST(ServiceUnit, ItsCommandIsTheSupervisedRunOfTheInstancesFile) {
    ServerFixture f;
    const std::string game = f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("home/servers/ffa.cfg");

    const std::vector<std::string> execStart = settings(readAll(kServerUnit))["ExecStart"];
    ASSERT_EQ(execStart.size(), 1u);
    const std::vector<std::string> command = words(execStart[0]);
    ASSERT_EQ(command.size(), 4u) << "one command, without a shell";
    EXPECT_EQ(command[0], kInstalledCli) << "the path the service manager runs is absolute";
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

// A server wants the prefix's wineserver in a unit of its own and starts after it, so that
// stopping it leaves the wineserver to the others; that unit starts Wine's services too, so that
// they are not in the first server's unit, and its stop ends them all with the wineserver, which
// then exits with 0. The service manager waits out the tool's
// whole stop before it kills, and restarts neither a failure of the tool's own nor for ever.
TEST(ServiceUnit, ServersShareAWineserverOfItsOwnAndStopAndRestartAsTheToolNeeds) {
    auto server = settings(readAll(kServerUnit));
    auto wineserver = settings(readAll(kWineserverUnit));

    EXPECT_EQ(server["Wants"], std::vector<std::string>{"pyrelok32-wineserver.service"});
    EXPECT_EQ(server["After"], std::vector<std::string>{"pyrelok32-wineserver.service"});
    EXPECT_EQ(wineserver["ExecStart"], std::vector<std::string>{"/usr/bin/wineserver -p -f"});
    EXPECT_EQ(wineserver["ExecStartPost"], std::vector<std::string>{"/usr/bin/wine wineboot"});
    EXPECT_EQ(wineserver["ExecStop"],
              (std::vector<std::string>{"/usr/bin/wineserver -k", "/usr/bin/wineserver -w"}));
    for (auto* unit : {&server, &wineserver})
        EXPECT_EQ((*unit)["Environment"], std::vector<std::string>{"WINEDEBUG=-all"});
    EXPECT_EQ(readAll(kServerUnit).find("network-online.target"), std::string::npos)
        << "a user unit has no such target";

    ASSERT_EQ(server["KillMode"], std::vector<std::string>{"mixed"});
    ASSERT_EQ(server["TimeoutStopSec"].size(), 1u);
    const std::string timeout = server["TimeoutStopSec"][0];
    ASSERT_TRUE(timeout.ends_with("s")) << timeout;
    EXPECT_GT(std::stoi(timeout), RunOptions{}.stopTimeoutSeconds + 2 * kKillGraceSeconds)
        << "Ctrl+C's wait, SIGTERM's grace and SIGKILL's wait";

    ASSERT_EQ(server["RestartPreventExitStatus"].size(), 1u);
    std::set<int> prevented;
    for (const std::string& status : words(server["RestartPreventExitStatus"][0]))
        prevented.insert(std::stoi(status));
    EXPECT_EQ(prevented, (std::set<int>{kCliUsage, kCliRefused, kCliNoInput, kCliNoGame,
                                        kCliCannotWrite, kCliBusy}));
    EXPECT_EQ(server["Restart"], std::vector<std::string>{"on-failure"});
    EXPECT_EQ(server["StartLimitBurst"].size(), 1u);
    EXPECT_EQ(server["StartLimitIntervalSec"].size(), 1u);
}

// The service manager's own check of both units, in a user manager's view, with the commands
// pointed at the built binary and at a wine and wineserver of the test's (Wine need not be
// installed).
TEST(ServiceUnit, TheServiceManagerAcceptsBothUnits) {
    const std::string analyze = FindHostProgram("systemd-analyze");
    if (analyze.empty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    ServerFixture f;
    const std::string wineserver = f.write("bin/wineserver", "#!/bin/sh\nexit 0\n", true);
    const std::string wine = f.write("bin/wine", "#!/bin/sh\nexit 0\n", true);
    const std::string server = f.write(
        "units/pyrelok32-server@ffa.service",
        replaceAll(readAll(kServerUnit), kInstalledCli + " ", std::string(CliBinary()) + " "));
    const std::string own = f.write(
        "units/pyrelok32-wineserver.service",
        replaceAll(replaceAll(readAll(kWineserverUnit), "/usr/bin/wineserver ", wineserver + " "),
                   "/usr/bin/wine ", wine + " "));
    // As the user's own service manager sees them, in the fixture's home.
    const ChildRun run = RunChild({analyze, "--user", "verify", server, own}, f.env());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out + run.err, "");
}

} // namespace
