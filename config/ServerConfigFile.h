#pragma once
// The server configuration file: section "server config file", nineteen keys.

#include "config/ServerConfig.h"

#include <string>

struct WriteResult {
    bool ok = true;
    std::string
        reason; // for the user when !ok: what failed, naming the key when a value is refused
};

// Writes the nineteen keys into the file at `path`, keeping everything else in it. All or
// nothing: the file is replaced at once, or left as it was.
WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path);

// Reads a complete record; a missing file, section or key gives the read defaults.
ServerConfig ReadServerConfigFile(const std::string& path);
