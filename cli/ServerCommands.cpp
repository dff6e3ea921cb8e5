#include "cli/ServerCommands.h"

int RunRun(const RunOptions&, const CliStreams& streams) {
    return ReportCliError(streams, kCliUsage, "run is not built yet");
}

int RunDoctor(const DoctorOptions&, const CliStreams& streams) {
    return ReportCliError(streams, kCliUsage, "doctor is not built yet");
}
