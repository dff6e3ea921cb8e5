/*
 * Runs the doctor command through RunCli on a Wine prefix, game folder and settings store that
 * each case builds in its own ServerFixture, then holds exit status, text lines or JSON members
 * against what that set-up should give. The order within a case matters: the fixture is filled
 * first, f.env() is handed over as extra environment, and only then does the command run. Expected
 * texts are put together from the fixture's own paths. One test also starts run on the same
 * fixture, to hold it to the words doctor used, and f.starts() staying at 0 shows that no game was
 * started.
 */
#include "cli/CliOutput.h"
#include "platform/GameLock.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/support/PeFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ends in "in " because the path of the prefix's system.reg follows it. The registration line and
// the "no game directory is known" message both use it, so a changed wording has to change in
// both.
const std::string kKey = "\"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                         "App Paths\\Varnock 3 Demo.Exe\" value \"Path\" in ";
// Expected in each case of the table below, also in those that exit with 0: a missing display
// warns and does not fail doctor.
const std::string kNoDisplay =
    "warn display: none (DISPLAY is not set); the game may need one: xvfb-run -a\n";

// The account's own, whatever the environment says.
std::string lockLine(const ServerFixture&) {
    // Asked from the test's own process, without f.env(). It therefore matches doctor's line only
    // while the directory does not depend on the variables the fixture sets.
    return "ok   lock directory: " + GameLockDirectory().value + "\n";
}

// One row of the table: setUp fills a fresh fixture, and expected builds the whole output from
// that same fixture once the command has run.
struct DoctorCase {
    const char* name;
    std::function<void(ServerFixture&)> setUp;
    // 0 where the expected lines are only ok and warn, 69 as soon as one of them is a FAIL.
    int status;
    // A function and not a string, because the paths in the text exist only once the case has its
    // fixture.
    std::function<std::string(const ServerFixture&)> expected;
};

