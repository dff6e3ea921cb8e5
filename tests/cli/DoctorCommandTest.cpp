#include "platform/GameLock.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKey = "\"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                         "App Paths\\Varnock 3 Demo.Exe\" value \"Path\" in ";
const std::string kNoDisplay =
    "warn display: none (DISPLAY is not set); the game may need one: xvfb-run -a\n";

// The account's own, whatever the environment says.
std::string lockLine(const ServerFixture&) {
    return "ok   lock directory: " + GameLockDirectory().value + "\n";
}

struct DoctorCase {
    const char* name;
    std::function<void(ServerFixture&)> setUp;
    int status;
    std::function<std::string(const ServerFixture&)> expected;
};

TEST(DoctorCommand, TellsWhatTheGameNeedsLineByLine) {
    const DoctorCase cases[] = {
        {"registered Windows program, wine on PATH",
         [](ServerFixture& f) {
             f.installWine();
             f.registerGame("C:\\Games\\Varnock3");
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
             fs::create_directories(f.prefix + "/drive_c/Games/Varnock3");
             f.write("game/Main.exe", "MZ");
             f.storeExec(f.dir + "/game");
         },
         69,
         [](const ServerFixture& f) {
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
             f.write("game/main.exe", "MZ");
             f.storeExec(f.dir + "/game");
         },
         69,
         [](const ServerFixture& f) {
             return "ok   Wine prefix: " + f.prefix + "\n" + "warn registration: none (" + kKey +
                    f.prefix + "/system.reg)\n" + "ok   stored Exec: " + f.dir + "/game (in " +
                    f.storeFile() + ")\n" + "ok   game directory: " + f.dir +
                    "/game (from the stored Exec)\n" + "FAIL Main.exe: " + f.dir +
                    "/game/main.exe: Pyrelok32 Encountered Error # 31 (nothing to run it with: a "
                    "Windows program needs wine on PATH, any other program must be "
                    "executable)\n" +
                    "FAIL wine: not found on PATH\n" + kNoDisplay + lockLine(f);
         }},
        {"a runtime folder in the environment that others could enter",
         [](ServerFixture& f) {
             f.write("game/Main.exe", kRecorderScript, true);
             f.storeExec(f.dir + "/game");
             fs::create_directories(f.machine.runtimeDir + "/pyrelok32");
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
        ServerFixture f;
        c.setUp(f);
        CliRunOptions options;
        options.extraEnv = f.env();
        const CliRun run = RunCli({"doctor"}, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.expected(f));
        EXPECT_EQ(run.err, "");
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
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_TRUE(report["canStart"].toBool());
    EXPECT_EQ(report["registration"]["verdict"].toString(), "warn");
    EXPECT_TRUE(report["registration"]["directory"].isNull());
    EXPECT_EQ(report["storedExec"]["value"].toString().toStdString(), f.dir + "/game");
    EXPECT_EQ(report["gameDirectory"]["source"].toString(), "Exec");
    EXPECT_EQ(report["mainExe"]["path"].toString().toStdString(), f.dir + "/game/Main.exe");
    EXPECT_TRUE(report["mainExe"]["windowsProgram"].toBool());
    EXPECT_EQ(report["wine"]["version"].toString(), "wine-8.0");
    EXPECT_EQ(report["display"]["verdict"].toString(), "warn");
    EXPECT_FALSE(report["display"]["available"].toBool());
    EXPECT_EQ(report["lockDirectory"]["path"].toString().toStdString(), GameLockDirectory().value);
    EXPECT_TRUE(report["display"]["name"].isNull());
}

// However wine behaves, doctor ends: the 5 s cover its whole run, and a wine that prints
// without end costs no more than what is kept of its output.
TEST(DoctorCommand, AWineThatNeverAnswersIsStoppedAfterItsTime) {
    const struct {
        const char* name;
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
        f.machine.linkHostPrograms({"yes"});
        f.write("game/Main.exe", "MZ");
        f.storeExec(f.dir + "/game");
        CliRunOptions options;
        options.extraEnv = f.env();
        const auto start = std::chrono::steady_clock::now();
        const CliRun run = RunCli({"doctor"}, options);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(
            run.out.find("warn wine: " + f.dir + "/bin/wine (--version did not end within 5 s)\n"),
            std::string::npos)
            << run.out.substr(0, 2000);
    }
}

} // namespace
