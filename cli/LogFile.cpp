/*
 * Opens a log for appending and returns its descriptor, which the caller then owns. The path is
 * resolved by SavedFileOf, opened, and checked through the descriptor, so the checks concern the
 * very file that will be written. Each failure comes back with a reason worded by refused.
 */
#include "cli/LogFile.h"

#include "config/FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Result<int> refused(const std::string& path, const std::string& why) {
    return Result<int>::Failure("cannot write " + path + ": " + why);
}

} // namespace

Result<int> OpenLogForAppend(const std::string& path) {
    const Result<std::string> file = SavedFileOf(path);
    if (!file.ok) {
        // The save's reason, less the words that speak of a save.
        std::string_view why = file.reason;
        // refused puts its own "cannot write" and the path in front, so this opening would
        // contradict it.
        if (why.starts_with("Nothing was saved: "))
            why.remove_prefix(std::string_view("Nothing was saved: ").size());
        return refused(path, std::string(why));
    }
    // No link is followed any more (one planted since is refused), and a FIFO without a reader
    // fails at once instead of blocking.
    const int fd = ::open(
        file.value.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kept at once, because building the messages may change errno.
        const int error = errno;
        if (error == ELOOP)
            return refused(path, "someone else put a symbolic link there meanwhile");
        if (error == ENXIO)
            return refused(path, "not a regular file");
        return refused(path, std::strerror(error));
    }
    struct stat st {};
    std::string why;
    // The first failing test gives the reason. The last step clears O_NONBLOCK, needed only for
    // the open, so that later writes wait instead of failing with EAGAIN.
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_uid != ::geteuid())
        why = "the file belongs to another account (uid " + std::to_string(st.st_uid) + ")";
    else if (st.st_nlink > 1)
        why = "the file has another name too (a hard link), which may be another file of yours";
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = std::strerror(errno);
    // The single place that closes the descriptor after a failed check.
    if (!why.empty()) {
        ::close(fd);
        return refused(path, why);
    }
    return Result<int>::Success(fd);
}
