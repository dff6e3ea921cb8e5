#pragma once
// Reading the server configuration file that show, check, set and run are given.

#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/Result.h"

#include <string>

// What every command says of a file it is given that does not exist: "<path> does not exist."
std::string MissingFileText(const std::string& path);
// The file `read` from `path`, or why there is none: MissingFileText or the reader's reason.
Result<ProfileFile> ProfileFileFrom(ReadFileResult read, const std::string& path);
Result<ProfileFile> OpenConfigFile(const std::string& path);
