// register-game over a fake wine that makes prefixes and saves the registry as Wine does.
#include "cli/RegisterGameCommand.h"

#include "platform/ForegroundProcess.h"
#include "settings/MemorySettingsStore.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs RunRegisterGame in this process against a fake wine, a temporary folder and a clock that
// only counts. The command starts wineboot and reg through FakeWine, which records each call and
// makes or extends system.reg; between its looks at that file the command sleeps through a seam
// that adds to slept and then polls the fake, which may save at that moment. The tests then
// compare the calls, the time slept, the exit status and the text. Backslashes are doubled here
// because system.reg keeps its strings escaped: Z:\tmp is written Z:\\tmp.
std::string regEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

// wine as far as register-game uses it: wineboot -i makes the prefix, reg add of "Path" reaches
// system.reg after `saveAfterPolls` polls of the file (never when negative).
class FakeWine final : public ForegroundProcessService {
public:
    explicit FakeWine(std::string prefix) : m_prefix(std::move(prefix)) {}
    std::vector<std::vector<std::string>> calls;
    CapturedRun failure; // what a call of `failing` gives
    std::string failing; // "wineboot" or "reg": that command fails as `failure` says
    int saveAfterPolls = 0;
    std::string pendingPath; // a "Path" not yet in system.reg

    ForegroundResult RunForeground(const ProgramStart&, const ForegroundStop&) override {
        return {};
    }
    CapturedRun RunCaptured(const ProgramStart& start, std::chrono::milliseconds) override {
        // The program's own name is left out, so the first argument is "wineboot" or "reg", which
        // is what failing is compared with.
        std::vector<std::string> arguments(start.argv.begin() + 1, start.argv.end());
        calls.push_back(arguments);
        // Comes after the call is recorded and before anything is made: a failed command counts as
        // a call but leaves no trace on disk.
        if (!arguments.empty() && arguments[0] == failing)
            return failure;
        if (arguments == std::vector<std::string>{"wineboot", "-i"}) {
            fs::create_directories(m_prefix + "/drive_c");
            fs::create_directories(m_prefix + "/dosdevices");
            // The drive links give Windows paths a place on disk: through z:, which leads to the
            // root, Z:\tmp\x is /tmp/x.
            fs::create_directory_symlink("../drive_c", m_prefix + "/dosdevices/c:");
            fs::create_directory_symlink("/", m_prefix + "/dosdevices/z:");
            std::ofstream(m_prefix + "/system.reg") << "WINE REGISTRY Version 2\n";
        } else if (arguments.size() == 10 && arguments[3] == "/v" && arguments[4] == "Path") {
            // The "Path" call is reg add KEY /v Path /t REG_SZ /d VALUE /f: ten arguments, the
            // value at index 8. The /ve call for the program has nine and falls through, so it
            // only shows in calls.
            pendingPath = arguments[8];
            // With 0 the file holds the registration before reg add returns.
            if (saveAfterPolls == 0)
                save();
        }
        return {};
    }
    void poll() {
        // Counts only once a "Path" is pending. From 3 it goes to 2, 1 and 0, and the third poll
        // saves; a negative count fails the test for > 0 and is never saved.
        if (!pendingPath.empty() && saveAfterPolls > 0 && --saveAfterPolls == 0)
            save();
    }

private:
    void save() {
        // Appends, to keep the header wineboot wrote. Four backslashes in the literal are two in
        // the file, the escaped form of one.
        std::ofstream(m_prefix + "/system.reg", std::ios::app)
            << "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Varnock 3 "
               "Demo.Exe] 1700000000\n\"Path\"=\""
            << regEscaped(pendingPath) << "\"\n";
        // Nothing is pending any more, so a later poll cannot write the entry again.
        pendingPath.clear();
    }
    std::string m_prefix;
};

