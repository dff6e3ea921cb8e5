/*
 * Checks how the game directory is found: first from the App Paths key in a Wine prefix's
 * system.reg, then from the stored "Exec" setting. The registry cases join kHeader, kKey and
 * kWowKey with value lines, write the text into a temporary Prefix and compare the result with a
 * path below its dosdevices directory. The lookup tests add a settings store, and CountingStore
 * shows whether the fallback was consulted at all.
 */
#include "settings/GameDirectory.h"

#include "settings/MemorySettingsStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr const char* kHeader = "WINE REGISTRY Version 2\n"
                                ";; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
// Four backslashes in this source are two in the file, which is how the registry text writes one
// separator. The number after the bracket and the #time line belong to the key's head and must not
// disturb the search for values.
constexpr const char* kKey =
    "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Varnock 3 Demo.Exe] "
    "1700000000\n#time=1d9c0b8a7e6f5a0\n";
// The 32-bit view of the same key, here without a #time line, so key heads with and without one
// are both read.
constexpr const char* kWowKey = "[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion"
                                "\\\\App Paths\\\\Varnock 3 Demo.Exe] 1700000000\n";

// A Wine prefix in a fresh temporary directory, with the given system.reg (none when null).
class Prefix {
public:
    explicit Prefix(const std::optional<std::string>& systemReg) {
        // mkdtemp writes the final name into its argument, so the pattern has to be a modifiable
        // string of our own; m_path then copies the result.
        std::string pattern = (fs::temp_directory_path() / "pyrelok32-prefix-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a test reads it.
        if (systemReg)
            std::ofstream(m_path / "system.reg", std::ios::binary) << *systemReg;
    }
    ~Prefix() { fs::remove_all(m_path); }
    std::string path() const { return m_path.string(); }

private:
    fs::path m_path;
};

// Gives a path of exactly `length` characters, the three of "C:\" included: 259 yields 256 times
// 'a'. A length below three still gives "C:\".
std::string windowsDirectoryOf(std::size_t length) {
    std::string path = "C:\\";
    while (path.size() < length)
        path += 'a';
    return path;
}

// Doubles each backslash as the registry text requires. Quotes are not escaped, so it suits only
// paths without them.
std::string registryString(const std::string& windowsPath) {
    std::string out;
    for (char c : windowsPath)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

struct RegistryCase {
    const char* name;
    std::optional<std::string> systemReg; // null: the prefix has no system.reg
    std::string expected;                 // relative to the prefix; empty: nothing registered
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RegistryCase& c, std::ostream* os) {
    *os << c.name;
}

class RegisteredPathCases : public ::testing::TestWithParam<RegistryCase> {};

TEST_P(RegisteredPathCases, ReadsOnlyAUsableStringPath) {
    const RegistryCase& c = GetParam();
    const Prefix prefix(c.systemReg);
    // An empty expectation stays empty instead of turning into the bare prefix path, which would
    // be a different answer.
    const std::string expected = c.expected.empty() ? "" : prefix.path() + c.expected;
    EXPECT_EQ(ReadRegisteredGamePath(prefix.path()), expected);
}

// These are std::string objects so that + can join them with the literals in the table.
const std::string h = kHeader;
const std::string k = kKey;

// In the expected paths the drive letter is lower case and separators are slashes, while the other
// letters keep their case: "D:\Varnock3\" becomes "/dosdevices/d:/Varnock3/". Plain strings and
// str(2) are read, dword and hex(2) count as nothing registered. In EscapesDecoded the file's \xe9
// becomes the UTF-8 bytes c3 a9, and \" a bare quote. The length limit applies to the decoded
// Windows path: 259 characters pass, of which "C:\" takes three and leaves 256 times 'a', and 260
// give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisteredPathCases,
    ::testing::Values(
        RegistryCase{"Present",
                     h + k +
                         "@=\"C:\\\\Games\\\\Varnock3\\\\Main.exe\"\n"
                         "\"Path\"=\"C:\\\\Games\\\\Varnock3\"\n",
                     "/dosdevices/c:/Games/Varnock3"},
        RegistryCase{"TrailingSeparatorKept", h + k + "\"Path\"=\"D:\\\\Varnock3\\\\\"\n",
                     "/dosdevices/d:/Varnock3/"},
        RegistryCase{"EmptyPath", h + k + "\"Path\"=\"\"\n", ""},
        RegistryCase{"DwordPath", h + k + "\"Path\"=dword:00000001\n", ""},
        RegistryCase{"HexPath", h + k + "\"Path\"=hex(2):43,00,3a,00,5c,00,00,00\n", ""},
        RegistryCase{"DefaultValueOnly", h + k + "@=\"C:\\\\Games\\\\Varnock3\\\\Main.exe\"\n", ""},
        RegistryCase{"OtherProgramsPath",
                     h +
                         "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\"
                         "Other.exe] 1\n\"Path\"=\"C:\\\\Other\"\n" +
                         k + "\"Exec\"=\"C:\\\\Wrong\"\n",
                     ""},
        RegistryCase{"NamesIgnoreCase",
                     h + "[software\\\\MICROSOFT\\\\windows\\\\currentversion\\\\app paths\\\\"
                         "VARNOCK 3 DEMO.EXE] 1\n\"PATH\"=\"C:\\\\Games\\\\GaMe\"\n",
                     "/dosdevices/c:/Games/GaMe"},
        RegistryCase{"OnlyUnderWow6432Node", h + kWowKey + "\"Path\"=\"C:\\\\Games\\\\V3\"\n",
                     "/dosdevices/c:/Games/V3"},
        RegistryCase{"EmptyNativeFallsToWow6432Node",
                     h + k + "\"Path\"=\"\"\n" + kWowKey + "\"Path\"=\"C:\\\\V3\"\n",
                     "/dosdevices/c:/V3"},
        // The 32-bit view comes first in the file, so neither file order nor a reversed
        // preference lets it win.
        RegistryCase{"NativeWinsOverWow6432Node",
                     h + kWowKey + "\"Path\"=\"C:\\\\Wow\"\n" + k + "\"Path\"=\"C:\\\\Native\"\n",
                     "/dosdevices/c:/Native"},
        RegistryCase{"ExpandableString", h + k + "\"Path\"=str(2):\"C:\\\\Games\\\\V3\"\n",
                     "/dosdevices/c:/Games/V3"},
        RegistryCase{"EscapesDecoded",
                     h + k + "\"Path\"=\"C:\\\\Caf\\xe9 \\\"3\\\"\\\\\\x4e2d\\x6587\"\n",
                     "/dosdevices/c:/Caf\xc3\xa9 \"3\"/\xe4\xb8\xad\xe6\x96\x87"},
        RegistryCase{"CrLfLines", h + k + "\"Path\"=\"C:\\\\V3\"\r\n", "/dosdevices/c:/V3"},
        RegistryCase{"Length259Fits",
                     h + k + "\"Path\"=\"" + registryString(windowsDirectoryOf(259)) + "\"\n",
                     "/dosdevices/c:/" + std::string(256, 'a')},
        RegistryCase{"Length260TooLong",
                     h + k + "\"Path\"=\"" + registryString(windowsDirectoryOf(260)) + "\"\n", ""},
        RegistryCase{"NotADrivePath", h + k + "\"Path\"=\"\\\\\\\\server\\\\share\"\n", ""},
        RegistryCase{"UnterminatedString", h + k + "\"Path\"=\"C:\\\\Games\n", ""},
        RegistryCase{"NoHeader", k + "\"Path\"=\"C:\\\\Games\"\n", ""},
        RegistryCase{"EmptyFile", std::string(), ""},
        RegistryCase{"NoSystemReg", std::nullopt, ""}),
    [](const ::testing::TestParamInfo<RegistryCase>& info) {
        // The name becomes part of the test's name, so each case needs a unique one made of
        // letters, digits or underscores.
        return std::string(info.param.name);
    });

TEST(RegisteredPath, NoPrefixGivesNothing) {
    // No prefix at all and a prefix that does not exist both end in an empty string, not in an
    // error.
    EXPECT_EQ(ReadRegisteredGamePath(""), "");
    EXPECT_EQ(ReadRegisteredGamePath("/nonexistent/pyrelok32-prefix"), "");
}

// Counts the reads of the store, to show when "Exec" is not read at all.
class CountingStore final : public SettingsStore {
public:
    // Open to the tests, which plant values here without going through the counted methods.
    MemorySettingsStore inner;
    int reads = 0;

    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::optional<std::string>& def) override {
        // Each of the three getters counts, so a zero holds whichever way the entry might be read.
        // Writes pass through uncounted.
        ++reads;
        return inner.GetProfileString(section, entry, def);
    }
    bool WriteProfileString(const std::string& section, const std::optional<std::string>& entry,
                            const std::optional<std::string>& value) override {
        return inner.WriteProfileString(section, entry, value);
    }
    std::uint32_t GetProfileInt(const std::string& section, const std::string& entry,
                                std::uint32_t def) override {
        ++reads;
        return inner.GetProfileInt(section, entry, def);
    }
    bool WriteProfileInt(const std::string& section, const std::string& entry,
                         std::int32_t value) override {
        return inner.WriteProfileInt(section, entry, value);
    }
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& bytes) override {
        return inner.WriteProfileBinary(section, entry, bytes);
    }
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                              const std::string& entry) override {
        ++reads;
        return inner.GetProfileBinary(section, entry);
    }
};

