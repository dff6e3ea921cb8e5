/*
 * Checks how Windows drive paths map below a prefix's dosdevices directory, and how the prefix is
 * chosen from the environment. The table runs each path against a prefix with and without a
 * closing slash and expects the same answer. The environment test nests scoped overrides, which
 * are undone in reverse order.
 */
#include "platform/WinePrefix.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct MappingCase {
    const char* name;
    const char* windowsPath;
    std::optional<std::string> expected; // relative to "/p"; null: no mapping
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowsPathToPosixCases : public ::testing::TestWithParam<MappingCase> {};

TEST_P(WindowsPathToPosixCases, MapsDrivePathsOnly) {
    const MappingCase& c = GetParam();
    const auto expected =
        c.expected ? std::optional<std::string>("/p" + *c.expected) : std::nullopt;
    EXPECT_EQ(WindowsPathToPosix("/p", c.windowsPath), expected);
    EXPECT_EQ(WindowsPathToPosix("/p/", c.windowsPath), expected) << "prefix with a closing /";
}

// The drive letter becomes lower case while the rest keeps its case, and backslashes become
// slashes: C:\Games\Varnock3 gives /p/dosdevices/c:/Games/Varnock3. A bare C: is mapped, but
// C:Games is not, since on Windows it depends on that drive's current directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPathToPosixCases,
    ::testing::Values(MappingCase{"Drive", "C:\\Games\\Varnock3", "/dosdevices/c:/Games/Varnock3"},
                      MappingCase{"ClosingSeparator", "C:\\Games\\Varnock3\\",
                                  "/dosdevices/c:/Games/Varnock3/"},
                      MappingCase{"CaseKept", "z:\\Home\\OP", "/dosdevices/z:/Home/OP"},
                      MappingCase{"MixedSeparators", "C:/Mixed\\Seps", "/dosdevices/c:/Mixed/Seps"},
                      MappingCase{"DriveRoot", "C:\\", "/dosdevices/c:/"},
                      MappingCase{"BareDrive", "C:", "/dosdevices/c:"},
                      MappingCase{"DriveRelative", "C:Games", std::nullopt},
                      MappingCase{"Unc", "\\\\server\\share", std::nullopt},
                      MappingCase{"RootRelative", "\\Games", std::nullopt},
                      MappingCase{"NotALetter", "1:\\Games", std::nullopt},
                      MappingCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is copied before the change, because setenv may invalidate the pointer from
    // getenv. The name is kept only as a pointer and must outlive the object, as a literal does.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // A variable that was unset before is unset again, not left as an empty string.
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
        // An empty WINEPREFIX counts as unset, so the home directory decides.
        const ScopedEnv prefix("WINEPREFIX", "");
        EXPECT_EQ(WinePrefixDirectory(), "/home/op/.wine");
    }
    {
        const ScopedEnv prefix("WINEPREFIX", nullptr);
        EXPECT_EQ(WinePrefixDirectory(), "/home/op/.wine");
    }
}

} // namespace
