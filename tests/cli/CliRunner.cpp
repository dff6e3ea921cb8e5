/*
 * Runs the command-line binary as a child process and hands back its status and output. Each run
 * takes its environment from one private machine, built on first use under the test's temporary
 * home and shared by later runs, so files left there by one run are visible to the next.
 */
#include "tests/cli/CliRunner.h"

#include "tests/settings/TempHome.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

const char* CliBinary() {
    return PYRELOK32_CLI_BINARY;
}

const PrivateMachine& CliMachine() {
    static const PrivateMachine machine = [] {
        PrivateMachine m;
        m.bin = TempHome() + "/bin";
        m.home = TempHome();
        m.configHome = TempConfigHome();
        m.dataHome = TempDataHome();
        m.cacheHome = TempHome() + "/cache";
        m.runtimeDir = TempHome() + "/run";
        m.winePrefix = TempHome() + "/wine";
        m.create();
        return m;
    }();
    return machine;
}

CliRun RunCli(const std::vector<std::string>& arguments, const CliRunOptions& options) {
    // The wrapper comes first, so {"time"} with {"show", "a"} runs as time, binary, show, a.
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(CliBinary());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions childOptions;
    childOptions.input = options.input;
    childOptions.workingDirectory = options.workingDirectory;
    childOptions.timeout = options.timeout;
    const ChildRun child = RunChild(argv, CliMachine().environment(options.extraEnv), childOptions);
    // Both failures are non-fatal: the caller still gets a CliRun.
    if (child.startError != 0)
        ADD_FAILURE() << CliBinary() << " did not start: errno " << child.startError;
    if (child.timedOut)
        ADD_FAILURE() << "pyrelok32-cli " << testing::PrintToString(arguments)
                      << " did not end within " << options.timeout.count() << " ms: killed";
    return {child.status, child.out, child.err};
}
