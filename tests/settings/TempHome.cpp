/*
 * Creates one temporary home directory for the process on first use and removes it at the end. A
 * global test environment, registered during static initialisation, sets the variables before the
 * first test and deletes the directory after the last.
 */
#include "tests/settings/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::string makeHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pyrelok32-home-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so the string returned below is the real path.
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

class TempHomeEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("HOME", TempHome().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", TempConfigHome().c_str(), 1);
        ::setenv("XDG_DATA_HOME", TempDataHome().c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(TempHome()); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new TempHomeEnvironment);

} // namespace

const std::string& TempHome() {
    static const std::string home = makeHome();
    return home;
}

std::string TempConfigHome() {
    return TempHome() + "/config";
}
std::string TempDataHome() {
    return TempHome() + "/data";
}
