/*
 * Gives programs started by tests a closed view of the machine: an environment built from a few
 * folder paths, and links in `bin` to the host programs a test names. Host programs are looked up
 * on the PATH saved at program start, so they are still found while ScopedProcessEnvironment has
 * replaced the process's own environment. PrivateMachineUnder only composes paths; create() has to
 * run before a program can use the folders.
 */
#include "tests/support/PrivateMachine.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Taken before any test changes its own PATH.
const std::string kHostPath = [] {
    // An empty PATH is treated like an unset one.
    const char* path = std::getenv("PATH");
    return std::string(path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin");
}();

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // A directory passes the X_OK test too, so the check for a regular file is needed; stat
    // follows links, so a link to a program counts.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string entryName(const std::string& entry) {
    // The '=' stays in the name: "PATH=/bin" gives "PATH=", which cannot match "PATHEXT=x". An
    // entry therefore has to contain one.
    return entry.substr(0, entry.find('=') + 1);
}

} // namespace

std::vector<std::string> WithEntries(std::vector<std::string> base,
                                     const std::vector<std::string>& more) {
    for (const std::string& entry : more) {
        const std::string name = entryName(entry);
        bool replaced = false;
        // The search goes on after a match, so duplicates in `base` are all replaced. Entries
        // added from `more` are searched as well, so the last of several with one name wins.
        for (std::string& existing : base) {
            if (existing.starts_with(name)) {
                existing = entry;
                replaced = true;
            }
        }
        if (!replaced)
            base.push_back(entry);
    }
    return base;
}

std::vector<std::string> PrivateMachine::environment(const std::vector<std::string>& more) const {
    return WithEntries(
        {
            "PATH=" + bin,
            "HOME=" + home,
            "XDG_CONFIG_HOME=" + configHome,
            "XDG_DATA_HOME=" + dataHome,
            "XDG_CACHE_HOME=" + cacheHome,
            "XDG_RUNTIME_DIR=" + runtimeDir,
            "WINEPREFIX=" + winePrefix,
            "LANG=C.UTF-8",
        },
        more);
}

void PrivateMachine::create() const {
    for (const std::string* dir : {&bin, &home, &configHome, &dataHome, &cacheHome, &runtimeDir})
        fs::create_directories(*dir);
    // create_directories leaves the mode to the umask, for example 0755 with 022, so the private
    // mode is set explicitly.
    fs::permissions(runtimeDir, fs::perms::owner_all, fs::perm_options::replace);
}

void PrivateMachine::linkHostPrograms(const std::vector<std::string>& names) const {
    fs::create_directories(bin);
    for (const std::string& name : names) {
        const std::string program = FindHostProgram(name);
        if (program.empty()) {
            ADD_FAILURE() << "the test needs the host's " << name << ", which is not on PATH";
            continue;
        }
        std::error_code ignored;
        // create_symlink throws when the name exists, so an earlier link goes first; this removes
        // the link, not its target.
        fs::remove(bin + "/" + name, ignored);
        fs::create_symlink(program, bin + "/" + name);
    }
}

PrivateMachine PrivateMachineUnder(const std::string& root) {
    PrivateMachine machine;
    machine.bin = root + "/bin";
    machine.home = root + "/home";
    machine.configHome = root + "/home/.config";
    machine.dataHome = root + "/home/.local/share";
    machine.cacheHome = root + "/home/.cache";
    machine.runtimeDir = root + "/run";
    machine.winePrefix = root + "/wine";
    return machine;
}

std::string FindHostProgram(const std::string& name) {
    std::size_t start = 0;
    // For "/a:/b" (size 5) the entries start at 0 and 3, then `start` becomes 6 and the loop ends.
    // A trailing colon gives one more, empty entry, which is skipped.
    while (start <= kHostPath.size()) {
        std::size_t end = kHostPath.find(':', start);
        if (end == std::string::npos)
            end = kHostPath.size();
        const std::string directory = kHostPath.substr(start, end - start);
        // Only absolute entries: the test's own working directory is no host program.
        if (!directory.empty() && directory.front() == '/' &&
            isExecutableFile(directory + "/" + name))
            return directory + "/" + name;
        start = end + 1;
    }
    return {};
}

const HostWine& FindHostWine() {
    // Decided on the first call and kept for the process; changing the variable or PATH later has
    // no effect.
    static const HostWine wine = [] {
        HostWine found;
        const char* knob = std::getenv("PYRELOK32_TEST_WITHOUT_WINE");
        if (knob != nullptr && *knob != '\0' && std::string(knob) != "0") {
            found.absentBecause = "PYRELOK32_TEST_WITHOUT_WINE is set: run as if Wine were not "
                                  "installed";
            return found;
        }
        found.wine = FindHostProgram("wine");
        found.wineserver = FindHostProgram("wineserver");
        if (found.wine.empty())
            found.absentBecause = "wine is not installed (not on PATH)";
        else if (found.wineserver.empty())
            found.absentBecause = "wineserver is not on PATH beside " + found.wine;
        return found;
    }();
    return wine;
}

namespace {

void replaceEnvironment(const std::vector<std::string>& entries) {
    ::clearenv();
    for (const std::string& entry : entries) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c"; entries without a name are skipped.
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > 0)
            ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
}

} // namespace

ScopedProcessEnvironment::ScopedProcessEnvironment(const std::vector<std::string>& entries) {
    // Copies are needed because clearenv drops the strings `environ` points to. Nested objects
    // must end in reverse order, or an outer environment comes back too early.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        m_saved.emplace_back(*e);
    replaceEnvironment(entries);
}

ScopedProcessEnvironment::~ScopedProcessEnvironment() {
    replaceEnvironment(m_saved);
}
