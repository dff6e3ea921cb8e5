#include "config/Windows1252.h"
#include "platform/WinePrefix.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// "c:" .. "z:" and their capitals; "c::" (the raw device) and "com1" are not drives.
bool isDriveEntry(const std::string& name) {
    return name.size() == 2 && name[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(name[0])) != 0;
}

// The remainder of `path` below `root`, or null when `path` is not `root` or inside it.
std::optional<std::string> below(const std::string& root, const std::string& path) {
    if (root == "/")
        return path.substr(1);
    if (path == root)
        return std::string();
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        return path.substr(root.size() + 1);
    return std::nullopt;
}

// Where a path lies for Wine: its canonical form and, when a drive of the prefix leads to it,
// that drive's letter and the part below the drive's target.
struct Located {
    std::string path;
    char letter = 0; // 0: no drive leads to the path
    std::string rest;
};

Located locate(const std::string& prefix, const std::string& posixPath) {
    Located located;
    // Compare canonical forms, so that a path reached through a symbolic link (or through the
    // prefix's own drive links) still finds its drive; a path that does not exist yet is taken
    // as it is written.
    std::error_code error;
    located.path = fs::weakly_canonical(posixPath, error).string();
    if (error || located.path.empty())
        located.path = fs::path(posixPath).lexically_normal().string();
    std::string& path = located.path;
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();

    std::size_t bestRootLength = 0;
    fs::directory_iterator entries(fs::path(prefix) / "dosdevices", error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        if (!isDriveEntry(name))
            continue;
        std::error_code entryError;
        const fs::path target = fs::canonical(entries->path(), entryError);
        if (entryError || !fs::is_directory(target, entryError))
            continue;
        const std::string root = target.string();
        const std::optional<std::string> rest = below(root, path);
        if (!rest)
            continue;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        // The longest target wins; between two links to one place, the first letter.
        if (located.letter != 0 && (root.size() < bestRootLength ||
                                    (root.size() == bestRootLength && letter > located.letter)))
            continue;
        located.letter = letter;
        located.rest = *rest;
        bestRootLength = root.size();
    }
    return located;
}

// "C:\\" and the part below the drive with "\\" for "/".
std::string windowsForm(char letter, const std::string& rest) {
    std::string windows{letter, ':', '\\'};
    for (const char c : rest)
        windows += c == '/' ? '\\' : c;
    return windows;
}

std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        char32_t c = 0;
        at += std::max<std::size_t>(DecodeUtf8Character(text, at, c), 1);
    }
    return count;
}

// Characters Windows allows in no file name.
bool forbiddenInNames(char32_t c) {
    return c < 0x20 || c == U'\\' || c == U'"' || c == U'*' || c == U'?' || c == U'<' ||
           c == U'>' || c == U'|' || c == U':';
}

// Whether the part of a file's name before its first dot, closing blanks dropped, names one of
// the devices Windows opens instead of a file (as Wine's RtlIsDosDeviceName_U finds them).
bool isDeviceName(std::string base) {
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (char& c : base)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
        base == "conout$")
        return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '1' && base[3] <= '9';
}

// What is wrong with one file or folder name, `last` for the file's own.
std::optional<WindowsPathProblem> nameProblem(const std::string& name, bool last) {
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8Character(name, at, c);
        if (length == 0 || forbiddenInNames(c) || !Windows1252Byte(c))
            return WindowsPathProblem{name, name.substr(at, length == 0 ? 1 : length), length != 0};
        at += length;
    }
    if (name.back() == '.')
        return WindowsPathProblem{name, "", true, WindowsPathRule::EndsInDot};
    if (name.back() == ' ')
        return WindowsPathProblem{name, "", true, WindowsPathRule::EndsInBlank};
    if (const std::string base = name.substr(0, name.find('.')); last && isDeviceName(base))
        return WindowsPathProblem{name, base.substr(0, base.find_last_not_of(' ') + 1), true,
                                  WindowsPathRule::DeviceName};
    return std::nullopt;
}

} // namespace

std::optional<std::string> PosixPathToWindows(const std::string& prefix,
                                              const std::string& posixPath) {
    if (posixPath.empty() || posixPath.front() != '/')
        return std::nullopt;
    const Located located = locate(prefix, posixPath);
    if (located.letter == 0)
        return std::nullopt;
    return windowsForm(located.letter, located.rest);
}

std::optional<WindowsPathProblem> FindWindowsPathProblem(const std::string& posixPath) {
    for (std::size_t start = 0; start < posixPath.size();) {
        std::size_t end = posixPath.find('/', start);
        if (end == std::string::npos)
            end = posixPath.size();
        // "." and ".." lead somewhere; they are no names.
        const std::string_view step(posixPath.data() + start, end - start);
        if (!step.empty() && step != "." && step != "..") {
            const std::string name = posixPath.substr(start, end - start);
            if (std::optional<WindowsPathProblem> problem =
                    nameProblem(name, end == posixPath.size()))
                return problem;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<WindowsPathProblem> FindWindowsFormProblem(const std::string& prefix,
                                                         const std::string& posixPath) {
    if (posixPath.empty() || posixPath.front() != '/')
        return FindWindowsPathProblem(posixPath);
    const Located located = locate(prefix, posixPath);
    // Above the drive the path never reaches Windows: a drive may well lead into a folder
    // named "c:".
    if (std::optional<WindowsPathProblem> problem =
            FindWindowsPathProblem(located.letter != 0 ? located.rest : located.path))
        return problem;
    // Every character is one of Windows-1252 by now, one byte in the program's path buffer.
    const std::string form =
        located.letter != 0 ? windowsForm(located.letter, located.rest) : posixPath;
    const std::size_t length = characterCount(form);
    if (length > kWindowsPathLimit)
        return WindowsPathProblem{form, "", true, WindowsPathRule::TooLong, length};
    return std::nullopt;
}
