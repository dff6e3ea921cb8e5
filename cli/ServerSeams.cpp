/*
 * Builds the one-line texts that name the game's registration and explain a failed start.
 * RegistrationPlace joins the key and the registry file from the two functions above it, so a
 * message and its parts cannot differ. The functions keep no state and look nothing up; they work
 * from their arguments and the shared constants.
 */
#include "cli/ServerSeams.h"

#include "cli/CliOutput.h"
#include "launcher/LaunchCommand.h"
#include "platform/Shell.h"
#include "settings/GameDirectory.h"

std::string SystemRegistryFile(const std::string& winePrefix) {
    return winePrefix + "/system.reg";
}

std::string RegistrationKey() {
    return std::string("HKEY_LOCAL_MACHINE\\") + kAppPathKey;
}

std::string RegistrationPlace(const std::string& winePrefix) {
    // Appended: GCC 12 at -O3 misreads "..." + a string as an overlapping copy.
    std::string place = "\"";
    place += RegistrationKey();
    place += "\" value \"";
    place += kAppPathValue;
    place += "\" in " + SystemRegistryFile(winePrefix);
    return place;
}

std::string LaunchFailureText(std::uintptr_t code, StartObstacle obstacle,
                              const std::string& winePrefix) {
    std::string text = FormatLaunchError(code);
    // A known obstacle wins over the code's general reason below, because it comes with commands
    // to run. An empty remedy falls through to the switch.
    if (const std::string remedy = FormatStartObstacle(obstacle, winePrefix); !remedy.empty()) {
        // "<why>:" and a command a line become "(<why>: <command> && <command>...)".
        return text + " (" + OneLine(remedy, {" ", " && "}) + ")";
    }
    switch (code) {
    case kShellAccessDenied:
        return text + " (access denied)";
    case kShellOutOfMemory:
        return text + " (out of memory)";
    case kShellBadFormat:
        return text + " (not a program this system can run)";
    case kShellNoAssociation:
        return text + " (nothing to run it with: a Windows program needs wine on PATH, any other "
                      "program must be executable)";
    default:
        return text;
    }
}
