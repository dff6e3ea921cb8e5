/*
 * Gives a test a scratch directory that lives as long as its TempDir object, plus helpers that
 * read and write whole files in binary mode, so "\r\n" stays as it is.
 */
#pragma once
// A fresh directory under the system's temporary directory, removed with everything in it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pyrelok32-XXXXXX");
        // mkdtemp replaces the X's in pattern itself, so m_path can only be set after it succeeds.
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // A test may have taken the owner's rights off the directory; without them remove_all
        // could not empty it.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy's destructor would remove the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name = {}) const {
        // Joining an empty name would add a trailing slash.
        return name.empty() ? m_path.string() : (m_path / name).string();
    }
    // The names in the directory, to see that no temporary file was left behind.
    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_path),
                                                      std::filesystem::directory_iterator()));
    }

private:
    std::filesystem::path m_path;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are flushed before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}
