/*
 * Sets up and tears down a throwaway machine for tests of the command-line binary: a temporary
 * directory with a Wine prefix, a shell script that stands in for the game or for wine, and
 * readers of what that script leaves behind. A test writes its files, starts the binary with env()
 * and then reads the records, so script and readers are tied together by nothing but file names in
 * the records folder. The destructor reads the pids from there too, and kills what still runs
 * before it removes the directory.
 */
#include "tests/cli/ServerFixture.h"

#include "tests/cli/CliRunner.h"
#include "tests/support/GameLocks.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kRecorderScript =
    "#!/bin/sh\n"
    "out=\"$RECORDS\"\n"
    "printf '%s\\0' \"$@\" > \"$out/args.tmp\"\n"
    "echo $$ > \"$out/pid\"\n"
    "echo start >> \"$out/starts\"\n"
    "trap 'echo TERM > \"$out/signal\"; exit 7' TERM\n"
    "trap 'echo INT > \"$out/signal\"; exit 8' INT\n"
    "trap 'echo HUP > \"$out/signal\"; exit 9' HUP\n"
    "case \"$MODE\" in\n"
    "ignore-int) trap '' INT; trap - TERM ;;\n"
    "ignore-int-term) trap '' INT TERM ;;\n"
    "helper*)\n"
    // In the game's group, deaf to what the mode says.
    "  (trap '' $HELPER_IGNORES; exec sleep 1000) &\n"
    "  echo $! > \"$out/helper.pid\" ;;\n"
    "esac\n"
    "case \"$MODE\" in\n"
    "*wineserver)\n"
    // As Wine's server starts: in a session of its own.
    "  setsid /bin/sh -c 'echo $$ > \"$1\"; exec sleep 1000' sh \"$out/wineserver.pid.tmp\" &\n"
    "  while [ ! -s \"$out/wineserver.pid.tmp\" ]; do sleep 0.01; done\n"
    "  mv \"$out/wineserver.pid.tmp\" \"$out/wineserver.pid\" ;;\n"
    "esac\n"
    "mv \"$out/args.tmp\" \"$out/args\"\n"
    "case \"$MODE\" in\n"
    "exit*) exit \"${MODE#exit}\" ;;\n"
    "helper-exit*) exit \"${MODE#helper-exit}\" ;;\n"
    "kill9) kill -9 $$ ;;\n"
    "wait|ignore-*|helper|helper-wineserver) while :; do sleep 0.05; done ;;\n"
    "esac\n"
    "exit 0\n";

ServerFixture::ServerFixture() {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/pyrelok32-server-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        std::abort();
    // Resolved once, so that a /tmp that is a symbolic link does not make later paths differ as
    // text.
    dir = fs::canonical(pattern).string();
    prefix = dir + "/prefix";
    records = dir + "/records";
    fs::create_directories(prefix + "/drive_c");
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    fs::create_directories(records);
    machine = PrivateMachineUnder(dir);
    machine.configHome = dir + "/home/config"; // where storeFile() is
    machine.winePrefix = prefix;
    machine.create();
    machine.linkHostPrograms({"mv", "sleep", "setsid"});
}

ServerFixture::~ServerFixture() {
    // Whatever the recorder left running goes with the directory: the game, its helper and its
    // stand-in for Wine's server.
    std::vector<pid_t> killed;
    // A pid file that is absent or empty fails the read and is passed over. The test for more than
    // 1 matters: kill with 0 would signal the test's own process group.
    for (const char* name : {"pid", "helper.pid", "wineserver.pid"}) {
        std::ifstream pidFile(records + "/" + name);
        pid_t pid = 0;
        if (pidFile >> pid && pid > 1 && ::kill(pid, SIGKILL) == 0)
            killed.push_back(pid);
    }
    // Their locks end with them, a moment after the signal.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (const pid_t pid : killed) {
        while (StillRuns(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    RemoveGameLocksOf(dir);
    fs::remove_all(dir);
}

std::string ServerFixture::write(const std::string& relative, const std::string& content,
                                 bool executable) {
    const std::string path = dir + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream closes at the end of the statement, so the content is out before the mode
    // changes.
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, executable ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

void ServerFixture::registerGame(const std::string& windowsPath) {
    std::string escaped;
    // Registry text doubles its backslashes: C:\Games is stored as C:\\Games.
    for (const char c : windowsPath)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    write("prefix/system.reg",
          "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
          "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App Paths\\\\Varnock 3 Demo.Exe] "
          "1700000000\n\"Path\"=\"" +
              escaped + "\"\n");
}

std::string ServerFixture::storeFile() const {
    return dir + "/home/config/Varnock Network/Pyrelok32.conf";
}

void ServerFixture::storeExec(const std::string& value) {
    write("home/config/Varnock Network/Pyrelok32.conf", "[Settings]\nExec=" + value + "\n");
}

void ServerFixture::installWine(const std::string& versionScriptBody) {
    // The version answer comes before the recorder's body, so a --version query leaves no records
    // and does not count in starts(). The recorder's own first line is cut off because the new
    // script has one.
    write("bin/wine",
          "#!/bin/sh\nif [ \"$1\" = --version ]; then\n" + versionScriptBody + "\nexit 0\nfi\n" +
              std::string(kRecorderScript).substr(std::string("#!/bin/sh\n").size()),
          true);
}

std::string ServerFixture::config(const std::string& relative, const std::string& gameName) {
    return write(relative, "[server config file]\r\nGameName=" + gameName +
                               "\r\nMaxPlayers=8\r\nRespawnTime=60\r\nPPS=5\r\n");
}

std::vector<std::string> ServerFixture::env(const std::vector<std::string>& more) const {
    return WithEntries(machine.environment({"RECORDS=" + records, "MODE=exit0"}), more);
}

std::vector<std::string> ServerFixture::recordedArguments(bool wait) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wait && !fs::exists(records + "/args") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::ifstream in(records + "/args", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    // Each argument ends with a NUL, so empty arguments are kept and no extra one appears at the
    // end. A start without arguments gives one empty string, because printf runs its format once
    // anyway.
    while (std::getline(in, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

// A file that is absent, even after the wait, reads as an empty string.
std::string ServerFixture::recorded(const std::string& name, bool wait) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wait && !fs::exists(records + "/" + name) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::ifstream in(records + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

int ServerFixture::starts() const {
    std::ifstream in(records + "/starts");
    int count = 0;
    for (std::string line; std::getline(in, line);)
        ++count;
    return count;
}

BackgroundCli::BackgroundCli(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& env, const std::string& outputDir)
    : m_errFile(outputDir + "/cli.err") {
    std::vector<std::string> argv{CliBinary()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_child = std::make_unique<BackgroundChild>(argv, env, "/dev/null", m_errFile);
}

// May be called while the child runs; it then returns what has been written so far.
std::string BackgroundCli::err() const {
    std::ifstream in(m_errFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
