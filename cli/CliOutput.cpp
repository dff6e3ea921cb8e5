/*
 * Writes messages to the error stream behind the program's prefix. The functions that take a
 * status hand it back, so a caller can report and return in one statement.
 */
#include "cli/CliOutput.h"

#include "config/ConfigCheck.h"

#include <ostream>

int ReportCliError(const CliStreams& streams, int status, const std::string& message) {
    ReportCliNote(streams, message);
    return status;
}

void ReportCliNote(const CliStreams& streams, const std::string& message) {
    streams.err << "pyrelok32-cli: " << VisibleText(message) << '\n';
}

void ReportCliWarning(const CliStreams& streams, const std::string& message) {
    streams.err << "pyrelok32-cli: warning: " << VisibleText(message) << '\n';
}

int ReportCliLine(const CliStreams& streams, int status, const std::string& visibleLine) {
    streams.err << "pyrelok32-cli: " << visibleLine << '\n';
    return status;
}

std::string OneLine(std::string_view text, std::initializer_list<std::string_view> separators) {
    std::string line;
    const std::string_view* separator = separators.begin();
    // The bound is <= so that a last, empty line still counts: "a\n" with {" "} gives "a ", and an
    // empty text gives an empty line.
    for (std::size_t at = 0, lineNumber = 0; at <= text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        // A text with a second line needs at least one separator, since it is read here.
        if (lineNumber > 0) {
            line += *separator;
            if (separator + 1 != separators.end())
                ++separator;
        }
        line += text.substr(at, end - at);
        at = end + 1;
    }
    return line;
}
