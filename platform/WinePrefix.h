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

// A character that a Windows program would read otherwise than the file system names it.
struct WindowsPathProblem {
    std::string component; // the file or folder name that holds it, as written
    std::string character; // the character as UTF-8, or the one byte that starts no UTF-8
    bool utf8 = true;      // false: `character` is that byte
    bool operator==(const WindowsPathProblem&) const = default;
};

// The first character of `posixPath` that Windows cannot take as written: a byte that is not
// UTF-8, a control character (1-31), "\", one of " * ? < > | :, or a character outside
// Windows-1252; null when there is none.
std::optional<WindowsPathProblem> FindWindowsPathProblem(const std::string& posixPath);

// Why the Windows form PosixPathToWindows gives for `posixPath` would name another file: the
// problem of the part below the drive, or of the whole path when no drive leads to it.
std::optional<WindowsPathProblem> FindWindowsFormProblem(const std::string& prefix,
                                                         const std::string& posixPath);
