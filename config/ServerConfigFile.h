#pragma once
// The server configuration file: section "server config file", nineteen keys.
//
// A fresh record is written as (CRLF line ends; in an existing file only the nineteen values
// change, see ProfileFile.h):
//   [server config file]
//   GameName=
//   MissionName=TheCore.v3l
//   ScriptName=Anarchy
//   ConnectionName=Zenthari Online
//   PPS=5
//   TimeLimit=0
//   KillGoal=0
//   RespawnTime=60
//   MaxPlayers=8
//   HostPort=0
//   ZNOUsername=
//   ZNOPassword=
//   SendRotVel=0
//   BrightPlayers=1
//   UseSmoothing=0
//   UseAutolag=1
//   NoMultiBmp=0
//   AccurateCollisions=0
//   Peer2Peer=0

#include "config/ServerConfig.h"
#include "config/WriteResult.h"

#include <cstdint>
#include <string>
#include <string_view>

class FileCalls;
class ProfileFile;

inline constexpr const char* kServerConfigSection = "server config file";

// Writes the nineteen keys into the file at `path`, keeping everything else in it. All or
// nothing: the file is replaced at once, or left as it was.
WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path);

// Reads a complete record; a missing file, section or key gives the read defaults.
ServerConfig ReadServerConfigFile(const std::string& path);

// The same, on a file already in memory, and with the file calls given (for tests).
WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path,
                                  FileCalls& calls);
ServerConfig ReadServerConfig(const ProfileFile& file);
// Sets the nineteen values in `file`. A text value with CR, LF or NUL is refused, naming the
// key, and then `file` is left untouched.
WriteResult StoreServerConfig(const ServerConfig& config, ProfileFile& file);

// Reading's decimal conversion: leading white space, an optional sign, then decimal digits up
// to the first other character (none gives 0); beyond 32 bits, the nearest limit.
std::int32_t DecimalPrefixValue(std::string_view text);

// Choice names in the file compare without regard to the case of ASCII letters.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
