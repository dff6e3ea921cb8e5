#include "cli/CliOutput.h"

#include <ostream>

int ReportCliError(const CliStreams& streams, int status, const std::string& message) {
    streams.err << "pyrelok32-cli: " << message << '\n';
    return status;
}
