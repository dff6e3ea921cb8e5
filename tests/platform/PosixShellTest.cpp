/*
 * Starts shell scripts through the shell service and checks how they were started, or that nothing
 * was started and why. The fixture builds a temporary folder with its own programs and
 * environment; a test writes a recorder script there, either as the game or as `wine`, starts it,
 * and compares the files the script leaves in `records` with what was asked for. Reading the
 * arguments is the step that waits, so the tests read them before the other records. Refusals are
 * checked through return codes, obstacles and start plans, and some also by waiting briefly and
 * finding no record.
 */
#include "platform/ForegroundProcess.h"
#include "platform/RealPlatform.h"
#include "tests/support/PeFile.h"
#include "tests/support/PrivateMachine.h"
#include "tests/support/ShellCalls.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A program that writes its arguments (NUL-separated), its directory, one environment variable,
// its session and its parent into `records`, then keeps running for a while.
const char* const kRecorder = "#!/bin/sh\n"
                              "exec </dev/null >/dev/null 2>&1\n"
                              "out=\"$RECORDS\"\n"
                              "printf '%s\\0' \"$@\" > \"$out/args.tmp\"\n"
                              "pwd > \"$out/cwd\"\n"
                              "printf '%s' \"$PYRELOK32_PROBE\" > \"$out/env\"\n"
                              "cut -d' ' -f4,6 /proc/$$/stat > \"$out/ids\"\n"
                              "echo $$ > \"$out/pid\"\n"
                              "mv \"$out/args.tmp\" \"$out/args\"\n"
                              "exec sleep 10\n";

