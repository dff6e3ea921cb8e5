// stop and status with the real binary against games of the POSIX recorder, started as the
// operator starts them (a detached run, run --foreground), and status over a private lock place.
#include "cli/StatusCommand.h"
#include "cli/StopCommand.h"
#include "platform/ChildStart.h"
#include "platform/ForegroundProcess.h"
#include "platform/GameLock.h"
#include "tests/cli/CliRunner.h"
#include "tests/cli/ServerFixture.h"
#include "tests/support/ChildProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

CliRun cli(const ServerFixture& f, const std::vector<std::string>& arguments,
           const std::string& mode = "exit0", const std::string& workingDirectory = {}) {
    CliRunOptions options;
    options.extraEnv = f.env({"MODE=" + mode});
    options.workingDirectory = workingDirectory;
    return RunCli(arguments, options);
}

// A detached game of the recorder, waiting; its pid as run printed it.
pid_t startDetached(ServerFixture& f, const std::vector<std::string>& arguments,
                    const std::string& mode = "wait", const std::string& workingDirectory = {}) {
    fs::remove(f.records + "/args");
    const CliRun run = cli(f, arguments, mode, workingDirectory);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(f.recordedArguments().size(), 3u);
    return run.status == 0 ? std::stoi(run.out) : 0;
}

QJsonObject jsonOf(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Whether a lock file of the account's lock folders names `configPath`.
bool lockFileNames(const std::string& configPath) {
    const Result<GameLockName> name = GameLockNameOf(configPath);
    if (!name.ok)
        return false;
    for (const std::string& folder : GameLockDirectories(ThisUsersGameLockPlace())) {
        if (fs::exists(folder + "/" + name.value.lockFileName))
            return true;
    }
    return false;
}

// status lists every game of the user with its pid, start and file as given, and with FILE
// operands tells of each in turn, with the LSB's statuses.
TEST(Status, ListsTheRunningGamesAndTellsOfEachFile) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string ffa = f.config("servers/ffa.cfg");
    const std::string ctf = f.config("servers/ctf.cfg");
    const std::string idle = f.config("servers/idle.cfg");
    const pid_t first = startDetached(f, {"run", "servers/ffa.cfg"}, "wait", f.dir);
    fs::remove(f.records + "/args");
    BackgroundCli supervisor({"run", ctf, "--foreground"}, f.env({"MODE=wait"}), f.dir);
    ASSERT_EQ(f.recordedArguments().size(), 3u) << supervisor.err();
    const pid_t second = std::stoi(f.recorded("pid"));

    const CliRun all = cli(f, {"status"});
    EXPECT_EQ(all.status, 0) << all.err;
    const std::regex stamp("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    for (const auto& [pid, file] :
         {std::pair{first, std::string("servers/ffa.cfg")}, std::pair{second, ctf}}) {
        // Appended to, not a literal plus a string, which GCC 12's -O3 warns of as an overlap.
        std::string start(1, '\n');
        start += std::to_string(pid) + "  ";
        std::string lines(1, '\n');
        lines += all.out;
        const std::size_t at = lines.find(start);
        ASSERT_NE(at, std::string::npos) << all.out;
        const std::string line = lines.substr(at + start.size());
        EXPECT_TRUE(std::regex_match(line.substr(0, 19), stamp)) << line;
        EXPECT_EQ(line.substr(19, line.find('\n') - 19), "  " + file);
    }

    const CliRun both = cli(f, {"status", ffa, ctf});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_TRUE(both.out.starts_with(std::to_string(first) + "  ")) << both.out;
    std::string secondLine(1, '\n');
    secondLine += std::to_string(second) + "  ";
    EXPECT_NE(both.out.find(secondLine), std::string::npos) << both.out;
    EXPECT_EQ(both.err, "");

    const CliRun some = cli(f, {"status", ctf, idle, f.dir + "/missing.cfg"});
    EXPECT_EQ(some.status, kStatusNotRunning);
    EXPECT_TRUE(some.out.ends_with("\nNo game server runs with " + idle + ".\n")) << some.out;
    EXPECT_EQ(some.err, "pyrelok32-cli: cannot read " + f.dir +
                            "/missing.cfg: No such file or directory; no game server runs with "
                            "it\n");

    const CliRun json = cli(f, {"status", "--json", "servers/ffa.cfg", idle}, "exit0", f.dir);
    EXPECT_EQ(json.status, kStatusNotRunning);
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
    const QJsonObject report = jsonOf(json.out);
    bool listed = false;
    for (const QJsonValue game : report["games"].toArray()) {
        if (game["pid"].toInt() != first)
            continue;
        listed = true;
        EXPECT_EQ(game["processGroup"].toInt(), ::getpgid(first));
        EXPECT_EQ(game["file"].toString().toStdString(), "servers/ffa.cfg");
        EXPECT_EQ(game["path"].toString().toStdString(), ffa);
        EXPECT_TRUE(std::regex_match(game["since"].toString().toStdString(),
                                     std::regex("[0-9-]{10}T[0-9:]{8}Z")))
            << json.out;
    }
    EXPECT_TRUE(listed) << json.out;
    const QJsonArray files = report["files"].toArray();
    ASSERT_EQ(files.size(), 2) << json.out;
    EXPECT_EQ(files[0]["file"].toString().toStdString(), "servers/ffa.cfg");
    EXPECT_TRUE(files[0]["running"].toBool());
    EXPECT_EQ(files[0]["pid"].toInt(), first);
    EXPECT_EQ(files[1].toObject(),
              (QJsonObject{{"file", QString::fromStdString(idle)}, {"running", false}}));

    // Ended, by a signal or by stop, they are no longer listed, and their lock files go.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(EndsWithin(first, 10s));
    EXPECT_EQ(cli(f, {"stop", ctf}).status, 0);
    EXPECT_EQ(supervisor.wait(), 8) << supervisor.err();
    const CliRun after = cli(f, {"status", ffa, ctf});
    EXPECT_EQ(after.status, kStatusNotRunning);
    EXPECT_EQ(after.out,
              "No game server runs with " + ffa + ".\nNo game server runs with " + ctf + ".\n");
    EXPECT_EQ(cli(f, {"status"}).out.find(std::to_string(first) + "  "), std::string::npos);
    EXPECT_FALSE(lockFileNames(ffa));
    EXPECT_FALSE(lockFileNames(ctf));
}

