// A short query of another program (doctor's `wine --version`) ends in its time, whatever that
// program does with its output, and keeps a bounded part of it.
#include "platform/ForegroundProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Whether a process of group `group` still runs (a zombie has ended).
bool groupStillRuns(pid_t group) {
    DIR* proc = ::opendir("/proc");
    bool found = false;
    while (const dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // After "pid (name) ": the state, the parent, the group.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        long parent = 0;
        long itsGroup = 0;
        if (fields >> state >> parent >> itsGroup && itsGroup == group && state != 'Z')
            found = true;
    }
    if (proc != nullptr)
        ::closedir(proc);
    return found;
}

TEST(CapturedRun, TheTimeLimitCoversTheWholeRunAndTheOutputIsBounded) {
    char pattern[] = "/tmp/captured-run-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string groupFile = std::string(pattern) + "/group";
    const struct {
        const char* name;
        const char* script;
        bool timedOut;
        int exitStatus;
        std::size_t outputSize;
    } cases[] = {
        {"answers and ends", "echo wine-8.0", false, 0, 9},
        // With its output closed at once, only a bound on the wait for its end notices it.
        {"closes its output and sleeps", "exec >&- 2>&-; sleep 1000", true, 128 + SIGKILL, 0},
        {"closes standard output and sleeps", "exec >&-; sleep 1000", true, 128 + SIGKILL, 0},
        {"prints without end", "yes", true, 128 + SIGKILL, kCapturedOutputLimit},
        {"prints more than is kept, then ends", "head -c 1000000 /dev/zero", false, 0,
         kCapturedOutputLimit},
    };
    PosixForegroundProcess processes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(groupFile.c_str());
        const ProgramStart start{"/bin/sh",
                                 {"sh", "-c", "echo $$ > " + groupFile + "; " + c.script}};
        const auto started = std::chrono::steady_clock::now();
        std::future<CapturedRun> running =
            std::async(std::launch::async, [&] { return processes.RunCaptured(start, 500ms); });
        // Should it never return, its group is killed, so that the test fails instead of hanging.
        pid_t group = 0;
        if (running.wait_for(5s) != std::future_status::ready) {
            std::ifstream(groupFile) >> group;
            if (group > 1)
                ::kill(-group, SIGKILL);
        }
        const CapturedRun run = running.get();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(run.startError, 0);
        EXPECT_EQ(run.timedOut, c.timedOut);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.output.size(), c.outputSize);
        EXPECT_LT(took, 3s);
        std::ifstream(groupFile) >> group;
        ASSERT_GT(group, 1);
        EXPECT_FALSE(groupStillRuns(group));
    }
    std::remove(groupFile.c_str());
    ::rmdir(pattern);
}

} // namespace
