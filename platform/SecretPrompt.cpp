/*
 * Writes the prompt to standard error, then collects standard input byte by byte up to a newline
 * while the terminal does not echo. The saved settings and the echo flag are file-wide because a
 * signal handler gets only the signal number. Normal completion and a caught signal share one
 * restore, which the flag makes harmless to repeat.
 */
#include "platform/SecretPrompt.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

termios g_savedTerminal{};
volatile std::sig_atomic_t g_echoOff = 0;

void restoreEcho() {
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
}

// Ctrl+C at the prompt must not leave the user's terminal without echo.
void restoreAndReraise(int signal) {
    restoreEcho();
    // Without the default action back in place, the raised signal would enter this handler again
    // instead of ending the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void writeAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

bool TerminalSecretPrompt::isTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> TerminalSecretPrompt::readSecret(const std::string& prompt) {
    writeAll(prompt);
    termios hidden{};
    // Fails for a pipe or file: the line is then read with no terminal change.
    if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        hidden = g_savedTerminal;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL; // the Enter key still ends the line on the screen
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(signal, restoreAndReraise);
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) == 0)
            g_echoOff = 1;
    }
    std::string line;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    restoreEcho();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_DFL);
    // Enter alone gives an empty string, not null; "abc" cut off by the end of input still gives
    // "abc".
    if (!ended && line.empty())
        return std::nullopt;
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}
