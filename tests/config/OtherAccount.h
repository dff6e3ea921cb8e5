#pragma once
// Runs part of a test as another account, in a forked child. Root, who runs the tests in CI,
// passes every permission check; what an ordinary user may do, and what others may plant for
// them, is only seen under an ordinary uid. Needs no Qt, so that any test can use it.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct Account {
    uid_t uid;
    gid_t gid;
};

// The ordinary user a test saves as: uid and gid 1001 when the tests run as root (no passwd
// entry is needed for that), the user running the tests otherwise.
inline Account TestUser() {
    if (::geteuid() == 0)
        return {1001, 1001};
    return {::geteuid(), ::getegid()};
}

// Root, as the account that runs the tests when they run as root.
inline constexpr Account kRoot{0, 0};

// A second account that owns what is planted; Debian always has it, named "nobody".
inline constexpr Account kNobody{65534, 65534};

// The child's exit status when it could not become the account.
inline constexpr int kCouldNotSwitchStatus = 77;

// How long the child may take before it is killed.
inline constexpr std::chrono::seconds kRunAsTimeout{60};

struct ChildOutcome {
    enum class End { Returned, CouldNotSwitch, Died } end = End::Died;
    std::string text; // what the body returned, or why it did not return
    int signal = 0;   // when it Died of a signal
};

// Forks; the child drops its groups (keeping only `groups` besides the account's own), becomes
// `account` (nothing changes when it already is that account), runs `body` and hands back the
// text it returns. The child never returns into the
// test: it ends with _exit, so test assertions inside `body` would be lost; compute and return
// what the parent should check instead.
inline ChildOutcome RunAs(Account account, const std::function<std::string()>& body,
                          const std::vector<gid_t>& groups = {}) {
    ChildOutcome outcome;
    int channel[2];
    if (::pipe(channel) != 0) {
        outcome.text = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        outcome.text = std::string("fork: ") + std::strerror(errno);
        ::close(channel[0]);
        ::close(channel[1]);
        return outcome;
    }
    if (pid == 0) {
        ::close(channel[0]);
        const auto send = [&](const std::string& text) {
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(channel[1], text.data() + done, text.size() - done);
                if (n <= 0 && errno != EINTR)
                    break;
                if (n > 0)
                    done += static_cast<std::size_t>(n);
            }
        };
        if (::geteuid() != account.uid || ::getegid() != account.gid) {
            if ((::geteuid() == 0 && ::setgroups(groups.size(), groups.data()) != 0) ||
                ::setresgid(account.gid, account.gid, account.gid) != 0 ||
                ::setresuid(account.uid, account.uid, account.uid) != 0) {
                send("cannot become uid " + std::to_string(account.uid) + " here (" +
                     std::strerror(errno) + "), so this test cannot act as another account");
                ::_exit(kCouldNotSwitchStatus);
            }
        }
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            send(std::string("exception: ") + e.what());
            ::_exit(1);
        }
        send(text);
        ::_exit(0);
    }
    ::close(channel[1]);
    // Bounded: a body that never returns is killed, and the test fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + kRunAsTimeout;
    char buffer[4096];
    bool late = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{channel[0], POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            late = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        outcome.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (late)
        outcome.text += " (still running after " + std::to_string(kRunAsTimeout.count()) + " s)";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.end = ChildOutcome::End::Returned;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotSwitchStatus) {
        outcome.end = ChildOutcome::End::CouldNotSwitch;
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
        outcome.text += " (killed by signal " + std::to_string(outcome.signal) + ")";
    } else {
        outcome.text += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    return outcome;
}
