#pragma once
// A private machine for run and doctor: a temporary directory with a Wine prefix (drive C in the
// prefix, drive Z at /), a bin directory for a fake wine (the only folder on PATH, with links to
// the host's mv, sleep and setsid that the recorder uses), a settings store, a lock directory,
// and the environment that points the real binary at them and at nothing else.

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateMachine.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A program that records each start: its arguments NUL-separated in $RECORDS/args, a line in
// $RECORDS/starts, its pid in $RECORDS/pid. It answers SIGTERM, SIGINT and SIGHUP by writing the
// signal's name into $RECORDS/signal and exiting 7, 8 or 9. By $MODE it then:
//   exitN            exits N
//   kill9            kills itself with SIGKILL
//   wait             waits for a signal
//   ignore-int       waits, ignoring SIGINT; SIGTERM ends it
//   ignore-int-term  waits, ignoring SIGINT and SIGTERM
//   helper           starts a helper in its process group (pid in $RECORDS/helper.pid) that
//                    ignores the signals $HELPER_IGNORES names ("INT TERM"), and waits
//   helper-exitN     starts that helper and exits N
//   helper-wineserver  starts that helper and a stand-in for Wine's server, a process in a
//                    session of its own (pid in $RECORDS/wineserver.pid), and waits
// $RECORDS/args appears once all of that runs.
extern const char* const kRecorderScript;

class ServerFixture {
public:
    ServerFixture();
    ~ServerFixture();
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    std::string dir;     // canonical
    std::string prefix;  // dir + "/prefix"
    std::string records; // dir + "/records"
    PrivateMachine machine;

    // Writes a file below `dir` (parents made) and returns its path.
    std::string write(const std::string& relative, const std::string& content,
                      bool executable = false);
    // The prefix's system.reg with the game's registration "Path" = `windowsPath`.
    void registerGame(const std::string& windowsPath);
    // The desktop tool's store with "Settings" / "Exec" = `value`.
    void storeExec(const std::string& value);
    // A fake wine on PATH that prints `version` for --version and records any other start.
    void installWine(const std::string& versionScriptBody = "echo wine-8.0");
    // A configuration file that passes check.
    std::string config(const std::string& relative, const std::string& gameName = "Friday FFA");

    std::string storeFile() const;
    // The whole environment of the binary: the machine's, RECORDS, MODE=exit0, then `more`.
    std::vector<std::string> env(const std::vector<std::string>& more = {}) const;

    // What the recorder wrote; waits up to ten seconds for `name` to appear when asked to.
    std::vector<std::string> recordedArguments(bool wait = true) const;
    std::string recorded(const std::string& name, bool wait = false) const;
    int starts() const;
};

// The real binary started without waiting, with exactly `env`; its output goes to files.
class BackgroundCli {
public:
    BackgroundCli(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                  const std::string& outputDir);
    pid_t pid() const { return m_child->pid(); }
    // The exit status, or 128 + the signal that ended it; -1 when it was still running after
    // ten seconds and had to be killed.
    int wait() { return m_child->wait(); }
    std::string err() const;

private:
    std::string m_errFile;
    std::unique_ptr<BackgroundChild> m_child;
};