// Gives each test a fresh folder, so a `bin/wine`, a prefix or a record left by one test cannot
// affect another. The recorder outlives the call that starts it, so the cleanup has to find it
// through the files it wrote.
class PosixShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/pyrelok32-shell-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // With links resolved once here, paths built from `dir` can be compared as plain text even
        // where /tmp is itself a link.
        dir = fs::canonical(pattern).string();
        records = dir + "/records";
        // The recorder redirects its output into this folder and does not create it.
        fs::create_directory(records);
        // The started programs inherit our environment: only the recorder's programs on PATH.
        machine = PrivateMachineUnder(dir);
        machine.create();
        machine.linkHostPrograms({"cut", "mv", "sleep"});
        // Must be in place before anything starts: RECORDS tells the recorder where to write, and
        // the probe's value later shows whether a started program got our environment.
        environment = std::make_unique<ScopedProcessEnvironment>(
            machine.environment({"RECORDS=" + records, "PYRELOK32_PROBE=inherited"}));
    }
    // The order matters: the records name the processes to end, so they are read before the folder
    // is removed. A test that started no recorder has no such files; both reads then fail and no
    // signal is sent.
    void TearDown() override {
        // The started program runs in a session of its own: end it and its whole group.
        std::ifstream pidFile(records + "/pid");
        // Holds fields 4 and 6 of the process's /proc stat line, the parent and the session. The
        // recorder cuts that line at spaces and its second field is the program's file name, so a
        // recorder's own name must hold no space; a folder such as `game dir` may.
        std::ifstream idsFile(records + "/ids");
        pid_t pid = 0;
        pid_t parent = 0;
        pid_t session = 0;
        if (pidFile >> pid && pid > 1)
            ::kill(pid, SIGKILL);
        // A negative number signals a whole process group. Session 1 would turn into -1, which
        // means every process we may signal, and our own session would end the test run, so both
        // are ruled out.
        if (idsFile >> parent >> session && session > 1 && session != ::getsid(0))
            ::kill(-session, SIGKILL);
        environment.reset();
        fs::remove_all(dir);
    }

    // Creates missing parent folders and returns the full path. The permissions replace those the
    // file got on creation, so the umask does not change what a test sees.
    std::string write(const std::string& name, const std::string& content, fs::perms perms) {
        const std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        // The temporary stream closes at the end of this statement. Linux refuses to execute a
        // file that is still open for writing, so keeping it open would break the start that
        // follows.
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, perms);
        return path;
    }

    // The arguments the started program recorded, waiting a bounded time for them.
    std::vector<std::string> recordedArguments() {
        // The recorder fills `args.tmp` and renames it to `args` as its last step. Once `args`
        // exists it is complete, and so are `cwd`, `env`, `ids` and `pid`. After ten seconds
        // without it the result is an empty list.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(records + "/args") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::ifstream in(records + "/args", std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        // Each argument ends with a NUL, so spaces, quotes and line breaks inside one survive, and
        // the final NUL adds no empty entry: "-launched\0-dedicated\0" gives two.
        while (std::getline(in, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }

    // Does not wait, so call it after recordedArguments(). A missing file reads as an empty
    // string.
    std::string recorded(const std::string& name) {
        std::ifstream in(records + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        std::string value = text.str();
        // `pwd` and `cut` end their output with a line break that is not part of the value.
        while (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    std::string dir;
    std::string records;
    PrivateMachine machine;
    // Held by pointer because it can only be built once `dir` is known, and has to end before the
    // folder is removed.
    std::unique_ptr<ScopedProcessEnvironment> environment;
    // The prefix does not exist, which suits programs of this system. Tests that run a Windows
    // program through Wine make a service with a prefix of their own.
    PosixShellService shell{"/nonexistent/prefix"};
};

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read;
// Without any execute bit even root cannot run the file, so these tests give the same result for
// root and for an ordinary user.
constexpr fs::perms kPlain = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(PosixShellTest, StartsDetachedWithExactArgumentsAndDoesNotWait) {
    const std::string program = write("game dir/Main.exe", kRecorder, kExecutable);
    const std::string pwned = dir + "/pwned";
    // Quotes, a semicolon, `$(...)` and backticks: if any shell parsed this text on the way, one
    // of the `touch` commands would create `pwned`.
    const std::string hostile = dir + "/my \"servers\"; touch " + pwned + " $(touch " + pwned +
                                ") `touch " + pwned + "` 'x' \\ -rf.cfg";

    const auto start = std::chrono::steady_clock::now();
    const std::uintptr_t code =
        ShellExecuteOpen(shell, program, {"-launched", "-dedicated", hostile});
    const auto took = std::chrono::steady_clock::now() - start;

    // As with ShellExecute on Windows, a value above 32 means started and a lower one is an error
    // code.
    EXPECT_GT(code, 32u);
    // Not a Windows program: nothing in the path is refused.
    EXPECT_EQ(shell.FindRefusedArgument(program, {"-launched", "-dedicated", hostile}),
              std::nullopt);
    // The program runs for ten seconds; the call must not wait for it.
    EXPECT_LT(took, 3s);
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"-launched", "-dedicated", hostile}));
    // Checked only after the arguments have arrived, when a shell on the way would already have
    // run the `touch`.
    EXPECT_FALSE(fs::exists(pwned));
    // The program runs in the caller's directory, not in `game dir` where it lies.
    EXPECT_EQ(recorded("cwd"), fs::current_path().string());
    EXPECT_EQ(recorded("env"), "inherited");
    // Its own session, and not our child.
    std::istringstream ids(recorded("ids"));
    pid_t parent = 0;
    pid_t session = 0;
    ASSERT_TRUE(ids >> parent >> session);
    EXPECT_NE(parent, ::getpid());
    EXPECT_NE(session, ::getsid(0));
}

TEST_F(PosixShellTest, AnArgumentStartingWithADashStaysOne) {
    const std::string program = write("Main.exe", kRecorder, kExecutable);
    EXPECT_GT(ShellExecuteOpen(shell, program, {"-launched", "-dedicated", "-e x; y.cfg"}), 32u);
    EXPECT_EQ(recordedArguments(),
              (std::vector<std::string>{"-launched", "-dedicated", "-e x; y.cfg"}));
}

TEST_F(PosixShellTest, FailuresGiveTheShellCodes) {
    write("a file", "text\n", kPlain);
    write("plain/Main.exe", "neither a program nor a Windows one\n", kPlain);
    // This file and the empty one may be executed but have no format the system can load, which
    // gives 11; the plain file above lacks the permission, which gives 31.
    write("garbage/Main.exe", "\x01\x02 not a format the system knows\n", kExecutable);
    write("empty/Main.exe", "", kExecutable);
    // The system reports a missing interpreter with the same error as a missing file. The expected
    // 31, not 2, shows that the two are told apart.
    write("nointerp/Main.exe", "#!/nonexistent/interpreter\n", kExecutable);
    fs::create_directories(dir + "/folder/Main.exe");
    const struct {
        std::string file;
        // A missing file in an existing folder, or an empty name, is 2. A folder that is missing,
        // or is really a file as with `a file`, is 3.
        std::uintptr_t code;
    } cases[] = {
        {dir + "/Main.exe", 2},
        {"", 2},
        {dir + "/no such dir/Main.exe", 3},
        {dir + "/a file/Main.exe", 3},
        {dir + "/plain/Main.exe", 31},
        {dir + "/nointerp/Main.exe", 31},
        {dir + "/garbage/Main.exe", 11},
        {dir + "/empty/Main.exe", 11},
        {dir + "/folder/Main.exe", 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellExecuteOpen(shell, c.file, {"-launched", "-dedicated", "/c.cfg"}), c.code)
            << c.file;
}

TEST_F(PosixShellTest, FindsTheProgramWhateverItsLetterCaseOnDisk) {
    // Installed games name their files as they please; Windows finds them regardless.
    const struct {
        std::string onDisk;
        std::string asked;
    } cases[] = {
        {"lower/main.exe", "lower/Main.exe"},
        {"upper/MAIN.EXE", "upper/Main.exe"},
        {"Games/VARNOCK 3/main.exe", "games/Varnock 3/Main.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // A record left by the previous case would end the wait at once and be taken for this
        // one's.
        fs::remove(records + "/args");
        write(c.onDisk, kRecorder, kExecutable);
        EXPECT_GT(
            ShellExecuteOpen(shell, dir + "/" + c.asked, {"-launched", "-dedicated", "/c.cfg"}),
            32u);
        EXPECT_EQ(recordedArguments(),
                  (std::vector<std::string>{"-launched", "-dedicated", "/c.cfg"}));
        ::kill(std::stoi(recorded("pid")), SIGKILL);
    }
}

TEST_F(PosixShellTest, TheNameAsWrittenWinsOverOtherLetterCases) {
    write("both/main.exe", "not runnable\n", kPlain); // would give 31
    // Both names match when letter case is ignored, so a code above 32 shows that the exact one
    // was taken.
    const std::string program = write("both/Main.exe", kRecorder, kExecutable);
    EXPECT_GT(ShellExecuteOpen(shell, program, {"-launched", "-dedicated", "/c.cfg"}), 32u);
    // Waiting for it also keeps the test from ending while the program still writes its records.
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"-launched", "-dedicated", "/c.cfg"}));
}

