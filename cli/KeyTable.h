#pragma once
// The nineteen keys of the server configuration file as the command line finds them: by a name
// typed in any case, and in the order a file lists them.

#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <cstddef>
#include <string_view>
#include <vector>

// The key of that name, compared as the reader compares names (ASCII letters in any case).
const ServerConfigKey* FindKey(std::string_view name);

// Indices into ServerConfigKeys() in the order the file lists the keys (the line the reader
// takes for each); the keys the file lacks follow in the writer's order.
std::vector<std::size_t> KeysInFileOrder(const ProfileFile& file);
