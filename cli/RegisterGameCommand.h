#pragma once
// register-game: the game's folder registered in the Wine prefix as the game's installer
// registers it, so that run, doctor and the desktop tool find the game there.

#include "cli/CliOutput.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class ForegroundProcessService;
class SettingsStore;

struct RegisterGameOptions {
    std::string directory;
};

// What register-game reaches the machine through.
struct RegisterGameSeams {
    ForegroundProcessService& processes; // wine's wineboot and reg
    SettingsStore& store;                // the desktop tool's, for doctor's lines
    std::string winePrefix;
    std::string storeLocation;
    std::function<std::optional<std::string>(const std::string& name)> findProgram; // on PATH
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds bootTimeout{std::chrono::minutes(5)};
    std::chrono::milliseconds commandTimeout{std::chrono::minutes(1)};
    // How long the prefix's wineserver may take to write the registration to system.reg.
    std::chrono::milliseconds saveTimeout{std::chrono::seconds(90)};
};

// Makes the prefix when it has no system.reg yet (wine wineboot -i), registers DIR's Windows form
// as the "Path" of the game's App Paths key and DIR's Main.exe as the key's own value (wine reg
// add), waits until system.reg holds it, and prints doctor's lines for what it will now find.
// 0 when done; 66 when DIR or its Main.exe is missing, 65 when DIR's Windows form would name
// another folder, 69 when wine is missing or one of its commands fails, 73 when system.reg does
// not hold the registration in time.
int RunRegisterGame(const RegisterGameOptions& options, const CliStreams& streams,
                    const RegisterGameSeams& seams);
// With the real seams: $WINEPREFIX, $PATH, the desktop tool's store.
int RunRegisterGame(const RegisterGameOptions& options, const CliStreams& streams);

// register-game's help footer.
std::string RegisterGameHelp();
