/*
 * Makes a path's folders from the top down, stopping at the first failure.
 */
#include "platform/Directories.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

std::string MakeDirectories(const std::string& path) {
    // Starting at 1 skips a root slash: "/a/b" gives "/a", then the whole path at npos.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "Could not create the folder " + part + ": " + std::strerror(errno) + ".";
        if (slash == std::string::npos)
            return "";
    }
}
