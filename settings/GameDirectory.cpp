#include "settings/GameDirectory.h"

std::string ChooseGameDirectory(const std::string& registeredPath,
                                const std::function<std::string()>& readExec) {
    if (!registeredPath.empty())
        return registeredPath;
    return readExec ? readExec() : std::string();
}

std::string ReadRegisteredGamePath(const std::string&) {
    return {};
}

std::string LookUpGameDirectory(SettingsStore& store, const std::string& winePrefix) {
    return ChooseGameDirectory(ReadRegisteredGamePath(winePrefix),
                               [&store] { return store.GetProfileString("Settings", "Exec"); });
}