// SetUp makes the folder and the fake but no prefix; a test that needs one calls makePrefix, and
// one that does not sees the command make it.
struct RegisterGame : ::testing::Test {
    std::string dir;
    std::string prefix;
    MemorySettingsStore store;
    std::unique_ptr<FakeWine> wine;
    // What the lookup seam answers; empty means wine was not found.
    std::optional<std::string> wineOnPath = "/usr/bin/wine";
    std::chrono::milliseconds slept{0};
    std::ostringstream out, err;
    std::istringstream in;

    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char pattern[] = "/tmp/pyrelok32-register-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // The command names folders canonically, so the expected texts must start from a canonical
        // path too, even where /tmp is itself a link.
        dir = fs::canonical(pattern).string();
        prefix = dir + "/prefix";
        wine = std::make_unique<FakeWine>(prefix);
    }
    // remove_all removes symbolic links without following them. That matters here: the prefix
    // holds z:, a link to the root folder.
    void TearDown() override { fs::remove_all(dir); }

    std::string game(const std::string& folder, const std::string& exeName = "Main.exe") {
        fs::create_directories(dir + "/" + folder);
        std::ofstream(dir + "/" + folder + "/" + exeName) << "MZ";
        return dir + "/" + folder;
    }
    void makePrefix() {
        // Uses the fake's own wineboot, then forgets the call, so that calls holds only what the
        // command itself started. It would make nothing if failing were already "wineboot".
        wine->RunCaptured({"wine", {"wine", "wineboot", "-i"}}, 0ms);
        wine->calls.clear();
    }

    int run(const std::string& directory) {
        // The limits at the end are the ones the failure messages quote: 60 s for a wine command
        // and 10 s for system.reg to be saved.
        const RegisterGameSeams seams{*wine,
                                      store,
                                      prefix,
                                      "/home/op/.config/Varnock Network/Pyrelok32.conf",
                                      [this](const std::string&) { return wineOnPath; },
                                      [this](std::chrono::milliseconds duration) {
                                          // No real time passes. The poll comes within the sleep,
                                          // so a save lands between two of the command's looks at
                                          // the file.
                                          slept += duration;
                                          wine->poll();
                                      },
                                      1min,
                                      1min,
                                      10s};
        return RunRegisterGame({directory}, {out, err, in}, seams);
    }
    // Both calls in the order they must come, since the tests compare the whole list: first the
    // key's default value (/ve) with the program's path, then "Path" with the folder. /f keeps reg
    // from asking before it overwrites.
    std::vector<std::vector<std::string>> regAdds(const std::string& windowsDir,
                                                  const std::string& exe = "Main.exe") {
        const std::string key = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\"
                                "CurrentVersion\\App Paths\\Varnock 3 Demo.Exe";
        return {{"reg", "add", key, "/ve", "/t", "REG_SZ", "/d", windowsDir + "\\" + exe, "/f"},
                {"reg", "add", key, "/v", "Path", "/t", "REG_SZ", "/d", windowsDir, "/f"}};
    }
};

// For example /tmp/a/game becomes Z:\tmp\a\game, which holds because z: leads to the root.
std::string windowsForm(const std::string& posix) {
    std::string windows = "Z:" + posix;
    for (char& c : windows)
        c = c == '/' ? '\\' : c;
    return windows;
}

// The folder's Windows form goes in as "Path" and its Main.exe as the key's value, as the
// installer writes them; the command returns once system.reg holds it and shows doctor's view.
TEST_F(RegisterGame, RegistersTheFolderAndReturnsOnceSystemRegHoldsIt) {
    makePrefix();
    const std::string folder = game("Varnock 3");
    wine->saveAfterPolls = 3;
    EXPECT_EQ(run(folder), 0) << err.str();
    EXPECT_EQ(wine->calls, regAdds(windowsForm(folder)));
    EXPECT_EQ(slept, 1500ms) << "three polls of half a second";
    EXPECT_EQ(err.str(), "");
    const std::string text = out.str();
    // rfind from position 0 can only match at the very start, so this checks what the text begins
    // with.
    EXPECT_EQ(text.rfind("registered " + folder + " (" + windowsForm(folder) +
                             ") as the game's "
                             "folder: \"HKEY_LOCAL_MACHINE\\",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nok   registration: " + prefix + "/dosdevices/z:" + folder),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nok   game directory: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nok   Main.exe: "), std::string::npos) << text;
    EXPECT_EQ(text.find("wine:"), std::string::npos) << "the lines stop at Main.exe";
}