// The whole output is compared, so the order of the lines, the padding after "ok" and each line's
// newline are part of what is checked.
TEST(DoctorCommand, TellsWhatTheGameNeedsLineByLine) {
    const DoctorCase cases[] = {
        {"registered Windows program, wine on PATH",
         [](ServerFixture& f) {
             // Without an argument the fixture's wine answers --version with wine-8.0, which the
             // wine line below repeats in brackets.
             f.installWine();
             f.registerGame("C:\\Games\\Varnock3");
             // Written below drive_c, but expected below dosdevices/c:, so both must lead to the
             // same folder. The upper-case name shows that Main.exe is found in any letter case
             // and reported as it is spelt on disk. The leading "MZ" is enough for a Windows
             // program; with no further header, the line names no 32 or 64 bits.
             f.write("prefix/drive_c/Games/Varnock3/MAIN.EXE", "MZ\x90");
         },
         0,
         [](const ServerFixture& f) {
             const std::string dir = f.prefix + "/dosdevices/c:/Games/Varnock3";
             return "ok   Wine prefix: " + f.prefix + "\n" + "ok   registration: " + dir + " (" +
                    kKey + f.prefix + "/system.reg)\n" + "ok   stored Exec: not set (in " +
                    f.storeFile() + ")\n" + "ok   game directory: " + dir +
                    " (from the registration)\n" + "ok   Main.exe: " + dir +
                    "/MAIN.EXE (a Windows program: started through wine)\n" +
                    "ok   wine: " + f.dir + "/bin/wine (wine-8.0)\n" + kNoDisplay + lockLine(f);
         }},
        {"only the stored Exec, a program of this system, no wine",
         [](ServerFixture& f) {
             // This content does not begin with "MZ", so the program counts as one of this system.
             // That is why the missing wine below is a warn and the status stays 0.
             f.write("game/Main.exe", kRecorderScript, true);
             f.storeExec(f.dir + "/game");
         },
         0,
         [](const ServerFixture& f) {
             return "ok   Wine prefix: " + f.prefix + "\n" + "warn registration: none (" + kKey +
                    f.prefix + "/system.reg)\n" + "ok   stored Exec: " + f.dir + "/game (in " +
                    f.storeFile() + ")\n" + "ok   game directory: " + f.dir +
                    "/game (from the stored Exec)\n" + "ok   Main.exe: " + f.dir +
                    "/game/Main.exe (not a Windows program: started directly)\n" +
                    "warn wine: not found on PATH\n" + kNoDisplay + lockLine(f);
         }},
        {"nothing at all, no prefix", [](ServerFixture& f) { fs::remove_all(f.prefix); }, 69,
         [](const ServerFixture& f) {
             // With no game directory, Main.exe is not looked for, and its line says where a
             // directory could have come from. The missing wine is a FAIL here: it is a mere warn
             // only when the game is known not to need it. An unset Exec is a warn, whereas it was
             // ok in the first case, where the registration gave the directory.
             return "warn Wine prefix: " + f.prefix + " does not exist\n" +
                    "warn registration: none (" + kKey + f.prefix + "/system.reg)\n" +
                    "warn stored Exec: not set (in " + f.storeFile() + ")\n" +
                    "FAIL game directory: none found\n" +
                    "FAIL Main.exe: not looked for: no game directory is known (neither " + kKey +
                    f.prefix + "/system.reg nor the stored \"Exec\" in " + f.storeFile() +
                    " names one); run takes one with --game-dir\n" +
                    "FAIL wine: not found on PATH\n" + kNoDisplay + lockLine(f);
         }},
        {"registered, Main.exe missing; Exec stored but not used",
         [](ServerFixture& f) {
             f.installWine();
             f.registerGame("C:\\Games\\Varnock3");
             // The registered folder exists but is empty, so its own line passes and only the
             // Main.exe line fails.
             fs::create_directories(f.prefix + "/drive_c/Games/Varnock3");
             // A usable game in the stored folder. Doctor must still fail, because the
             // registration comes first and there is no falling back to Exec when its Main.exe is
             // missing.
             f.write("game/Main.exe", "MZ");
             f.storeExec(f.dir + "/game");
         },
         69,
         [](const ServerFixture& f) {
             // Nothing was found on disk to take a spelling from, so the failing line gives the
             // name as Main.exe.
             const std::string dir = f.prefix + "/dosdevices/c:/Games/Varnock3";
             return "ok   Wine prefix: " + f.prefix + "\n" + "ok   registration: " + dir + " (" +
                    kKey + f.prefix + "/system.reg)\n" + "ok   stored Exec: " + f.dir +
                    "/game (in " + f.storeFile() + "; not used: the registration comes first)\n" +
                    "ok   game directory: " + dir + " (from the registration)\n" +
                    "FAIL Main.exe: " + dir + "/Main.exe not found (in any letter case)\n" +
                    "ok   wine: " + f.dir + "/bin/wine (wine-8.0)\n" + kNoDisplay + lockLine(f);
         }},
        {"a Windows program without wine",
         [](ServerFixture& f) {
             // In lower case: the expected line gives the path as main.exe, while the message in
             // brackets keeps the general name Main.exe.
             f.write("game/main.exe", "MZ");
             f.storeExec(f.dir + "/game");
         },
         69,
         [](const ServerFixture& f) {
             // One cause gives two FAIL lines: Main.exe's says why the game cannot start, wine's
             // says what is missing.
             return "ok   Wine prefix: " + f.prefix + "\n" + "warn registration: none (" + kKey +
                    f.prefix + "/system.reg)\n" + "ok   stored Exec: " + f.dir + "/game (in " +
                    f.storeFile() + ")\n" + "ok   game directory: " + f.dir +
                    "/game (from the stored Exec)\n" + "FAIL Main.exe: " + f.dir +
                    "/game/main.exe: Pyrelok32 Encountered Error # 31 (Main.exe is a Windows "
                    "program, and no wine is on PATH to start it)\n" +
                    "FAIL wine: not found on PATH\n" + kNoDisplay + lockLine(f);
         }},
        {"a runtime folder in the environment that others could enter",
         [](ServerFixture& f) {
             f.write("game/Main.exe", kRecorderScript, true);
             f.storeExec(f.dir + "/game");
             fs::create_directories(f.machine.runtimeDir + "/pyrelok32");
             // Opens the folder to every account. The expected text is the same as in the case
             // with only a stored Exec, so a folder named by the environment changes neither the
             // lock directory nor the status.
             fs::permissions(f.machine.runtimeDir + "/pyrelok32", fs::perms::all);
         },
         0,
         [](const ServerFixture& f) {
             return "ok   Wine prefix: " + f.prefix + "\n" + "warn registration: none (" + kKey +
                    f.prefix + "/system.reg)\n" + "ok   stored Exec: " + f.dir + "/game (in " +
                    f.storeFile() + ")\n" + "ok   game directory: " + f.dir +
                    "/game (from the stored Exec)\n" + "ok   Main.exe: " + f.dir +
                    "/game/Main.exe (not a Windows program: started directly)\n" +
                    "warn wine: not found on PATH\n" + kNoDisplay + lockLine(f);
         }},
    };
    for (const DoctorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that a registration or a stored Exec cannot leak into
        // the next one.
        ServerFixture f;
        c.setUp(f);
        CliRunOptions options;
        // Taken after setUp, so that it describes the finished fixture.
        options.extraEnv = f.env();
        const CliRun run = RunCli({"doctor"}, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.expected(f));
        // FAIL lines are findings, not errors of the command: they go to standard output as well.
        EXPECT_EQ(run.err, "");
        // Holds with wine installed too: asking it for its version does not count as a start.
        EXPECT_EQ(f.starts(), 0);
    }
}

