#include "tests/wine/RealWine.h"

#include "config/ServerConfigFile.h"
#include "config/Windows1252.h"
#include "platform/PosixShell.h"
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
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that cannot be opened reads as empty. The stream is read to its end instead of by size,
// since files in /proc report a size of 0.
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
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 >= value.size()) {
            out += value[i];
        } else if (value[i + 1] == 'x' && i + 3 < value.size()) {
            // In "a\x41b" the digits "41" give 'A'; `i` then moves from 1 to 4, and the loop's own
            // step reaches 'b'.
            out += static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += value[++i];
        }
    }
    return out;
}

// Where the 64-bit loader alone is set up for the Wine64Only layout: Debian's loader folder
// mirrored, the loader copied (Wine takes the folder of its own executable for the one of the
// other loader, so a link would lead it back to the host's 32-bit one), Wine's libraries and
// data linked where the loader looks for them. Empty when made, else why not.
std::string makeWine64Only(const std::string& root, const std::string& wineserver) {
    const HostWine& wine = FindHostWine();
    std::error_code error;
    // Links are resolved first, so that the sibling folders are found from the real place: a
    // launcher in /usr/bin leads to /usr/lib/wine, /usr/lib/x86_64-linux-gnu/wine and
    // /usr/share/wine.
    const fs::path launcher = fs::canonical(wine.wine, error);
    const fs::path loaders = launcher.parent_path().parent_path() / "lib" / "wine";
    const fs::path libraries = loaders.parent_path() / "x86_64-linux-gnu" / "wine";
    const fs::path data = loaders.parent_path().parent_path() / "share" / "wine";
    // `error` is tested first because the paths mean nothing when the launcher could not be
    // resolved.
    if (error || !fs::exists(loaders / "wine64") || !fs::is_directory(libraries) ||
        !fs::is_directory(data))
        return wine.wine + " is not Debian's launcher with its 64-bit loader in " +
               loaders.string() + " and Wine's libraries in " + libraries.string();
    const fs::path mirror = fs::path(root) / "usr";
    fs::create_directories(mirror / "bin");
    fs::create_directories(mirror / "lib" / "wine");
    fs::create_directories(mirror / "lib" / "x86_64-linux-gnu");
    fs::create_directories(mirror / "share");
    // This copy and the links below throw when their target exists, so `root` must not hold an
    // earlier mirror.
    fs::copy_file(loaders / "wine64", mirror / "lib" / "wine" / "wine64");
    fs::create_symlink(wineserver, mirror / "lib" / "wine" / "wineserver");
    fs::create_directory_symlink(fs::canonical(libraries),
                                 mirror / "lib" / "x86_64-linux-gnu" / "wine");
    fs::create_directory_symlink(fs::canonical(data), mirror / "share" / "wine");
    const std::string loader = (mirror / "lib" / "wine" / "wine64").string();
    // What Debian's /usr/bin/wine does when /usr/lib/wine/wine is not there.
    std::ofstream(mirror / "bin" / "wine")
        << "#!/bin/sh -e\n"
        << "if test -z \"$WINELOADER\"; then export WINELOADER='" << loader << "'; fi\n"
        << "if test -z \"$WINEDEBUG\"; then export WINEDEBUG=fixme-all; fi\n"
        << "exec '" << loader << "' \"$@\"\n";
    // A newly written file has no execute permission, and the script has to be startable by name.
    fs::permissions(mirror / "bin" / "wine", fs::perms::owner_all);
    return {};
}

std::string wine64OnlyRoot(const std::string& dir) {
    return dir + "/wine64-only";
}

} // namespace

std::string MakeWine64OnlyWine(const std::string& root) {
    // The reason is dropped here; a caller sees only an empty path. Readiness is the one that
    // reports it.
    if (!makeWine64Only(root, FindHostWine().wineserver).empty())
        return {};
    return root + "/usr/bin/wine";
}

WineLayout WineLayoutOfTheRun() {
    const char* layout = std::getenv("PYRELOK32_TEST_WINE_LAYOUT");
    return layout != nullptr && std::string(layout) == "wine64-only" ? WineLayout::Wine64Only
                                                                     : WineLayout::AsInstalled;
}

