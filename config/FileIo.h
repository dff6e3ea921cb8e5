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
    // open(folder, O_TMPFILE): a file without a name, which a crash cannot leave behind. Fails
    // with EOPNOTSUPP where such a file could not be given a name later.
    virtual int openUnnamed(const std::string& folder);
    virtual int makeTemp(std::string& pathTemplate); // mkstemp; fills in the name
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    // Gives the file that `openUnnamed` made the name `path` (linkat); EEXIST when it is taken.
    virtual int linkUnnamed(int fd, const std::string& path);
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

// Puts `bytes` under `path` at once: written to a file without a name in the same folder (a
// named temporary file ".NAME.XXXXXX" where the file system has none), flushed to disk, named
// and renamed over the old name, then the folder flushed. Leftover temporary files of this name
// that belong to the user are removed first. On failure the old file (or its absence) stays as
// it was and no temporary file is left. A file that is not writable for us is not replaced, as
// a write in place would not be.
//
// When `path` is a symbolic link the file it points to is replaced and the link stays. Since
// others may write in the folder, nothing they planted is trusted: a link at the name (and at
// each further hop) is followed only when it belongs to the user or to the owner of the folder
// that holds it, and is refused otherwise; an existing file keeps its mode (and, where allowed,
// its owner) only when it is the user's own or root saves, and another account's file becomes
// the user's with mode 0600, as a new file does. When the name does not hold the file written
// once it is renamed (someone, or a save beside this one, put another there), the save fails.
WriteResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                  FileCalls& calls = SystemFileCalls());
