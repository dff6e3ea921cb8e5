/*
 * Finds the Wine prefix folder and turns Windows drive paths into paths below its dosdevices
 * folder, by text alone: no file or link is looked at.
 */
#include "platform/WinePrefix.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string WinePrefixDirectory() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env)
        home = env;
    else if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        home = user->pw_dir;
    return home + "/.wine";
}

std::optional<std::string> WindowsPathToPosix(const std::string& prefix,
                                              const std::string& windowsPath) {
    const auto isLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    // Only an absolute drive path ("C:\..." or "C:/...") or a bare drive ("C:") leads anywhere.
    if (windowsPath.size() < 2 || !isLetter(windowsPath[0]) || windowsPath[1] != ':')
        return std::nullopt;
    // "C:save.cfg" is relative to the drive's current folder, so it gives null.
    if (windowsPath.size() > 2 && windowsPath[2] != '\\' && windowsPath[2] != '/')
        return std::nullopt;
    std::string base = prefix;
    // "/p//" becomes "/p"; a lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string result = base + "/dosdevices/";
    // Setting bit 0x20 lower-cases an ASCII letter, 'C' (0x43) to 'c' (0x63); the letter test
    // above makes this valid.
    result += static_cast<char>(windowsPath[0] | 0x20);
    result += ':';
    for (std::size_t i = 2; i < windowsPath.size(); ++i)
        result += windowsPath[i] == '\\' ? '/' : windowsPath[i];
    return result;
}
