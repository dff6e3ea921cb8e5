#pragma once
// What every command of pyrelok32-cli shares: its exit statuses and where its words go.

#include <iosfwd>
#include <string>

// The exit statuses, as the manual page lists them.
enum CliStatus : int {
    kCliSuccess = 0,
    kCliRefused = 1,   // invalid values, the game already running, check found problems
    kCliUsage = 2,     // the command line itself is wrong
    kCliFileError = 3, // a file could not be read or written
    kCliGameNotFound = 4,
};

// Results go to standard output, errors to standard error as "pyrelok32-cli: <message>".
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
};

// Writes "pyrelok32-cli: " + message + "\n" to `streams.err` and returns `status`.
int ReportCliError(const CliStreams& streams, int status, const std::string& message);
