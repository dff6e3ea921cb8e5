#include "cli/CliOutput.h"

#include "config/ConfigCheck.h"

#include <ostream>

int ReportCliError(const CliStreams& streams, int status, const std::string& message) {
    streams.err << "pyrelok32-cli: " << VisibleText(message) << '\n';
    return status;
}

void ReportCliWarning(const CliStreams& streams, const std::string& message) {
    streams.err << "pyrelok32-cli: warning: " << VisibleText(message) << '\n';
}

int ReportCliLine(const CliStreams& streams, int status, const std::string& visibleLine) {
    streams.err << "pyrelok32-cli: " << visibleLine << '\n';
    return status;
}
