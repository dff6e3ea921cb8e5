#pragma once
// The commands that read and change a server configuration file: show, check, set.

#include "cli/CliOutput.h"

#include <string>
#include <vector>

struct ShowOptions {
    std::string file;
    bool json = false;
    bool showPassword = false;
};
int RunShow(const ShowOptions& options, const CliStreams& streams);

struct CheckOptions {
    std::string file;
    bool json = false;
};
int RunCheck(const CheckOptions& options, const CliStreams& streams);

struct SetOptions {
    std::string file;
    std::vector<std::string> assignments; // "Key=Value", in command-line text (UTF-8)
    bool create = false;
    bool passwordStdin = false;
};
int RunSet(const SetOptions& options, const CliStreams& streams);
