#pragma once
// Reading the server configuration file that show, check, set and run are given.

#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/Result.h"

#include <string>

// The file `read` from `path`, or why there is none: "<path> does not exist." or the reader's
// reason.
Result<ProfileFile> ProfileFileFrom(ReadFileResult read, const std::string& path);
Result<ProfileFile> OpenConfigFile(const std::string& path);
