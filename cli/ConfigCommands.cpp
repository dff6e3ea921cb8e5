#include "cli/ConfigCommands.h"

int RunShow(const ShowOptions&, const CliStreams& streams) {
    return ReportCliError(streams, kCliUsage, "show is not built yet");
}

int RunCheck(const CheckOptions&, const CliStreams& streams) {
    return ReportCliError(streams, kCliUsage, "check is not built yet");
}

int RunSet(const SetOptions&, const CliStreams& streams) {
    return ReportCliError(streams, kCliUsage, "set is not built yet");
}
