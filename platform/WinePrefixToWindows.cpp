#include "config/Windows1252.h"
#include "platform/WinePrefix.h"

#include <cctype>
#include <filesystem>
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

// Characters Windows allows in no file name.
bool forbiddenInNames(char32_t c) {
    return c < 0x20 || c == U'\\' || c == U'"' || c == U'*' || c == U'?' || c == U'<' ||
           c == U'>' || c == U'|' || c == U':';
}

} // namespace

std::optional<std::string> PosixPathToWindows(const std::string& prefix,
                                              const std::string& posixPath) {
    if (posixPath.empty() || posixPath.front() != '/')
        return std::nullopt;
    const Located located = locate(prefix, posixPath);
    if (located.letter == 0)
        return std::nullopt;
    std::string windows{located.letter, ':', '\\'};
    for (const char c : located.rest)
        windows += c == '/' ? '\\' : c;
    return windows;
}

std::optional<WindowsPathProblem> FindWindowsPathProblem(const std::string& posixPath) {
    std::size_t componentStart = 0;
    for (std::size_t at = 0; at < posixPath.size();) {
        if (posixPath[at] == '/') {
            componentStart = ++at;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = DecodeUtf8Character(posixPath, at, c);
        if (length == 0 || forbiddenInNames(c) || !Windows1252Byte(c)) {
            const std::size_t componentEnd = posixPath.find('/', at);
            return WindowsPathProblem{
                posixPath.substr(componentStart, componentEnd == std::string::npos
                                                     ? std::string::npos
                                                     : componentEnd - componentStart),
                posixPath.substr(at, length == 0 ? 1 : length), length != 0};
        }
        at += length;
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
    return FindWindowsPathProblem(located.letter != 0 ? located.rest : located.path);
}
