#pragma once
// What a program started by a test may see of the machine: its own PATH, home, XDG folders and
// Wine prefix, and of the host only the programs the test names. Standard library only, so that
// every test can use it.

#include <memory>
#include <string>
#include <vector>

// The folders a started program is given. PATH holds `bin` alone: a test puts its own programs
// there and links the host's programs it names (linkHostPrograms).
struct PrivateMachine {
    std::string bin;
    std::string home;
    std::string configHome; // XDG_CONFIG_HOME
    std::string dataHome;   // XDG_DATA_HOME
    std::string cacheHome;  // XDG_CACHE_HOME
    std::string runtimeDir; // XDG_RUNTIME_DIR, made with mode 0700
    std::string winePrefix; // WINEPREFIX, not made

    // The whole environment of a started program: PATH, HOME, the four XDG folders, WINEPREFIX
    // and LANG=C.UTF-8 (Wine converts arguments to the ANSI code page through the locale), then
    // `more` ("NAME=value"), which replaces an entry of the same name. Nothing else of ours:
    // no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM unless `more` names them.
    std::vector<std::string> environment(const std::vector<std::string>& more = {}) const;

    // Makes every folder but the Wine prefix.
    void create() const;

    // A link in `bin` to each named host program (FindHostProgram); a missing one is a test
    // failure, reported at the caller.
    void linkHostPrograms(const std::vector<std::string>& names) const;
};

// The usual layout below `root`: bin, home, home/.config, home/.local/share, home/.cache, run,
// wine.
PrivateMachine PrivateMachineUnder(const std::string& root);

// The host's program of that name on the PATH this test process started with; empty when there
// is none.
std::string FindHostProgram(const std::string& name);

// "NAME=value" entries of `more` replace those of the same name in `base`; the others are added.
std::vector<std::string> WithEntries(std::vector<std::string> base,
                                     const std::vector<std::string>& more);

// The host's Wine, for the tests that run the real one. Found once on the test's PATH, unless
// PYRELOK32_TEST_WITHOUT_WINE is set to anything but "" or "0": then the suite runs as on a
// machine without Wine, and those tests skip.
struct HostWine {
    std::string wine;       // the `wine` program
    std::string wineserver; // the `wineserver` program
    std::string absentBecause;
    bool found() const { return absentBecause.empty(); }
};
const HostWine& FindHostWine();

// For a test whose own process starts programs through the product's seams, which pass our
// environment on: for its lifetime the process has exactly `entries` as its environment (e.g.
// PrivateMachine::environment()); the one before comes back afterwards.
class ScopedProcessEnvironment {
public:
    explicit ScopedProcessEnvironment(const std::vector<std::string>& entries);
    ~ScopedProcessEnvironment();
    ScopedProcessEnvironment(const ScopedProcessEnvironment&) = delete;
    ScopedProcessEnvironment& operator=(const ScopedProcessEnvironment&) = delete;

private:
    std::vector<std::string> m_saved;
};
