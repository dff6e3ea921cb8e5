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

} // namespace

std::optional<std::string> PosixPathToWindows(const std::string& prefix,
                                              const std::string& posixPath) {
    if (posixPath.empty() || posixPath.front() != '/')
        return std::nullopt;

    // Compare canonical forms, so that a path reached through a symbolic link (or through the
    // prefix's own drive links) still finds its drive; a path that does not exist yet is taken
    // as it is written.
    std::error_code error;
    std::string path = fs::weakly_canonical(posixPath, error).string();
    if (error || path.empty())
        path = fs::path(posixPath).lexically_normal().string();
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();

    std::optional<std::string> best;
    std::size_t bestRootLength = 0;
    char bestLetter = 0;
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
        if (best && (root.size() < bestRootLength ||
                     (root.size() == bestRootLength && letter > bestLetter)))
            continue;
        std::string windows{letter, ':', '\\'};
        for (const char c : *rest)
            windows += c == '/' ? '\\' : c;
        best = windows;
        bestRootLength = root.size();
        bestLetter = letter;
    }
    return best;
}