// The same words and statuses over a lock place of the test's own, where no other game runs.
TEST(Status, NoGameAndALockFolderThatCannotBeUsed) {
    ServerFixture f;
    const GameLockPlace place{::geteuid(), f.dir + "/run", f.dir + "/home"};
    fs::create_directories(f.dir + "/home");
    const std::string config = f.config("ffa.cfg");
    const struct {
        StatusOptions options;
        int status;
        std::string out;
    } cases[] = {
        {{{}, false}, 0, "No game server runs.\n"},
        {{{}, true}, 0, "{\"games\":[]}\n"},
        {{{config}, false}, 3, "No game server runs with " + config + ".\n"},
        {{{config}, true},
         3,
         "{\"games\":[],\"files\":[{\"file\":\"" + config + "\",\"running\":false}]}\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        std::istringstream in;
        EXPECT_EQ(RunStatus(c.options, {out, err, in}, place), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), "");
    }
    fs::permissions(f.dir + "/home/.local/state/pyrelok32",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ostringstream out, err;
    std::istringstream in;
    EXPECT_EQ(RunStatus({{config}, false}, {out, err, in}, place), kStatusUnknown);
    EXPECT_EQ(err.str(), "pyrelok32-cli: " + f.dir +
                             "/home/.local/state/pyrelok32 is open to other users (it must be "
                             "mode 0700: chmod 700 " +
                             f.dir + "/home/.local/state/pyrelok32)\n");
}

// stop ends a detached game the way run --foreground stops its own: Ctrl+C (SIGINT) to its
// group, SIGTERM after the stop timeout, SIGKILL 5 s later, a line each, and waits for the
// group; the game's helpers get the same, a process in a session of its own (as Wine's server)
// nothing.
TEST(Stop, EndsTheGameAsRunForegroundStopsItsOwn) {
    const std::string term = "pyrelok32-cli: the game's processes still run 1 s later: SIGTERM\n";
    const std::string kill = "pyrelok32-cli: the game's processes still run 5 s later: SIGKILL\n";
    const struct {
        const char* mode;
        std::chrono::seconds atLeast;
        std::string steps;
        std::string signal; // what the recorder took
    } cases[] = {
        {"wait", 0s, "", "INT"},
        {"ignore-int", 1s, term, ""}, // SIGTERM's default: it ends at once
        {"ignore-int-term", 6s, term + kill, ""},
        {"helper-wineserver", 1s, term, "INT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ServerFixture f;
        f.write("game/Main.exe", kRecorderScript, true);
        f.storeExec(f.dir + "/game");
        const std::string config = f.config("ffa.cfg");
        CliRunOptions options;
        options.extraEnv = f.env({std::string("MODE=") + c.mode, "HELPER_IGNORES=INT"});
        const CliRun run = RunCli({"run", config}, options);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(f.recordedArguments().size(), 3u);
        const pid_t game = std::stoi(run.out);
        const pid_t group = ::getpgid(game);
        ASSERT_GT(group, 1);
        const std::string helper = f.recorded("helper.pid");
        const std::string wineserver = f.recorded("wineserver.pid");

        const auto stop = std::chrono::steady_clock::now();
        const CliRun stopped = RunCli({"stop", config, "--stop-timeout", "1"}, options);
        EXPECT_EQ(stopped.status, 0) << stopped.err;
        EXPECT_GE(Since(stop), c.atLeast);
        EXPECT_LT(Since(stop), c.atLeast + 2s);
        const std::string who = "the game (pid " + std::to_string(game) + ", process group " +
                                std::to_string(group) + ")";
        EXPECT_EQ(stopped.err, "pyrelok32-cli: asking " + who +
                                   " to stop (SIGINT, which Wine gives it as Ctrl+C); SIGTERM in "
                                   "1 s if it has not\n" +
                                   c.steps + "pyrelok32-cli: " + who + " has ended: " + config +
                                   "\n");
        EXPECT_EQ(stopped.out, "");
        EXPECT_FALSE(StillRuns(game));
        EXPECT_EQ(f.recorded("signal"), c.signal);
        EXPECT_FALSE(lockFileNames(config));
        if (!helper.empty()) {
            EXPECT_FALSE(StillRuns(helper)) << "the helper outlived the stop";
        }
        if (!wineserver.empty()) {
            EXPECT_TRUE(StillRuns(wineserver)) << "Wine's server was signalled";
        }
    }
}

// A game that run --foreground supervises (as a service runs it) is stopped the same way: its
// supervisor ends with the game's own status; the file is free again at once.
TEST(Stop, AForegroundRunsGameEndsAndItsSupervisorWithIt) {
    ServerFixture f;
    f.write("game/Main.exe", kRecorderScript, true);
    f.storeExec(f.dir + "/game");
    const std::string config = f.config("servers/ffa.cfg");
    fs::create_directory_symlink(f.dir + "/servers", f.dir + "/link");
    BackgroundCli supervisor({"run", config, "--foreground"}, f.env({"MODE=wait"}), f.dir);
    ASSERT_EQ(f.recordedArguments().size(), 3u) << supervisor.err();
    const CliRun stopped = cli(f, {"stop", "link/ffa.cfg"}, "exit0", f.dir);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_EQ(supervisor.wait(), 8) << supervisor.err();
    EXPECT_EQ(f.recorded("signal"), "INT");
    EXPECT_EQ(cli(f, {"run", config, "--foreground"}).status, 0);
}

// Nothing to stop is no failure: it says so and ends with 0, also for a file or folder that is
// not there.
TEST(Stop, WithNoGameItSaysSo) {
    ServerFixture f;
    const std::string config = f.config("ffa.cfg");
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {config, "pyrelok32-cli: No game server runs with " + config + ".\n"},
        {f.dir + "/missing.cfg",
         "pyrelok32-cli: No game server runs with " + f.dir + "/missing.cfg.\n"},
        {f.dir + "/none/ffa.cfg", "pyrelok32-cli: No game server runs with " + f.dir +
                                      "/none/ffa.cfg. (cannot read " + f.dir +
                                      "/none/ffa.cfg: No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CliRun stopped = cli(f, {"stop", c.file});
        EXPECT_EQ(stopped.status, 0);
        EXPECT_EQ(stopped.out, "");
        EXPECT_EQ(stopped.err, c.err);
    }
}

// What the real signals cannot show: a group that outlives SIGKILL (a process stuck in the
// kernel) and a game that left the group its lock recorded. The group stop is a double; the
// lock is a real one, held by a process of ours in a lock place of the test's own.
class FakeGroups final : public ProcessGroupService {
public:
    GroupStopEnd end = GroupStopEnd::Gone;
    std::vector<pid_t> stopped;
    bool GroupRuns(pid_t) override { return true; }
    GroupStopEnd StopGroup(pid_t group, const ForegroundStop& stop) override {
        stopped.push_back(group);
        EXPECT_EQ(stop.stopTimeout, 7s);
        EXPECT_EQ(stop.killGrace, 5s);
        return end;
    }
};

TEST(Stop, AGameThatOutlivesItsStopIsAFailure) {
    ServerFixture f;
    const GameLockPlace place{::geteuid(), f.dir + "/run", f.dir + "/home"};
    fs::create_directories(f.dir + "/home");
    const std::string config = f.config("ffa.cfg");
    const Result<GameLockFile> lock = GameLockFile::Open(config, "ffa.cfg", place);
    ASSERT_TRUE(lock.ok) << lock.reason;
    ChildSetup setup;
    setup.ownGroup = true;
    const StartedChild game =
        StartChild(ProgramStart{"/bin/sleep", {"sleep", "60"}, &lock.value}, setup);
    ASSERT_EQ(game.error, 0);
    const std::string who = "the game (pid " + std::to_string(game.pid) + ", process group " +
                            std::to_string(game.pid) + ")";
    const struct {
        GroupStopEnd end;
        std::string last;
    } cases[] = {
        {GroupStopEnd::Abandoned, who + " still runs; it cannot be stopped"},
        {GroupStopEnd::Gone, "the game (pid " + std::to_string(game.pid) +
                                 ") still runs, outside its process group " +
                                 std::to_string(game.pid) + "; it was not stopped"},
    };
    for (const auto& c : cases) {
        FakeGroups groups;
        groups.end = c.end;
        std::ostringstream out, err;
        std::istringstream in;
        EXPECT_EQ(RunStop({config, 7}, {out, err, in}, place, groups), 75);
        EXPECT_EQ(groups.stopped, (std::vector<pid_t>{game.pid}));
        EXPECT_EQ(err.str(), "pyrelok32-cli: " + c.last + "\n");
        EXPECT_TRUE(fs::exists(lock.value.path()));
    }
    ::kill(game.pid, SIGKILL);
    ::waitpid(game.pid, nullptr, 0);
    FakeGroups groups;
    std::ostringstream out, err;
    std::istringstream in;
    EXPECT_EQ(RunStop({config, 7}, {out, err, in}, place, groups), 0);
    EXPECT_TRUE(groups.stopped.empty());
    EXPECT_EQ(err.str(), "pyrelok32-cli: No game server runs with " + config + ".\n");
}

} // namespace
