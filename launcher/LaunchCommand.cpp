#include "launcher/LaunchCommand.h"

LaunchCommand MakeLaunchCommand(const std::string& gameDir, const std::string& configPath) {
    return {gameDir + "/Main.exe", "-launched -dedicated \"" + configPath + "\""};
}

std::vector<std::string> LaunchArguments(const std::string& configPath) {
    return {"-launched", "-dedicated", configPath};
}

LaunchOutcome ClassifyLaunchResult(std::uintptr_t code) {
    if (code > 32)
        return LaunchOutcome::Started;
    if (code == 2 || code == 3)
        return LaunchOutcome::ExecutableNotFound;
    return LaunchOutcome::LaunchFailed;
}

std::string FormatLaunchError(std::uintptr_t code) {
    return "Pyrelok32 Encountered Error # " + std::to_string(code);
}

std::string GameDirFromChosenFile(const std::string& pathName, const std::string& fileName) {
    // Signed, so that a file name longer than the path gives nothing instead of wrapping.
    const auto keep = static_cast<std::ptrdiff_t>(pathName.size()) -
                      static_cast<std::ptrdiff_t>(fileName.size()) - 1;
    if (keep <= 0)
        return {};
    return pathName.substr(0, static_cast<std::size_t>(keep));
}
