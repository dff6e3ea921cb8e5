#pragma once
// The Wine prefix the game is installed in, and the mapping between its Windows paths and ours.

#include <optional>
#include <string>

// $WINEPREFIX, or ~/.wine when it is unset or empty.
std::string WinePrefixDirectory();

// "C:\Games\Varnock3" -> "<prefix>/dosdevices/c:/Games/Varnock3": the drive through the
// prefix's dosdevices link, "\" turned into "/", a closing separator kept, no letter case
// changed. Null when the text is not a drive path.
std::optional<std::string> WindowsPathToPosix(const std::string& prefix,
                                              const std::string& windowsPath);

// "/home/op/servers/ffa.cfg" -> "Z:\home\op\servers\ffa.cfg": through the dosdevices drive
// links, the longest matching drive target wins. Null when no drive leads to the path.
std::optional<std::string> PosixPathToWindows(const std::string& prefix,
                                              const std::string& posixPath);