TEST(DoctorCommand, JsonIsOneObjectWithTheSameFindings) {
    ServerFixture f;
    f.installWine();
    f.write("game/Main.exe", "MZ");
    f.storeExec(f.dir + "/game");
    CliRunOptions options;
    options.extraEnv = f.env();
    const CliRun run = RunCli({"doctor", "--json"}, options);
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.out.ends_with("}\n"));
    QJsonParseError error{};
    // The parser reports an error for text after the first value, so NoError below means that the
    // output is one JSON document. If it were not an object, object() would give an empty one and
    // canStart would read as false.
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_TRUE(report["canStart"].toBool());
    EXPECT_EQ(report["registration"]["verdict"].toString(), "warn");
    // A member that is absent reads as undefined, for which isNull() is false. The check therefore
    // demands that the member is there and null.
    EXPECT_TRUE(report["registration"]["directory"].isNull());
    EXPECT_EQ(report["storedExec"]["value"].toString().toStdString(), f.dir + "/game");
    // The JSON gives the bare word Exec where the text line says "from the stored Exec".
    EXPECT_EQ(report["gameDirectory"]["source"].toString(), "Exec");
    EXPECT_EQ(report["mainExe"]["path"].toString().toStdString(), f.dir + "/game/Main.exe");
    EXPECT_TRUE(report["mainExe"]["windowsProgram"].toBool());
    EXPECT_EQ(report["wine"]["version"].toString(), "wine-8.0");
    EXPECT_EQ(report["display"]["verdict"].toString(), "warn");
    EXPECT_FALSE(report["display"]["available"].toBool());
    EXPECT_EQ(report["lockDirectory"]["path"].toString().toStdString(), GameLockDirectory().value);
    EXPECT_TRUE(report["display"]["name"].isNull());
}

