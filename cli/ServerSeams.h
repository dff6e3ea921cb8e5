#pragma once
// What run and doctor reach the machine through, and the words both use for what they find.

#include "platform/Shell.h"

#include <cstdint>
#include <string>

class ForegroundProcessService;
class SettingsStore;
class WindowLookupService;

struct ServerSeams {
    ShellService& shell;                  // the detached start, as the desktop tool's
    ForegroundProcessService& foreground; // the start that waits
    WindowLookupService& windows;         // the game's window
    SettingsStore& store;                 // the desktop tool's, for "Exec"
    std::string storeLocation;            // the store's file, to name it
    std::string winePrefix;
};

// Where the game's registration is looked up: "\"<key>\" value \"Path\" in <prefix>/system.reg".
std::string RegistrationPlace(const std::string& winePrefix);
// "HKEY_LOCAL_MACHINE\\Software\\...\\Varnock 3 Demo.Exe"
std::string RegistrationKey();
std::string SystemRegistryFile(const std::string& winePrefix);

// The desktop tool's error report for a shell result code, with the reason in words, on one
// line: what stands in the way and the commands that remove it, when the shell knows it; the
// commands name the Wine prefix `winePrefix`.
std::string LaunchFailureText(std::uintptr_t code, StartObstacle obstacle = StartObstacle::None,
                              const std::string& winePrefix = {});