TEST_F(PosixShellTest, WindowsProgramGoesThroughWineWithWindowsPaths) {
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/drive_c/servers");
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    // The recorder stands in for Wine, so the recorded arguments are those Wine would get: the
    // game's path as it is on this system, then the game's own arguments with paths rewritten for
    // Windows.
    write("bin/wine", kRecorder, kExecutable);
    // A Windows program needs no execute permission of its own.
    const std::string game = write("game/Main.exe", std::string("MZ\x90\0\x03\0", 6), kPlain);

    PosixShellService wineShell(prefix);
    // Both drives reach this file, z: from the root and c: from `drive_c`. The expected result
    // uses c:, the drive whose folder lies closer to the file.
    const std::string config = prefix + "/drive_c/servers/ffa 1.cfg";
    EXPECT_GT(ShellExecuteOpen(wineShell, game, {"-launched", "-dedicated", config}), 32u);
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{game, "-launched", "-dedicated",
                                                             "C:\\servers\\ffa 1.cfg"}));
}

TEST_F(PosixShellTest, WindowsPathOfTheDefaultDriveZ) {
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    write("bin/wine", kRecorder, kExecutable);
    const std::string game = write("Main.exe", "MZ", kPlain);

    PosixShellService wineShell(prefix);
    // The configuration file need not exist: its path is translated from the drive links alone,
    // and with z: at the root it keeps all its folders.
    EXPECT_GT(
        ShellExecuteOpen(wineShell, game, {"-launched", "-dedicated", "/home/op/servers/ffa.cfg"}),
        32u);
    EXPECT_EQ(recordedArguments(), (std::vector<std::string>{game, "-launched", "-dedicated",
                                                             "Z:\\home\\op\\servers\\ffa.cfg"}));
}