std::vector<std::string> WineEntries() {
    // The first entry silences Wine's debug output. The "=d" disables the listed modules, which
    // keeps Wine from offering to install Mono and Gecko and from creating menu entries.
    return {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d"};
}

std::string WinePrefixOfTheRun() {
    return PYRELOK32_WINE_PREFIX;
}

std::string WinePrefixReadyMarker(const std::string& prefix) {
    // The marker lies beside the prefix folder, not in it, so `prefix` must not end in a slash.
    return prefix + ".ready";
}

std::string StandInProgram(int bits) {
    // Any value but 32 means the 64-bit program. Readiness takes an empty path to mean that none
    // was built.
    return bits == 32 ? PYRELOK32_STAND_IN_32 : PYRELOK32_STAND_IN_64;
}

std::string GameSeesPath(const std::string& posixPath) {
    // "/tmp/a" becomes "Z:\tmp\a", as Wine maps drive Z to the root. The result is in
    // Windows-1252, so it compares byte for byte with a value from the log.
    std::string windows = "Z:";
    for (const char c : posixPath)
        windows += c == '/' ? '\\' : c;
    return Windows1252FromUtf8(windows);
}

std::optional<std::string> StandInLog::value(const std::string& name) const {
    // The first line with the name wins when the log repeats it.
    for (const auto& [key, value] : lines)
        if (key == name)
            return value;
    return std::nullopt;
}

std::vector<std::string> StandInLog::arguments() const {
    std::vector<std::string> argv;
    // A missing or unreadable count becomes 0 and gives an empty list. A missing single argument
    // keeps its place as "<missing>", so later ones do not shift.
    const int argc = std::atoi(value("argc").value_or("0").c_str());
    for (int i = 0; i < argc; ++i)
        argv.push_back(value("argv[" + std::to_string(i) + "]").value_or("<missing>"));
    return argv;
}

StandInLog ReadStandInLog(const std::string& path) {
    StandInLog log;
    std::istringstream lines(readAll(path));
    for (std::string line; std::getline(lines, line);) {
        // Only the first '=' separates, so a value may contain more of them. Unescaping comes
        // after the split and touches the value alone.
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
        // atoi gives 0 for names such as "self" or "meminfo", so only process folders remain.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        // The kernel ends comm with a newline and cuts the name to 15 characters, so a longer
        // `name` would not match.
        if (!name.empty() && readAll("/proc/" + std::string(e->d_name) + "/comm") != name + "\n")
            continue;
        // A process that has just ended, or whose environment we may not read, gives an empty text
        // and so no match.
        const std::string environment = readAll("/proc/" + std::string(e->d_name) + "/environ");
        std::size_t at = 0;
        while (at < environment.size()) {
            const std::size_t end = environment.find('\0', at);
            // Entries are separated by null bytes and compared whole, so a log path that merely
            // begins with the wanted one does not match. Without a final null, the length is cut
            // at the end of the text.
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

// What the host lacks makes a test skip; what the run itself should have provided makes it fail.
// The checks go from the Wine programs to the prefix, and the first problem is the one reported.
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
    if (WineLayoutOfTheRun() == WineLayout::Wine64Only) {
        // The mirror is built once on trial in a folder of its own and removed again, to learn
        // whether the constructor can build it. mkdtemp writes the final name into the array.
        char pattern[] = "/tmp/pyrelok32-wine64-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return {State::Fail, "cannot make a folder in /tmp"};
        const std::string problem = makeWine64Only(wine64OnlyRoot(pattern), wine.wineserver);
        std::error_code ignored;
        fs::remove_all(pattern, ignored);
        if (!problem.empty())
            return {State::Skip, "no Wine with the 64-bit loader alone can be set up: " + problem};
    }
    if (!fs::exists(WinePrefixReadyMarker(WinePrefixOfTheRun())))
        return {State::Fail, "the Wine prefix " + WinePrefixOfTheRun() +
                                 " was not made: ctest makes it first (the test wine_prefix_make)"};
    return {};
}

RealWine::RealWine() : prefix(WinePrefixOfTheRun()) {
    char pattern[] = "/tmp/pyrelok32-wine-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        std::abort();
    // With /tmp behind a link, the resolved form keeps paths equal to those that programs report
    // after resolving them.
    dir = fs::canonical(pattern).string();
    // mkdtemp's unique folder name makes the log name unique too, which keeps objects apart in the
    // shared prefix.
    m_logName = fs::path(dir).filename().string() + ".log";
    gameDir = prefix + "/dosdevices/c:/Games/Varnock 3";
    machine = PrivateMachineUnder(dir);
    machine.winePrefix = prefix;
    machine.create();
    const HostWine& wine = FindHostWine();
    if (wine.found()) {
        const std::string root = wine64OnlyRoot(dir);
        // The mirror is made only for that layout; if it cannot be, the installed Wine is linked
        // instead.
        const bool only64 = WineLayoutOfTheRun() == WineLayout::Wine64Only &&
                            makeWine64Only(root, wine.wineserver).empty();
        fs::create_symlink(only64 ? root + "/usr/bin/wine" : wine.wine, machine.bin + "/wine");
        fs::create_symlink(wine.wineserver, machine.bin + "/wineserver");
    }
    fs::create_directories(prefix + "/drive_c/logs");
    std::error_code ignored;
    // The prefix outlives this object, so a log left under a reused name would otherwise be read
    // as this one's.
    fs::remove(logPath(), ignored);
}

RealWine::~RealWine() {
    // The order matters: a lock file still held by a running game is kept, so Wine ends first, and
    // the locks are found by walking the files in `dir`, so they go before the folder does.
    endWine();
    RemoveGameLocksOf(dir);
    std::error_code ignored;
    fs::remove(logPath(), ignored);
    fs::remove(logPath() + ".child", ignored);
    fs::remove_all(dir, ignored);
}

std::vector<std::string> RealWine::env(const std::vector<std::string>& more) const {
    // `more` is applied last and wins. If it replaced STAND_IN_LOG, processes() and standIns()
    // would no longer find what was started.
    std::vector<std::string> entries = WineEntries();
    entries.push_back("STAND_IN_LOG=" + logWindowsPath());
    return WithEntries(machine.environment(entries), more);
}

std::string RealWine::logWindowsPath() const {
    // The same file as logPath(), in the game's spelling; the two must change together.
    return "C:\\logs\\" + m_logName;
}

std::string RealWine::logPath() const {
    return prefix + "/drive_c/logs/" + m_logName;
}

StandInLog RealWine::waitForLog(const std::string& name, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        StandInLog log = ReadStandInLog(logPath());
        // The log is read before the clock is checked, so even a timeout of 0 reads once. After
        // the deadline the last state is returned without `name`, which the caller has to check.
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
    // The temporary stream closes at the end of this statement, so the content is written out
    // before a program gets the path.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string RealWine::installStandIn(const std::string& relative, int bits) const {
    const std::string folder = dir + "/" + relative;
    fs::create_directories(folder);
    // Overwriting lets a test put the other bitness into the same folder.
    fs::copy_file(StandInProgram(bits), folder + "/Main.exe", fs::copy_options::overwrite_existing);
    return folder;
}

void RealWine::endWine() const {
    const HostWine& wine = FindHostWine();
    if (!wine.found())
        return;
    // -k ends every process of the prefix, the services included; -w waits for the server.
    for (const char* option : {"-k", "-w"}) {
        // WINEPREFIX in env() selects the server. The prefix is shared, so another test running in
        // it at the same time would lose its processes too. Only a timeout is reported, not the
        // exit status.
        const ChildRun run = RunChild({wine.wineserver, option}, env(), {"", "", 30s});
        if (run.timedOut)
            ADD_FAILURE() << "wineserver " << option << " did not end within 30 s";
    }
    // Our own children, had any of them been left behind.
    for (const pid_t pid : processes())
        ::kill(pid, SIGKILL);
}

std::vector<std::string> RealWine::commandOf(const std::string& exe,
                                             const std::vector<std::string>& arguments) const {
    // PlanProgramStart is given no environment, so env() is made the process's own while the plan
    // is made.
    const ScopedProcessEnvironment environment(env());
    const ProgramStartPlan plan = PlanProgramStart(prefix, exe, arguments);
    if (!plan.start) {
        ADD_FAILURE() << "run would not start " << exe << ": code " << plan.failureCode;
        // The failure is already recorded; the caller still gets a command with a first element.
        return {exe};
    }
    std::vector<std::string> command{plan.start->program};
    // The program's path takes the place of argv[0], because RunChild starts the first element as
    // a path.
    command.insert(command.end(), plan.start->argv.begin() + 1, plan.start->argv.end());
    return command;
}

void ExpectTheGameReadsWhatShowPrints(const RealWine& wine, const std::string& file) {
    CliRunOptions options;
    options.extraEnv = wine.env();
    // The run stays in the foreground, so the log can be read afterwards without waiting for it.
    const CliRun run = RunCli({"run", file, "--foreground"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    const StandInLog log = ReadStandInLog(wine.logPath());
    ASSERT_EQ(log.value("exists"), "1") << "the game could not open " << file;

    const CliRun show = RunCli({"show", "--show-password", file}, options);
    ASSERT_EQ(show.status, 0) << show.err;
    std::istringstream shownLines(show.out);
    std::vector<std::pair<std::string, std::string>> shown;
    // A value keeps its further '=' signs: "a=b=c" gives "a" and "b=c".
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
        // The log holds Windows-1252 and the tool prints UTF-8: an e with an acute accent is the
        // byte E9 in one and C3 A9 in the other, so the log's value is converted first.
        EXPECT_EQ(Utf8FromWindows1252(*gameRead), *printed);
    }
}
