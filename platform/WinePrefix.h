#pragma once
// The Wine prefix the game is installed in, and the mapping between its Windows paths and ours.

#include <cstddef>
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

// Why a Windows program would read a path otherwise than the file system names it.
enum class WindowsPathRule {
    Character,   // a name holds a character Windows takes otherwise or not at all
    EndsInDot,   // Windows drops a name's closing dots and blanks: "ffa.cfg." opens "ffa.cfg"
    EndsInBlank, // the same, for a name whose last character is a blank
    DeviceName,  // the file's name is a device whatever its extension: "nul.cfg" is NUL
    TooLong,     // longer than the 259 characters a Windows program's path buffer holds
};

struct WindowsPathProblem {
    std::string component; // the file or folder name it is in, as written; TooLong: the path
                           // as the program gets it
    std::string character; // Character: the character as UTF-8, or the one byte that starts
                           // no UTF-8; DeviceName: the device's name as written ("nul")
    bool utf8 = true;      // false: `character` is that byte
    WindowsPathRule rule = WindowsPathRule::Character;
    std::size_t length = 0; // TooLong: the path's length in characters
    bool operator==(const WindowsPathProblem&) const = default;
};

// The longest path a Windows program with a MAX_PATH buffer opens.
inline constexpr std::size_t kWindowsPathLimit = 259;

// The first name of `posixPath` that Windows cannot take as written, looked at from the left,
// each for: a byte that is not UTF-8, a control character (1-31), "\", one of " * ? < > | :,
// or a character outside Windows-1252; a dot or a blank at its end; and for the file's name (the
// last one) a device's name before its first dot, blanks dropped, in any letter case: CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$, CONOUT$. Null when there is none. A folder may bear a
// device's name: Windows reads it as a folder.
std::optional<WindowsPathProblem> FindWindowsPathProblem(const std::string& posixPath);

// Why the Windows form PosixPathToWindows gives for `posixPath` would name another file: the
// problem of the part below the drive, or of the whole path when no drive leads to it; then
// a form (the path itself without a drive) longer than kWindowsPathLimit characters.
std::optional<WindowsPathProblem> FindWindowsFormProblem(const std::string& prefix,
                                                         const std::string& posixPath);
