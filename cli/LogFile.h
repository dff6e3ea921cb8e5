#pragma once
// The log a detached game's output is appended to (run --log FILE).

#include "config/Result.h"

#include <string>

// Opens `path` to append to, as a save opens the configuration file: a symbolic link at the
// name, or in a folder others may write, is followed only when it is the user's or root's; what
// is opened must be a regular file of the user's with no other name (a hard link), or is made
// as the user's new 0600 file. Never waits: a FIFO or a device is refused, not opened. The
// descriptor is closed on exec; the caller closes it.
Result<int> OpenLogForAppend(const std::string& path);