TEST(LookUpGameDirectory, RegistrationWinsAndExecIsNotRead) {
    const Prefix prefix(h + k + "\"Path\"=\"C:\\\\Games\\\\Varnock3\"\n");
    CountingStore store;
    // Differs from the registered path, so a lookup that preferred "Exec" would show in the result
    // as well as in the count.
    store.inner.sections["Settings"]["Exec"] = std::string("/opt/elsewhere");
    EXPECT_EQ(LookUpGameDirectory(store, prefix.path()),
              prefix.path() + "/dosdevices/c:/Games/Varnock3");
    EXPECT_EQ(store.reads, 0);
}

TEST(LookUpGameDirectory, ExecUsedExactlyAsStoredWhenRegistrationYieldsNothing) {
    const Prefix prefix(h + k + "\"Path\"=\"\"\n");
    CountingStore store;
    // Relative, with a closing backslash and blank: trimming, converting separators or making it
    // absolute would change the result.
    store.inner.sections["Settings"]["Exec"] = std::string("relative/Main.exe\\ ");
    EXPECT_EQ(LookUpGameDirectory(store, prefix.path()), "relative/Main.exe\\ ");
    // The empty registered path leads to one read of the store, without a second try.
    EXPECT_EQ(store.reads, 1);
}

TEST(LookUpGameDirectory, BothMissingGivesEmptyAndCreatesNothing) {
    const Prefix prefix(std::nullopt);
    MemorySettingsStore store;
    EXPECT_EQ(LookUpGameDirectory(store, prefix.path()), "");
    // Looked up in the map itself, since a lookup must not leave a default value or an empty
    // section behind.
    EXPECT_TRUE(store.sections.empty());
}

TEST(ChooseGameDirectory, ReadsExecOnlyForAnEmptyRegisteredPath) {
    int reads = 0;
    // The fallback is passed as a callable, so the choice can be tested without a store or a
    // prefix, and the counter shows when it runs.
    const auto readExec = [&reads] {
        ++reads;
        return std::string("/exec");
    };
    EXPECT_EQ(ChooseGameDirectory("/registered", readExec), "/registered");
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(ChooseGameDirectory("", readExec), "/exec");
    EXPECT_EQ(reads, 1);
}

} // namespace
