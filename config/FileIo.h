#pragma once
// Whole-file reads and all-or-nothing file replacement.

#include "config/WriteResult.h"

#include <string>
#include <string_view>
#include <sys/types.h>

// The system calls a replacement makes, as a seam: tests fail one of them on purpose, since
// root (who runs the tests) passes every permission check. Each returns what the system call
// returns and sets errno the same way.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int checkWritable(const std::string& path); // access(path, W_OK)
    virtual int makeTemp(std::string& pathTemplate);    // mkstemp; fills in the name
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const std::string& from, const std::string& to);
};

FileCalls& SystemFileCalls();

struct ReadFileResult {
    enum class Status { Read, Missing, Failed } status = Status::Missing;
    std::string bytes;
    std::string reason; // for the user when Failed
};

// Larger files are refused (Failed) rather than read.
inline constexpr long long kMaxConfigFileBytes = 1LL << 30;

// Missing means no file under the path (nor a folder that would hold it).
ReadFileResult ReadWholeFile(const std::string& path);

// Puts `bytes` under `path` at once: written to a temporary file in the same folder, flushed
// to disk, renamed over the old name, then the folder flushed. On failure the old file (or its
// absence) stays as it was and no temporary file is left. A new file gets mode 0600; an
// existing one keeps its mode (and, where allowed, its owner), and is not replaced when it is
// not writable for us, as a write in place would not be. When `path` is a symbolic link the
// file it points to is replaced and the link stays.
WriteResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                  FileCalls& calls = SystemFileCalls());
