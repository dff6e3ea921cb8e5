#include "tests/wine/RealWine.h"

#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "tests/cli/CliRunner.h"
#include "tests/support/GameLocks.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stand-in's escapes: "\\" and \xHH.
std::string unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 >= value.size()) {
            out += value[i];
        } else if (value[i + 1] == 'x' && i + 3 < value.size()) {
            out += static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += value[++i];
        }
    }
    return out;
}

} // namespace

std::vector<std::string> WineEntries() {
    return {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d"};
}

std::string WinePrefixOfTheRun() {
    return PYRELOK32_WINE_PREFIX;
}

std::string WinePrefixReadyMarker(const std::string& prefix) {
    return prefix + ".ready";
}

std::string StandInProgram(int bits) {
    return bits == 32 ? PYRELOK32_STAND_IN_32 : PYRELOK32_STAND_IN_64;
}

std::string GameSeesPath(const std::string& posixPath) {
    std::string windows = "Z:";
    for (const char c : posixPath)
        windows += c == '/' ? '\\' : c;
    return Windows1252FromUtf8(windows);
}

std::optional<std::string> StandInLog::value(const std::string& name) const {
    for (const auto& [key, value] : lines)
        if (key == name)
            return value;
    return std::nullopt;
}

std::vector<std::string> StandInLog::arguments() const {
    std::vector<std::string> argv;
    const int argc = std::atoi(value("argc").value_or("0").c_str());
    for (int i = 0; i < argc; ++i)
        argv.push_back(value("argv[" + std::to_string(i) + "]").value_or("<missing>"));
    return argv;
}

StandInLog ReadStandInLog(const std::string& path) {
    StandInLog log;
    std::istringstream lines(readAll(path));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            log.lines.emplace_back(line.substr(0, eq), unescape(line.substr(eq + 1)));
    }
    return log;
}

std::vector<pid_t> ProcessesWithEnvironmentEntry(const std::string& entry,
                                                 const std::string& name) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* e = ::readdir(proc)) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        if (!name.empty() && readAll("/proc/" + std::string(e->d_name) + "/comm") != name + "\n")
            continue;
        const std::string environment = readAll("/proc/" + std::string(e->d_name) + "/environ");
        std::size_t at = 0;
        while (at < environment.size()) {
            const std::size_t end = environment.find('\0', at);
            if (environment.compare(at, end - at, entry) == 0) {
                found.push_back(pid);
                break;
            }
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
    ::closedir(proc);
    return found;
}

WineReadiness RealWine::Readiness(int standInBits) {
    using State = WineReadiness::State;
    const HostWine& wine = FindHostWine();
    if (!wine.found())
        return {State::Skip, wine.absentBecause};
    if (StandInProgram(standInBits).empty())
        return {State::Skip,
                std::string(standInBits == 32 ? "i686" : "x86_64") +
                    "-w64-mingw32-gcc was not found when the build was configured, so there is "
                    "no " +
                    std::to_string(standInBits) + "-bit stand-in for Main.exe"};
    if (!fs::exists(WinePrefixReadyMarker(WinePrefixOfTheRun())))
        return {State::Fail, "the Wine prefix " + WinePrefixOfTheRun() +
                                 " was not made: ctest makes it first (the test wine_prefix_make)"};
    return {};
}

RealWine::RealWine() : prefix(WinePrefixOfTheRun()) {
    char pattern[] = "/tmp/pyrelok32-wine-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        std::abort();
    dir = fs::canonical(pattern).string();
    m_logName = fs::path(dir).filename().string() + ".log";
    gameDir = prefix + "/dosdevices/c:/Games/Varnock 3";
    machine = PrivateMachineUnder(dir);
    machine.winePrefix = prefix;
    machine.create();
    const HostWine& wine = FindHostWine();
    if (wine.found()) {
        fs::create_symlink(wine.wine, machine.bin + "/wine");
        fs::create_symlink(wine.wineserver, machine.bin + "/wineserver");
    }
    fs::create_directories(prefix + "/drive_c/logs");
    std::error_code ignored;
    fs::remove(logPath(), ignored);
}