// Wine would start a 32-bit program it cannot run and end with status 0; the start is refused
// at once instead, with the reason, when only Wine's 64-bit loader is there.
TEST_F(PosixShellTest, A32BitWindowsProgramNeedsThe32BitWine) {
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    write("bin/wine", kRecorder, kExecutable);
    // The loaders are looked for in `lib/wine` next to the `bin` folder that holds `wine`.
    write("lib/wine/wine64", "64-bit loader", kExecutable);
    const std::string game32 = write("game32/Main.exe", PeFileBytes(0x10b), kPlain);
    const std::string game64 = write("game64/Main.exe", PeFileBytes(0x20b), kPlain);
    const std::vector<std::string> arguments{"-launched", "-dedicated", "/c.cfg"};
    PosixShellService wineShell(prefix);

    EXPECT_EQ(ShellExecuteOpen(wineShell, game32, arguments), 11u);
    EXPECT_EQ(wineShell.FindStartObstacle(game32), StartObstacle::NoWine32);
    EXPECT_EQ(PlanProgramStart(prefix, game32, arguments).obstacle, StartObstacle::NoWine32);
    // Gives a program started by mistake time to leave its record before the check that there is
    // none.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(records + "/args"));

    EXPECT_EQ(wineShell.FindStartObstacle(game64), StartObstacle::None);
    EXPECT_GT(ShellExecuteOpen(wineShell, game64, arguments), 32u);
    EXPECT_EQ(recordedArguments().front(), game64);
    ::kill(std::stoi(recorded("pid")), SIGKILL);
    fs::remove(records + "/args");

    // With the 32-bit loader beside it, the 32-bit program goes to Wine as well.
    write("lib/wine/wine", "32-bit loader", kExecutable);
    // The same service object now answers differently, so the loaders must be looked up at each
    // call and not remembered.
    EXPECT_EQ(wineShell.FindStartObstacle(game32), StartObstacle::None);
    EXPECT_GT(ShellExecuteOpen(wineShell, game32, arguments), 32u);
    EXPECT_EQ(recordedArguments().front(), game32);
}

