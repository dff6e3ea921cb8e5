// The command-line tool must start on a server without any display libraries installed.
#include "tests/cli/CliRunner.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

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

const std::regex kDisplayLibrary{R"(lib(Qt6(Gui|Widgets|OpenGL|XcbQpa)|X11|xcb|GL|EGL)[.-])"};

TEST(CliLinks, NoQtGuiWidgetsOrX11Library) {
    const std::string needed = commandOutput(std::string("readelf -d '") + CliBinary() + "'");
    ASSERT_NE(needed.find("[libQt6Core.so.6]"), std::string::npos) << needed;
    EXPECT_FALSE(std::regex_search(needed, kDisplayLibrary)) << needed;
    // Nor through the libraries it loads.
    const std::string loaded = commandOutput(std::string("ldd '") + CliBinary() + "'");
    ASSERT_NE(loaded.find("libQt6Core.so.6"), std::string::npos) << loaded;
    EXPECT_FALSE(std::regex_search(loaded, kDisplayLibrary)) << loaded;
}

} // namespace