RealWine::~RealWine() {
    endWine();
    RemoveGameLocksOf(dir);
    std::error_code ignored;
    fs::remove(logPath(), ignored);
    fs::remove(logPath() + ".child", ignored);
    fs::remove_all(dir, ignored);
}

std::vector<std::string> RealWine::env(const std::vector<std::string>& more) const {
    std::vector<std::string> entries = WineEntries();
    entries.push_back("STAND_IN_LOG=" + logWindowsPath());
    return WithEntries(machine.environment(entries), more);
}

std::string RealWine::logWindowsPath() const {
    return "C:\\logs\\" + m_logName;
}

std::string RealWine::logPath() const {
    return prefix + "/drive_c/logs/" + m_logName;
}

StandInLog RealWine::waitForLog(const std::string& name, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        StandInLog log = ReadStandInLog(logPath());
        if (log.has(name) || std::chrono::steady_clock::now() >= deadline)
            return log;
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<pid_t> RealWine::processes() const {
    return ProcessesWithEnvironmentEntry("STAND_IN_LOG=" + logWindowsPath());
}

std::vector<pid_t> RealWine::standIns() const {
    return ProcessesWithEnvironmentEntry("STAND_IN_LOG=" + logWindowsPath(), "Main.exe");
}

bool RealWine::noStandInWithin(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!standIns().empty()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string RealWine::write(const std::string& relative, const std::string& content) const {
    const std::string path = dir + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string RealWine::installStandIn(const std::string& relative, int bits) const {
    const std::string folder = dir + "/" + relative;
    fs::create_directories(folder);
    fs::copy_file(StandInProgram(bits), folder + "/Main.exe", fs::copy_options::overwrite_existing);
    return folder;
}

void RealWine::endWine() const {
    const HostWine& wine = FindHostWine();
    if (!wine.found())
        return;
    // -k ends every process of the prefix, the services included; -w waits for the server.
    for (const char* option : {"-k", "-w"}) {
        const ChildRun run = RunChild({wine.wineserver, option}, env(), {"", "", 30s});
        if (run.timedOut)
            ADD_FAILURE() << "wineserver " << option << " did not end within 30 s";
    }
    // Our own children, had any of them been left behind.
    for (const pid_t pid : processes())
        ::kill(pid, SIGKILL);
}

void ExpectTheGameReadsWhatShowPrints(const RealWine& wine, const std::string& file) {
    CliRunOptions options;
    options.extraEnv = wine.env();
    const CliRun run = RunCli({"run", file, "--foreground"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    const StandInLog log = ReadStandInLog(wine.logPath());
    ASSERT_EQ(log.value("exists"), "1") << "the game could not open " << file;

    const CliRun show = RunCli({"show", "--show-password", file}, options);
    ASSERT_EQ(show.status, 0) << show.err;
    std::istringstream shownLines(show.out);
    std::vector<std::pair<std::string, std::string>> shown;
    for (std::string line; std::getline(shownLines, line);)
        shown.emplace_back(line.substr(0, line.find('=')), line.substr(line.find('=') + 1));

    std::size_t readKeys = 0;
    for (const auto& [name, value] : log.lines)
        readKeys += name.starts_with("text.") || name.starts_with("int.");
    EXPECT_EQ(readKeys, kServerConfigKeyCount) << "the stand-in reads other keys than the tool";
    for (const ServerConfigKey& key : ServerConfigKeys()) {
        SCOPED_TRACE(key.name);
        // Read as the game reads it: an integer read for the integers, a text read otherwise.
        const std::string read =
            std::string(key.kind == ServerConfigKey::Kind::Integer ? "int." : "text.") + key.name;
        const std::optional<std::string> gameRead = log.value(read);
        ASSERT_TRUE(gameRead.has_value()) << "the stand-in did not read it as the game does";
        std::optional<std::string> printed;
        for (const auto& [name, value] : shown)
            if (name == key.name)
                printed = value;
        ASSERT_TRUE(printed.has_value()) << show.out;
        EXPECT_EQ(Utf8FromWindows1252(*gameRead), *printed);
    }
}
