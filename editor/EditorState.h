#pragma once
// Process-wide editor state shared by the file commands, the Run command and the view.
// Paths are 8-bit strings as the file system takes them (UTF-8 on Linux).

#include <string>

extern std::string g_strGameDir;    // directory holding Main.exe, as found or chosen by hand
extern std::string g_strConfigPath; // full path of the current server configuration file
extern std::string g_strConfigName; // that file's name with extension, without directory
extern int g_bUnsaved;              // 1 while the editor may hold changes not in the file
