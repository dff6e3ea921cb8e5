#include "tests/cli/ServerFixture.h"

#include "tests/cli/CliRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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
    "  setsid sh -c 'echo $$ > \"$1\"; exec sleep 1000' sh \"$out/wineserver.pid.tmp\" &\n"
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
    char pattern[] = "/tmp/pyrelok32-server-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        std::abort();
    dir = fs::canonical(pattern).string();
    prefix = dir + "/prefix";
    records = dir + "/records";
    fs::create_directories(prefix + "/drive_c");
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
    fs::create_directories(records);
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/home/config");
    fs::create_directories(dir + "/run");
    fs::permissions(dir + "/run", fs::perms::owner_all);
}

ServerFixture::~ServerFixture() {
    // Whatever the recorder left running goes with the directory: the game, its helper and its
    // stand-in for Wine's server.
    for (const char* name : {"pid", "helper.pid", "wineserver.pid"}) {
        std::ifstream pidFile(records + "/" + name);
        pid_t pid = 0;
        if (pidFile >> pid && pid > 1)
            ::kill(pid, SIGKILL);
    }
    fs::remove_all(dir);
}

std::string ServerFixture::write(const std::string& relative, const std::string& content,
                                 bool executable) {
    const std::string path = dir + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, executable ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

void ServerFixture::registerGame(const std::string& windowsPath) {
    std::string escaped;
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
    std::vector<std::string> all = {
        "PATH=" + dir + "/bin:/usr/bin:/bin",
        "WINEPREFIX=" + prefix,
        "HOME=" + dir + "/home",
        "XDG_CONFIG_HOME=" + dir + "/home/config",
        "XDG_RUNTIME_DIR=" + dir + "/run",
        "RECORDS=" + records,
        "MODE=exit0",
    };
    for (const std::string& entry : more) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (std::string& existing : all) {
            if (existing.starts_with(name)) {
                existing = entry;
                replaced = true;
            }
        }
        if (!replaced)
            all.push_back(entry);
    }
    return all;
}

std::vector<std::string> ServerFixture::recordedArguments(bool wait) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (wait && !fs::exists(records + "/args") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::ifstream in(records + "/args", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0'))
        arguments.push_back(argument);
    return arguments;
}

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
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool dropped = name == "DISPLAY=" || name == "QT_QPA_PLATFORM=";
        for (const std::string& x : env)
            dropped = dropped || x.starts_with(name);
        if (!dropped)
            envText.push_back(entry);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<std::string> argvText{CliBinary()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawn(&m_pid, CliBinary(), &actions, nullptr, argv.data(), envp.data()) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundCli::~BackgroundCli() {
    if (m_pid > 0 && !m_waited) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
}

int BackgroundCli::wait() {
    // Bounded, so that a supervisor that never ends fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(m_pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (got == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_waited = true;
        return -1;
    }
    m_waited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string BackgroundCli::err() const {
    std::ifstream in(m_errFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
