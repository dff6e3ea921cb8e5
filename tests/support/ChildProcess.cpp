/*
 * Starts programs with posix_spawn, each in a process group of its own, and bounds the time they
 * may take. RunChild passes input through a pipe, collects both outputs and returns when the
 * program is done or its time is up. BackgroundChild sends the outputs to files and lets the
 * caller wait later. Both reap through WaitBounded, which kills whatever outlives its limit, and a
 * pid that has been reaped must not be waited for again.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// NUL-terminated copies that posix_spawn can take.
class CStrings {
public:
    // Pointers are taken only once all the copies are in place. Growing m_strings afterwards could
    // move the strings and leave the pointers dangling.
    explicit CStrings(const std::vector<std::string>& strings) : m_strings(strings) {
        for (std::string& s : m_strings)
            m_pointers.push_back(s.data());
        // posix_spawn finds the end of both arrays by this null pointer.
        m_pointers.push_back(nullptr);
    }
    char** get() { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// Follows the shell's convention: exit code 3 stays 3, and death by SIGKILL, signal 9, becomes
// 137.
int statusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Starts the program in a new process group with the file actions given.
int spawnInGroup(pid_t& pid, const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment, posix_spawn_file_actions_t* actions) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid)
    // reach the program and its descendants in that group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The pipes' SIGPIPE, ignored here, is the program's own again; a signal the test itself
    // chose to ignore stays ignored, as a shell's nohup would leave it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    // An empty mask, so that signals blocked in the calling thread do not stay blocked in the
    // program.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK);
    CStrings args(argv);
    CStrings env(environment);
    // posix_spawn returns the error number instead of setting errno. It takes argv[0] as a path
    // without searching PATH, and the program sees only the environment passed in.
    const int error = argv.empty() ? EINVAL
                                   : posix_spawn(&pid, argv[0].c_str(), actions, &attributes,
                                                 args.get(), env.get());
    posix_spawnattr_destroy(&attributes);
    return error;
}

} // namespace

// Polls for the end of a child and returns its status, or an empty optional if it had to be killed
// or cannot be waited for. With group set, the pid must lead its own process group.
std::optional<int> WaitBounded(pid_t pid, std::chrono::milliseconds timeout, bool group) {
    const auto deadline = Clock::now() + timeout;
    int waitStatus = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &waitStatus, WNOHANG);
        if (got == pid)
            return statusOf(waitStatus);
        if (got < 0 && errno != EINTR)
            return std::nullopt; // not ours, or already reaped
        // Tested after waitpid, so a timeout of zero still collects a child that has already
        // ended.
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(group ? -pid : pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // The killed child is reaped here so that it does not stay a zombie. Its status is dropped:
    // the caller only learns that time ran out.
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

// A zombie counts as ended, as does a pid without an entry in /proc. In "42 (a) b) S 1" the last
// parenthesis is the one that closes the name, and two characters further on stands the state, S.
bool StillRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return false;
    // The state follows the name, which is in parentheses and may hold any character.
    return line.substr(line.rfind(')') + 2, 1) != "Z";
}

// Empty text counts as not running; text that does not start with a number makes std::stoi throw.
bool StillRuns(const std::string& pidText) {
    const pid_t pid = pidText.empty() ? 0 : std::stoi(pidText);
    return pid > 0 && StillRuns(pid);
}

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// Reads /proc instead of calling waitpid, so it also works for processes that are not children of
// the test. The final check catches one that ended during the last sleep.
bool EndsWithin(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (StillRuns(pid) && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    return !StillRuns(pid);
}

ChildRun RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const ChildOptions& options) {
    ChildRun run;
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0, 1 and 2 stay open in the program, while the original ends close on exec.
    // Otherwise it would hold the write end of its own input and never see that input end.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    pid_t pid = -1;
    run.startError = spawnInGroup(pid, argv, environment, &actions);
    // The program's ends are closed in this process as well; while out[1] stayed open here,
    // reading out[0] would never report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (run.startError != 0) {
        for (const int fd : {in[1], out[0], err[0]})
            ::close(fd);
        return run;
    }

    // Feed the input and drain both outputs together, so that neither side blocks on a full
    // pipe; stop when the program has ended and what it wrote is read, or when the time is up.
    ::signal(SIGPIPE, SIG_IGN);
    const auto deadline = Clock::now() + options.timeout;
    std::size_t written = 0;
    int inFd = in[1];
    // Closing at once gives a program that reads its input an immediate end of file.
    if (options.input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    std::optional<int> status;
    while (!run.timedOut) {
        if (!status) {
            int waitStatus = 0;
            if (::waitpid(pid, &waitStatus, WNOHANG) == pid)
                status = statusOf(waitStatus);
        }
        if (!outOpen && !errOpen && status)
            break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        // poll skips negative descriptors and clears their revents, so closed pipes keep their
        // slots and the indexes below stay valid.
        pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                         {errOpen ? err[0] : -1, POLLIN, 0},
                         {inFd, POLLOUT, 0}};
        // Once it has ended, only what is already in the pipes is read.
        const int slice = status ? 0 : static_cast<int>(std::min<long>(left.count(), 50));
        // While the program runs, the wait is at most 50 ms, so the waitpid above notices an exit
        // even when the pipes stay quiet.
        const int ready = ::poll(fds, 3, slice);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0 && status)
            break; // a program it left running holds the pipes open
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive while data is still in the pipe, so it leads to a read too;
            // only a read that returns nothing marks the output as closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            else
                (i == 0 ? outOpen : errOpen) = false;
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                ::write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A failed write, as when the program has closed its input, abandons the rest without
            // failing the run. Closing the pipe after the last byte tells the program that the
            // input is complete.
            if (n < 0 || written == options.input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    for (const int fd : {inFd, out[0], err[0]})
        if (fd >= 0)
            ::close(fd);
    // After a timeout the program is killed at once unless it has just ended. The 10 seconds apply
    // only when poll itself failed.
    if (!status)
        status = WaitBounded(pid, run.timedOut ? 0ms : 10s);
    if (!status)
        run.timedOut = true;
    // statusOf never yields -1 for a finished program, so -1 marks a run without a status.
    run.status = status.value_or(-1);
    return run;
}

// Outputs go to files because nothing would drain a pipe while the caller does other work. The
// input descriptor is duplicated for the program and not closed here. If the start fails, m_pid
// becomes -1, and waiting and destruction then do nothing.
BackgroundChild::BackgroundChild(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& environment,
                                 const std::string& outFile, const std::string& errFile,
                                 int input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (spawnInGroup(m_pid, argv, environment, &actions) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

BackgroundChild::~BackgroundChild() {
    // A child nobody waited for is killed and reaped here, unless it has already ended.
    if (m_pid > 0 && !m_waited)
        wait(std::chrono::milliseconds(0));
    // What it started in its group goes too.
    if (m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

// Only the first call can return a status; later calls give -1, as do a timeout and a program that
// never started. After a timeout the program has been killed, so waiting again with a longer limit
// is not possible.
int BackgroundChild::wait(std::chrono::milliseconds timeout) {
    if (m_pid <= 0 || m_waited)
        return -1;
    m_waited = true;
    return WaitBounded(m_pid, timeout).value_or(-1);
}
