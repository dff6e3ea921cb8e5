// The command-line tool must start on a server without any display libraries installed.
#include "tests/cli/CliRunner.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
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
    const std::string needed = commandOutput(std::string("readelf -d '") + CliBinary() + "'");
    ASSERT_NE(needed.find("[libQt6Core.so.6]"), std::string::npos) << needed;
    EXPECT_EQ(displayLibraryIn(needed), "") << needed;
    // Nor through the libraries it loads.
    const std::string loaded = commandOutput(std::string("ldd '") + CliBinary() + "'");
    ASSERT_NE(loaded.find("libQt6Core.so.6"), std::string::npos) << loaded;
    EXPECT_EQ(displayLibraryIn(loaded), "") << loaded;
}

} // namespace
