#pragma once
// What every command of pyrelok32-cli shares: its exit statuses and where its words go.

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <sysexits.h>

// The exit statuses of every command, those of sysexits.h, as the help and the manual page list
// them. None is below 64, so that under run --foreground a failure of the tool itself (before the
// game starts) never looks like one of the game's own exit statuses.
enum CliStatus : int {
    kCliSuccess = 0,
    kCliUsage = EX_USAGE,           // 64: the command line: an unknown command, option or key, a
                                    // malformed KEY=VALUE
    kCliRefused = EX_DATAERR,       // 65: values the form refuses, problems check found, a file
                                    // run refuses (it fails check, or its path would reach the
                                    // game as another file)
    kCliNoInput = EX_NOINPUT,       // 66: an input file missing or unreadable
    kCliNoGame = EX_UNAVAILABLE,    // 69: the game not found or it cannot be started
    kCliCannotWrite = EX_CANTCREAT, // 73: a file cannot be written
    kCliBusy = EX_TEMPFAIL,         // 75: busy or already running
};

// Results go to standard output, errors to standard error as "pyrelok32-cli: <message>".
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
};

// Writes "pyrelok32-cli: " + message + "\n" to `streams.err` and returns `status`. Every byte
// of the message that could act on a terminal (a control character of a file name, of a value,
// of another program's output) is shown as VisibleText shows it, so callers pass the texts
// as they are.
int ReportCliError(const CliStreams& streams, int status, const std::string& message);
// The same for what is no error: a step of a stop and how it ended, written as it happens.
void ReportCliNote(const CliStreams& streams, const std::string& message);
// Writes "pyrelok32-cli: warning: " + message + "\n", escaped the same way.
void ReportCliWarning(const CliStreams& streams, const std::string& message);
// Writes "pyrelok32-cli: " + line + "\n" as it is, for a line whose maker has already shown
// every control character in it as an escape (a finding line, a journal line with its command
// line), which escaping again would garble.
int ReportCliLine(const CliStreams& streams, int status, const std::string& visibleLine);

// A multi-line text on one line: `separators[i]` goes before the line after line i, the last
// separator before every line after that ({" "} joins every line with a space).
std::string OneLine(std::string_view text, std::initializer_list<std::string_view> separators);