// A prefix without system.reg is made first; the folder is named canonically, and the program
// as the folder holds it.
TEST_F(RegisterGame, MakesAMissingPrefixFirstAndNamesTheFolderCanonically) {
    const std::string folder = game("games/v3", "MAIN.EXE");
    fs::create_directory_symlink(dir + "/games", dir + "/link");
    // Goes through the link twice and ends in a slash; resolved, it is dir/games/v3, the folder
    // game() returned.
    EXPECT_EQ(run(dir + "/link/../link/v3/"), 0) << err.str();
    std::vector<std::vector<std::string>> expected{{"wineboot", "-i"}};
    for (const auto& call : regAdds(windowsForm(folder), "MAIN.EXE"))
        expected.push_back(call);
    EXPECT_EQ(wine->calls, expected);
    EXPECT_EQ(err.str(), "pyrelok32-cli: making the Wine prefix " + prefix +
                             " (wine wineboot -i), which may take a minute\n");
}

// GCC 12 at -O3 takes the strings of the table's CapturedRun members, all initialised, for
// ones that may not be (a false -Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST_F(RegisterGame, FailuresSayWhyWithTheirStatusAndRegisterNothing) {
    const struct {
        const char* name;
        std::string folder; // below dir; empty: a Main.exe-less folder
        bool prefixMade;
        bool wineOnPath;
        std::string failing; // the wine command that fails
        // As the rows use it: the error number if it could not start, whether it ran out of time,
        // the exit status, and the output.
        CapturedRun failure;
        int saveAfterPolls;
        int status;
        std::string message; // on stderr, after "pyrelok32-cli: "
        // Wine commands started, a failing one included; 0 means the command refused before it
        // started wine.
        std::size_t calls;
    } cases[] = {
        {"no such folder", "missing", true, true, "", {}, 0, 66, "/missing: no such folder", 0},
        {"no Main.exe",
         "",
         true,
         true,
         "",
         {},
         0,
         66,
         " holds no Main.exe (in any letter case)",
         0},
        {"no wine", "game", true, false, "", {}, 0, 69, "wine is not on PATH", 0},
        {"wineboot hangs",
         "game",
         false,
         true,
         "wineboot",
         {0, true, 137, ""},
         0,
         69,
         "wine wineboot -i: did not end within 60 s",
         1},
        {"reg add fails",
         "game",
         true,
         true,
         "reg",
         {0, false, 1, "reg: Access denied\n"},
         0,
         69,
         "ended with status 1:\\nreg: Access denied",
         1},
        {"reg cannot start",
         "game",
         true,
         true,
         "reg",
         {ENOEXEC, false, 0, ""},
         0,
         69,
         ": cannot start it: Exec format error",
         1},
        {"never saved",
         "game",
         true,
         true,
         "",
         {},
         -1,
         73,
         "/prefix/system.reg does not hold the registration 10 s after wine reg add",
         2},
        {"a name Windows reads otherwise",
         "game.",
         true,
         true,
         "",
         {},
         0,
         65,
         "it ends in a dot",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each row a new folder, prefix path and fake. SetUp does not touch out, err or
        // slept, so the streams are emptied below.
        TearDown();
        SetUp();
        if (c.prefixMade)
            makePrefix();
        // "missing" is only named and not created, an empty name gets a folder without a program,
        // and any other gets a Main.exe.
        std::string folder = dir + "/" + c.folder;
        if (c.folder.empty())
            fs::create_directories(folder = dir + "/empty");
        else if (c.folder != "missing")
            folder = game(c.folder);
        wineOnPath = c.wineOnPath ? std::optional<std::string>("/usr/bin/wine") : std::nullopt;
        // Set after makePrefix, which would otherwise run into the failure itself.
        wine->failing = c.failing;
        wine->failure = c.failure;
        wine->saveAfterPolls = c.saveAfterPolls;
        out.str("");
        err.str("");
        EXPECT_EQ(run(folder), c.status);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(wine->calls.size(), c.calls);
        EXPECT_EQ(out.str(), "");
        if (c.saveAfterPolls < 0) {
            // The whole limit was slept and no more. slept adds up over the rows, so this also
            // needs the earlier rows to fail before they wait.
            EXPECT_EQ(slept, 10s);
        }
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace
