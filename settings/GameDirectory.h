#pragma once
// Where the game's executable lives: the registered application path, else the stored "Exec".

#include "settings/SettingsStore.h"

#include <functional>
#include <string>

// The game's application-path registration below HKEY_LOCAL_MACHINE, and the value that holds
// its directory.
inline constexpr const char* kAppPathKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Varnock 3 Demo.Exe";
inline constexpr const char* kAppPathValue = "Path";

// The registered path when it is not empty; otherwise what `readExec` gives (read only then).
std::string ChooseGameDirectory(const std::string& registeredPath,
                                const std::function<std::string()>& readExec);

// The registered "Path" of the game in the Wine prefix's machine registry, mapped to a POSIX
// path; empty when missing, malformed, not a string, or 260 characters or longer.
std::string ReadRegisteredGamePath(const std::string& winePrefix);

// The game's directory as the desktop tool keeps it: "Exec" in the settings store.
std::string StoredExec(SettingsStore& store);

// The whole lookup the view runs while its window is created.
std::string LookUpGameDirectory(SettingsStore& store, const std::string& winePrefix);