// A program, its folder or the Wine prefix that another account owns could be changed to run
// anything as us: nothing starts, and the reason is told.
TEST_F(PosixShellTest, NothingStartsFromAFolderOrAPrefixOfAnotherAccount) {
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    write("bin/wine", kRecorder, kExecutable);
    const std::string windows = write("windows/Main.exe", PeFileBytes(0x20b), kPlain);
    const std::string posix = write("posix/Main.exe", kRecorder, kExecutable);
    const std::vector<std::string> arguments{"-launched", "-dedicated", "/c.cfg"};
    PosixShellService wineShell(prefix);
    // The last case gives away only the prefix and starts a program that does not need Wine: it is
    // refused all the same.
    const struct {
        const char* name;
        std::string owned; // given to uid 1001
        std::string game;
        StartObstacle obstacle;
    } cases[] = {
        {"a Windows program's folder", dir + "/windows", windows, StartObstacle::ForeignGameFolder},
        {"a Windows program", windows, windows, StartObstacle::ForeignGameFolder},
        {"a program of this system", posix, posix, StartObstacle::ForeignGameFolder},
        {"the prefix of a Windows program", prefix, windows, StartObstacle::ForeignPrefix},
        {"the prefix of a program of this system", prefix, posix, StartObstacle::ForeignPrefix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes this one file or folder and nothing below it, so each case tests a single owner.
        ASSERT_EQ(::chown(c.owned.c_str(), 1001, 1001), 0);
        EXPECT_EQ(ShellExecuteOpen(wineShell, c.game, arguments), 5u);
        EXPECT_EQ(wineShell.FindStartObstacle(c.game), c.obstacle);
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(fs::exists(records + "/args"));
        // Root's, as a game installed for every account is, or our own: it starts.
        ASSERT_EQ(::chown(c.owned.c_str(), 0, 0), 0);
        EXPECT_GT(ShellExecuteOpen(wineShell, c.game, arguments), 32u);
        EXPECT_FALSE(recordedArguments().empty());
        ::kill(std::stoi(recorded("pid")), SIGKILL);
        fs::remove(records + "/args");
        // Without this file TearDown does not signal the process number that was just killed.
        fs::remove(records + "/pid");
    }
}

// A prefix made by Wine without its 32-bit part has an empty syswow64, which no later Wine
// fills; a 32-bit program would end with "could not load kernel32.dll".
TEST_F(PosixShellTest, A32BitWindowsProgramNeedsAPrefixWithWines32BitPart) {
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    write("bin/wine", kRecorder, kExecutable);
    // With the 32-bit loader present, a refusal below can only come from the prefix.
    write("lib/wine/wine", "32-bit loader", kExecutable);
    const std::string game32 = write("game32/Main.exe", PeFileBytes(0x10b), kPlain);
    const std::string game64 = write("game64/Main.exe", PeFileBytes(0x20b), kPlain);
    const std::vector<std::string> arguments{"-launched", "-dedicated", "/c.cfg"};
    PosixShellService wineShell(prefix);
    const std::string syswow64 = prefix + "/drive_c/windows/syswow64";
    const struct {
        const char* name;
        // The steps build on each other, so the order of the cases matters: the folder is made
        // empty, then gets ntdll.dll, then kernel32.dll.
        std::function<void()> make;
        StartObstacle obstacle32;
    } cases[] = {
        {"no syswow64: a prefix of the 32-bit Wine alone", [] {}, StartObstacle::None},
        {"an empty syswow64", [&] { fs::create_directories(syswow64); }, StartObstacle::NoPrefix32},
        {"a syswow64 without kernel32.dll", [&] { std::ofstream(syswow64 + "/ntdll.dll") << "MZ"; },
         StartObstacle::NoPrefix32},
        {"kernel32.dll there", [&] { std::ofstream(syswow64 + "/kernel32.dll") << "MZ"; },
         StartObstacle::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const ProgramStartPlan plan32 = PlanProgramStart(prefix, game32, arguments);
        EXPECT_EQ(plan32.obstacle, c.obstacle32);
        EXPECT_EQ(plan32.start.has_value(), c.obstacle32 == StartObstacle::None);
        if (c.obstacle32 != StartObstacle::None) {
            EXPECT_EQ(plan32.failureCode, 11u);
        }
        // The state of syswow64 must not hold back a 64-bit program in any case.
        EXPECT_TRUE(PlanProgramStart(prefix, game64, arguments).start.has_value());
    }
}

// Where `wine` would take the 32-bit loader, a 64-bit program is started with the 64-bit one, so
// that the process started is the program's own, and with what Debian's launcher would set.
TEST_F(PosixShellTest, A64BitWindowsProgramIsStartedWithThe64BitLoader) {
    // The literal is split because E is a hexadecimal digit and would be read as part of `\x7f`.
    // The two headers differ only in the class byte, 1 for 32-bit and 2 for 64-bit.
    const std::string elf32("\x7f"
                            "ELF\x01\x01\x01",
                            7);
    const std::string elf64("\x7f"
                            "ELF\x02\x01\x01",
                            7);
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    const std::string wine = write("bin/wine", kRecorder, kExecutable);
    write("lib/wine/wine", elf32, kExecutable);
    const std::string wine64 = write("lib/wine/wine64", elf64, kExecutable);
    const std::string game32 = write("game32/Main.exe", PeFileBytes(0x10b), kPlain);
    const std::string game64 = write("game64/Main.exe", PeFileBytes(0x20b), kPlain);
    const std::vector<std::string> arguments{"-launched", "-dedicated", "/c.cfg"};

    const ProgramStartPlan plan64 = PlanProgramStart(prefix, game64, arguments);
    ASSERT_TRUE(plan64.start);
    EXPECT_EQ(plan64.start->program, wine64);
    EXPECT_EQ(plan64.start->argv,
              (std::vector<std::string>{wine64, game64, "-launched", "-dedicated", "Z:\\c.cfg"}));
    // The default goes with starting wine64 directly, past the launcher script. The 32-bit plan
    // below still goes through `wine` and has none.
    EXPECT_EQ(plan64.start->environmentDefaults, (std::vector<std::string>{"WINEDEBUG=fixme-all"}));

    const ProgramStartPlan plan32 = PlanProgramStart(prefix, game32, arguments);
    ASSERT_TRUE(plan32.start);
    EXPECT_EQ(plan32.start->program, wine);
    EXPECT_EQ(plan32.start->argv.front(), "wine");
    EXPECT_TRUE(plan32.start->environmentDefaults.empty());
}

// A default reaches the started program only where our environment lacks its name.
TEST_F(PosixShellTest, EnvironmentDefaultsFillOnlyWhatOursLacks) {
    PosixForegroundProcess processes;
    ProgramStart start{"/bin/sh",
                       {"sh", "-c", "printf '%s|%s' \"$PYRELOK32_PROBE\" \"$PYRELOK32_ADDED\""}};
    start.environmentDefaults = {"PYRELOK32_PROBE=default", "PYRELOK32_ADDED=added"};
    // The fixture already sets the probe to "inherited", so its default is dropped; the other name
    // is not set and takes its default.
    EXPECT_EQ(processes.RunCaptured(start, 10s).output, "inherited|added");
}

TEST_F(PosixShellTest, WindowsProgramWithoutWineIsCode31) {
    write("bin/wine", "not runnable", kPlain);
    const std::string game = write("Main.exe", "MZ\x90", kPlain);
    EXPECT_EQ(ShellExecuteOpen(shell, game, {"-launched", "-dedicated", "/c.cfg"}), 31u);
}

TEST_F(PosixShellTest, WindowsProgramIsNotStartedWithAPathItWouldReadAsAnotherFile) {
    const std::string prefix = dir + "/prefix";
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    write("bin/wine", kRecorder, kExecutable);
    const std::string game = write("game/main.exe", "MZ", kPlain);
    // A backslash is an ordinary character in a file name here, but Windows would read `back` as a
    // folder.
    const std::string config = dir + "/x/back\\slash.cfg";
    const std::vector<std::string> arguments{"-launched", "-dedicated", config};

    PosixShellService wineShell(prefix);
    // Found as Windows finds it, whatever the letter case.
    EXPECT_EQ(wineShell.FindRefusedArgument(dir + "/game/Main.exe", arguments),
              (RefusedArgument{2, {"back\\slash.cfg", "\\"}}));
    // With no program found there is no Windows program to refuse an argument for.
    EXPECT_EQ(wineShell.FindRefusedArgument(dir + "/missing/Main.exe", arguments), std::nullopt);
    EXPECT_EQ(ShellExecuteOpen(wineShell, game, arguments), 5u);
    // Names Windows shortens or reads as a device, and a path too long for the game, the same.
    const std::string longName(259 - std::string("Z:" + dir + "/x/").size() - 3, 'a');
    // The long name makes the Windows path 260 characters. If "Z:", the folder and "/x/" take 32,
    // the name gets 259 - 32 - 3 = 224 letters, and ".cfg" brings the sum to 32 + 224 + 4 = 260.
    for (const std::string& name :
         std::vector<std::string>{"ffa.cfg.", "nul.cfg", longName + ".cfg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(
            ShellExecuteOpen(wineShell, game, {"-launched", "-dedicated", dir + "/x/" + name}), 5u);
    }
    // One wait after the loop is enough, since none of the refused starts may leave a record.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(records + "/args"));
}

} // namespace
