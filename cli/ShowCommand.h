#pragma once
// show FILE: the nineteen values as the game will read them.

#include "cli/CliOutput.h"

#include <string>

struct ShowOptions {
    std::string file;
    bool json = false;
    bool showPassword = false;
};

// One "Key=Value" line each (or one JSON object), in the file's key order, then the keys it
// lacks with the values the game reads for them.
int RunShow(const ShowOptions& options, const CliStreams& streams);
