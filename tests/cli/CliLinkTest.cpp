// The command-line tool must start on a server without any display libraries installed.
#include "tests/cli/CliRunner.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

// What the host's `tool` prints about the binary, run on the private machine.
std::string toolOutput(const std::string& tool, std::vector<std::string> options) {
    const std::string program = FindHostProgram(tool);
    if (program.empty()) {
        ADD_FAILURE() << tool << " is not installed";
        return {};
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(CliBinary());
    return RunChild(argv, CliMachine().environment()).out;
}

// The first display library named in `libraries`, or "" when there is none.
std::string displayLibraryIn(const std::string& libraries) {
    for (const char* name : {"libQt6Gui.", "libQt6Widgets.", "libQt6OpenGL", "libQt6XcbQpa.",
                             "libX11.", "libX11-", "libxcb", "libGL.", "libEGL.", "libOpenGL."}) {
        if (libraries.find(name) != std::string::npos)
            return name;
    }
    return "";
}

TEST(CliLinks, NoQtGuiWidgetsOrX11Library) {
    const std::string needed = toolOutput("readelf", {"-d"});
    ASSERT_NE(needed.find("[libQt6Core.so.6]"), std::string::npos) << needed;
    EXPECT_EQ(displayLibraryIn(needed), "") << needed;
    // Nor through the libraries it loads.
    const std::string loaded = toolOutput("ldd", {});
    ASSERT_NE(loaded.find("libQt6Core.so.6"), std::string::npos) << loaded;
    EXPECT_EQ(displayLibraryIn(loaded), "") << loaded;
}

} // namespace
