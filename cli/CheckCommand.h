#pragma once
// check FILE: the form's rules applied to the file.

#include "cli/CliOutput.h"

#include <string>

struct CheckOptions {
    std::string file;
    bool json = false;
};

// One "Key=Value: message" line per problem on standard output, each warning on standard
// error; refused when there is a problem, whatever the warnings.
int RunCheck(const CheckOptions& options, const CliStreams& streams);