// A 32-bit game (PE32) is told from a 64-bit one (PE32+), with whether this wine runs it: the
// loader folder beside a launcher script says, as Debian's does. Only its FAIL line stops run.
TEST(DoctorCommand, TellsA32BitGameFromA64BitOneAndWhetherThisWineRunsIt) {
    const struct {
        const char* name;
        std::uint16_t magic;
        const char* loader; // in ../lib/wine beside the wine on PATH; null: none
        // Only the last case, where the files show a wine for 64-bit programs alone, has a status
        // other than 0. Not knowing is no reason to refuse.
        int status;
        std::string line; // after "Main.exe: <path>"
        int bits;
    } cases[] = {
        {"64-bit", 0x20b, "wine64", 0, " (a 64-bit Windows program: started through wine)", 64},
        {"32-bit, with the 32-bit loader", 0x10b, "wine", 0,
         " (a 32-bit Windows program: started through wine, which runs them)", 32},
        {"32-bit, nothing tells", 0x10b, nullptr, 0,
         " (a 32-bit Windows program: started through wine, whose files do not tell whether it "
         "runs 32-bit programs)",
         32},
        {"32-bit, the 64-bit loader only", 0x10b, "wine64", 69,
         ": Pyrelok32 Encountered Error # 11 (Main.exe is a 32-bit Windows program, and the Wine "
         "installed here runs only 64-bit programs. Its 32-bit part is added, as root, with: dpkg "
         "--add-architecture i386 && apt-get update && apt-get install wine32:i386)",
         32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture f;
        f.installWine();
        // Lands in lib/wine, next to the bin folder that holds the fixture's wine. The file's name
        // alone, wine or wine64, makes the difference between the cases, as the content is the
        // same.
        if (c.loader != nullptr)
            f.write(std::string("lib/wine/") + c.loader, "a loader", true);
        const std::string game = f.write("game/Main.exe", PeFileBytes(c.magic));
        f.storeExec(f.dir + "/game");
        CliRunOptions options;
        options.extraEnv = f.env();
        const CliRun run = RunCli({"doctor"}, options);
        EXPECT_EQ(run.status, c.status);
        // Derived from the row: status 69 gives FAIL, otherwise a null loader gives warn, and the
        // rest are ok. "32-bit, nothing tells" has status 0 and no loader, hence warn. Each word
        // is padded to five characters, as doctor prints it.
        const char* verdict = c.status != 0 ? "FAIL " : c.loader == nullptr ? "warn " : "ok   ";
        const std::string line = std::string(verdict) + "Main.exe: " + game + c.line;
        // The newlines on both sides pin the whole line, so a longer or differently marked one
        // does not match. The leading one is safe to ask for because the Wine prefix line comes
        // before this one.
        EXPECT_NE(run.out.find('\n' + line + '\n'), std::string::npos) << run.out;
        const CliRun json = RunCli({"doctor", "--json"}, options);
        // The closing brace makes bits the last member of its object, and keeps 32 from matching
        // the start of a longer number.
        EXPECT_NE(json.out.find("\"bits\":" + std::to_string(c.bits) + "}"), std::string::npos)
            << json.out;
    }
}

// What Wine cannot do with the prefix, or what another account could change, is a FAIL of
// doctor's, and run refuses it with the same words before starting anything, with a status its
// unit does not restart (RestartPreventExitStatus).
TEST(DoctorCommand, FailsAndRunRefusesWhatThePrefixOrAnotherAccountStopsFromStarting) {
    // @P@ stands for the prefix path, which is not known until the case has its fixture. The loop
    // further down fills in all three places.
    const std::string noPrefix32 =
        "Pyrelok32 Encountered Error # 11 (Main.exe is a 32-bit Windows program, and the Wine "
        "prefix was made without Wine's 32-bit part (its drive_c/windows/syswow64 holds no "
        "kernel32.dll), which Wine does not add later. Make a new prefix, then put the game into "
        "it again: mv @P@ @P@.old && WINEPREFIX=@P@ wineboot -i)";
    const std::string foreignPrefix =
        "Pyrelok32 Encountered Error # 5 (The Wine prefix belongs to another account: Wine "
        "refuses it, and the game it registers is not yours to trust. Use a prefix of your own "
        "(WINEPREFIX), or make one: WINEPREFIX=\"$HOME/.wine\" wineboot -i)";
    const std::string foreignFolder =
        "Pyrelok32 Encountered Error # 5 (Main.exe or its folder belongs to another account, "
        "which could change what would run as you. Start a game in a folder of your own (or "
        "root's))";
    const struct {
        const char* name;
        // Only this one path changes hands, not what lies below it.
        std::string owned; // below the fixture's folder, given to uid 1001; empty: none
        // Creates syswow64 without a kernel32.dll in it, the state that the message describes.
        bool emptySysWow64;
        // Empty means that the prefix line itself is expected to be ok, even though Main.exe
        // fails.
        std::string prefixLine;  // after "Wine prefix: <prefix>"
        std::string mainExeLine; // after "Main.exe: <path>: "
    } cases[] = {
        {"a 32-bit game and a prefix made without Wine's 32-bit part", "", true, "", noPrefix32},
        {"a prefix of another account", "prefix", false,
         " belongs to uid 1001, not to you: Wine refuses it, and run starts nothing from it",
         foreignPrefix},
        {"a game folder of another account", "game", false, "", foreignFolder},
        {"a Main.exe of another account", "game/Main.exe", false, "", foreignFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GTEST_SKIP leaves the whole test, not just this round of the loop. The case that needs
        // no chown must therefore stay first in the table, so that it also runs for an ordinary
        // account.
        if (!c.owned.empty() && ::getuid() != 0)
            GTEST_SKIP() << "only root can give a file to another account";
        ServerFixture f;
        f.installWine();
        // Makes this wine one that runs 32-bit programs. Without it the lines would not be about
        // the prefix or the owner alone.
        f.write("lib/wine/wine", "a 32-bit loader", true);
        const std::string game = f.write("game/Main.exe", PeFileBytes(0x10b));
        f.storeExec(f.dir + "/game");
        if (c.emptySysWow64)
            fs::create_directories(f.prefix + "/drive_c/windows/syswow64");
        if (!c.owned.empty()) {
            // Done after all files are written, and with ASSERT, because without the change of
            // owner the case would check nothing.
            ASSERT_EQ(::chown((f.dir + "/" + c.owned).c_str(), 1001, 1001), 0);
        }
        CliRunOptions options;
        options.extraEnv = f.env();
        std::string why = c.mainExeLine;
        // Searches from the start again after each replacement and ends when no @P@ is left.
        // Messages without the placeholder pass through unchanged.
        for (std::size_t at; (at = why.find("@P@")) != std::string::npos;)
            why.replace(at, 3, f.prefix);

        const CliRun doctor = RunCli({"doctor"}, options);
        EXPECT_EQ(doctor.status, kCliNoGame);
        const std::string prefixLine = c.prefixLine.empty()
                                           ? "ok   Wine prefix: " + f.prefix
                                           : "FAIL Wine prefix: " + f.prefix + c.prefixLine;
        // The prefix line is the first one, so it is matched at the start of the output, newline
        // included.
        EXPECT_TRUE(doctor.out.starts_with(prefixLine + "\n")) << doctor.out;
        // A foreign prefix fails here as well, though the game lies outside it: this line, not the
        // prefix line, carries the words that run uses.
        EXPECT_NE(doctor.out.find("\nFAIL Main.exe: " + game + ": " + why + "\n"),
                  std::string::npos)
            << doctor.out;

        const std::string config = f.config("ffa.cfg");
        // Both ways of starting have to refuse, with the same status and message.
        for (const bool foreground : {false, true}) {
            std::vector<std::string> arguments{"run", config};
            if (foreground)
                arguments.push_back("--foreground");
            const CliRun run = RunCli(arguments, options);
            EXPECT_EQ(run.status, kCliNoGame) << foreground;
            // The parts are the same as in doctor's line but in another order: run gives the
            // reason first and the path last.
            EXPECT_EQ(run.err, "pyrelok32-cli: " + why + ": " + game + "\n");
        }
        EXPECT_EQ(f.starts(), 0) << "something was started";
        if (!c.owned.empty()) {
            // Gives the path back to root, which this process is whenever owned is set, before the
            // fixture goes out of scope.
            EXPECT_EQ(::chown((f.dir + "/" + c.owned).c_str(), 0, 0), 0) << c.owned;
        }
    }
}

// However wine behaves, doctor ends: the 5 s cover its whole run, and a wine that prints
// without end costs no more than what is kept of its output.
TEST(DoctorCommand, AWineThatNeverAnswersIsStoppedAfterItsTime) {
    const struct {
        const char* name;
        // Each script defeats a simpler way of waiting. An output held open by a child never
        // reaches its end in time, so reading to the end would hang. A closed output ends at once
        // while the process sleeps on, so waiting for the exit after reading would hang. With yes,
        // the output never stops coming.
        const char* versionScript;
    } cases[] = {
        // Keeps its output open in a child too, as a hung wineserver start would.
        {"keeps its output open", "sleep 60 &\nexec sleep 60"},
        {"closes its output and sleeps", "exec >&- 2>&-; sleep 1000"},
        {"closes standard output and sleeps", "exec >&-; sleep 1000"},
        {"prints without end", "yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerFixture f;
        f.installWine(c.versionScript);
        // The last script calls yes by its bare name, so the fixture's machine has to offer it.
        f.machine.linkHostPrograms({"yes"});
        f.write("game/Main.exe", "MZ");
        f.storeExec(f.dir + "/game");
        CliRunOptions options;
        options.extraEnv = f.env();
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = RunCli({"doctor"}, options);
        // Well above the 5 s limit, to leave room on a slow machine, yet far below the 60 s and
        // 1000 s sleeps.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        // A wine that does not answer is only a warn, even though this game is a Windows program.
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(
            run.out.find("warn wine: " + f.dir + "/bin/wine (--version did not end within 5 s)\n"),
            std::string::npos)
            << run.out.substr(0, 2000);
    }
}

} // namespace
