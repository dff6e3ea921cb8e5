#include "cli/CliOutput.h"

#include "config/Windows1252.h"

#include <ostream>

int ReportCliError(const CliStreams& streams, int status, const std::string& message) {
    streams.err << "pyrelok32-cli: " << message << '\n';
    return status;
}

void WriteUtf8Text(std::ostream& out, std::string_view windows1252) {
    WriteUtf8FromWindows1252(windows1252, [&](std::string_view piece) { out << piece; });
}
