#include "platform/WinePrefix.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct MappingCase {
    const char* windowsPath;
    std::optional<std::string> expected; // relative to "/p"; null: no mapping
};

class WindowsPathToPosixCases : public ::testing::TestWithParam<MappingCase> {};

TEST_P(WindowsPathToPosixCases, MapsDrivePathsOnly) {
    const MappingCase& c = GetParam();
    const auto expected =
        c.expected ? std::optional<std::string>("/p" + *c.expected) : std::nullopt;
    EXPECT_EQ(WindowsPathToPosix("/p", c.windowsPath), expected);
    EXPECT_EQ(WindowsPathToPosix("/p/", c.windowsPath), expected) << "prefix with a closing /";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathToPosixCases,
    ::testing::Values(MappingCase{"C:\\Games\\Varnock3", "/dosdevices/c:/Games/Varnock3"},
                      MappingCase{"C:\\Games\\Varnock3\\", "/dosdevices/c:/Games/Varnock3/"},
                      MappingCase{"z:\\Home\\OP", "/dosdevices/z:/Home/OP"},
                      MappingCase{"C:/Mixed\\Seps", "/dosdevices/c:/Mixed/Seps"},
                      MappingCase{"C:\\", "/dosdevices/c:/"}, MappingCase{"C:", "/dosdevices/c:"},
                      MappingCase{"C:Games", std::nullopt},
                      MappingCase{"\\\\server\\share", std::nullopt},
                      MappingCase{"\\Games", std::nullopt}, MappingCase{"1:\\Games", std::nullopt},
                      MappingCase{"", std::nullopt}));

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(WinePrefixDirectory, WinePrefixElseHomeWine) {
    const ScopedEnv home("HOME", "/home/op");
    {
        const ScopedEnv prefix("WINEPREFIX", "/srv/prefix");
        EXPECT_EQ(WinePrefixDirectory(), "/srv/prefix");
    }
    {
        const ScopedEnv prefix("WINEPREFIX", "");
        EXPECT_EQ(WinePrefixDirectory(), "/home/op/.wine");
    }
    {
        const ScopedEnv prefix("WINEPREFIX", nullptr);
        EXPECT_EQ(WinePrefixDirectory(), "/home/op/.wine");
    }
}

} // namespace
