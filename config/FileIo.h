#pragma once
// Whole-file reads and all-or-nothing file replacement.

#include "config/Result.h"
#include "config/WriteResult.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

class SaveFolder;

// The system calls a replacement makes, as a seam: tests fail one of them on purpose, since
// root (who runs the tests) passes every permission check. Each returns what the system call
// returns and sets errno the same way. Names are in the folder held as `folderFd`
// (SaveFolder::fd), never looked up again from a path.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int checkWritable(int folderFd, const std::string& name); // faccessat(W_OK)
    // openat(O_TMPFILE): a file without a name, which a crash cannot leave behind. Fails with
    // EOPNOTSUPP where such a file could not be given a name later.
    virtual int openUnnamed(int folderFd);
    // openat(O_CREAT | O_EXCL | O_NOFOLLOW), mode 0600; EEXIST when the name is taken.
    virtual int createNamed(int folderFd, const std::string& name);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    // Gives the file that `openUnnamed` made the name `name` (linkat); EEXIST when it is taken.
    virtual int linkUnnamed(int fd, int folderFd, const std::string& name);
    virtual int close(int fd);
    // renameat; with `replace` false, renameat2(RENAME_NOREPLACE), EEXIST when `to` is taken.
    virtual int rename(int folderFd, const std::string& from, const std::string& to, bool replace);
};

FileCalls& SystemFileCalls();

// Which file a read found under a name, and what it held: a save compares it with what stands
// under the name just before its rename, to tell whether someone who takes no writer lock (an
// editor, a save on another machine sharing the folder) changed the file since.
struct FileVersion {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    std::uint64_t hash = 0; // of the bytes read

    // Whether `other` is this version. File systems that share a folder between machines
    // (FUSE, NFS, SMB) may show one inode number for the file another machine replaced, and
    // times in whole seconds: there, `other` must also hold the same bytes.
    bool same(const FileVersion& other, bool shared) const;
};

struct ReadFileResult {
    enum class Status { Read, Missing, Failed } status = Status::Missing;
    std::string bytes;
    std::string reason;  // for the user when Failed
    FileVersion version; // when Read
};

// Larger files are refused (Failed) rather than read.
inline constexpr long long kMaxConfigFileBytes = 1LL << 30;

// Missing means no file under the path (nor a folder that would hold it). Reads until a read
// returns nothing, whatever size a cache of the file system reported, and compares what it got
// with the size the file has once it is read: a file whose size changed meanwhile is read again
// (a few times), and otherwise Failed, as is one that grows past kMaxConfigFileBytes while it
// is read. What was not read whole is never Read.
ReadFileResult ReadWholeFile(const std::string& path);
// The same through a file already open for reading, from its start; `path` names it in
// messages. `limit` is kMaxConfigFileBytes but in tests.
ReadFileResult ReadOpenFile(int fd, const std::string& path, long long limit = kMaxConfigFileBytes);
// Whether the folder held as `fd` is on a file system that other machines may share (FUSE,
// NFS, SMB, 9p), where a read's size may come from a cache and inode numbers and times say
// less.
bool IsSharedFileSystem(int fd);

// Puts `bytes` under `path` at once: written to a file without a name in the same folder (a
// named temporary file ".NAME.pyrelok32-XXXXXX~" where the file system has none), flushed to
// disk, named and renamed over the old name, then the folder flushed. The temporary file is
// the user's 0600 file until just before the rename, whatever mode the saved file gets, since a
// leftover holds the password. Temporaries of this file that earlier saves left behind are
// removed first (see RemoveSaveLeftovers). On failure the old file (or its absence) stays as it
// was and no temporary file is left. A file that is not writable for us, or whose owner may
// not write it, is not replaced, as a write in place would not be.
//
// "The user's own" is whatever owner this file system gives a file the user has just created
// in that folder (the save's temporary file shows it): on sshfs, FAT or NTFS that need not be
// the user's uid.
//
// When `path` is a symbolic link the file it points to is replaced and the link stays. Since
// others may write in the folder, nothing they planted is trusted: links are followed only as
// OpenSaveFolder's rules allow, and every step works in the folder that walk held open, so
// that a folder swapped during the save cannot send any of it elsewhere. An existing file of the
// user's (or any file when root saves) keeps its owner, group and mode, except that a file holding
// a password loses every permission for others, and a file with more than one name (a hard link
// someone may have planted) becomes the user's 0600 file; another account's file becomes the user's
// with mode 0600, as a new file does. When the name does not hold the file written once it is
// renamed (someone, or a save beside this one, put another there), the save fails. Where the file
// system keeps a file that holds a password readable by everyone whatever mode it is given (FAT,
// exFAT, NTFS without permissions), the save succeeds with PasswordExposureWarning's text as its
// warning.
//
// Takes no lock and keeps no state between calls, so that a caller may hold a lock of its own
// around reading the file and replacing it.
WriteResult ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                  bool holdsPassword, FileCalls& calls = SystemFileCalls());
// The same with the new contents given as pieces that follow one another (ProfileFile::pieces),
// so that a large file is never held twice.
WriteResult ReplaceFileAtomically(const std::string& path, std::span<const std::string_view> pieces,
                                  bool holdsPassword, FileCalls& calls = SystemFileCalls());
// The same in a folder already held, for a caller that read the file there: with `since`, just
// before the rename the file under the name must still be that version (or still be missing,
// and then the new file is only created, never put over one that someone made meanwhile);
// otherwise nothing is saved and the result is not ok with changedSinceRead set, so that the
// caller can read the file again.
WriteResult ReplaceFileAtomically(const SaveFolder& folder,
                                  std::span<const std::string_view> pieces, bool holdsPassword,
                                  const FileVersion* since, FileCalls& calls = SystemFileCalls());

// The name a save of `path` replaces: `path` with the links at its name followed as
// ReplaceFileAtomically follows them, or why such a save refuses them.
Result<std::string> SavedFileOf(const std::string& path);

// The name of the lock file that saves on file systems shared between machines make beside
// `file` while they read and replace it (see WriterLock.h): ".NAME.pyrelok32-lock~", NAME
// shortened as it is for the temporary files. No temporary file has this name, so the leftover
// sweep leaves it alone.
std::string SharedLockFileName(const std::string& file);

// Removes the temporary files that saves of `path` (through its links, as a save follows them)
// left when they were killed: only regular files of the user's under this file's temporary
// names, not locked by a running save, and last changed more than kLeftoverAge ago, so that a
// save running on another machine sharing the folder (whose lock does not reach here) or one
// that has just created its temporary file is never disturbed. For a save that changes nothing
// and so does not replace the file.
void RemoveSaveLeftovers(const std::string& path);
// The same in a folder already held.
void RemoveSaveLeftovers(const SaveFolder& folder);

inline constexpr int kLeftoverAgeSeconds = 10 * 60;

// The warning for `path`, a file that holds the ZNO password, when its mode lets every local
// user read it on a file system where a save may not be able to change that (FAT, exFAT, NTFS,
// FUSE); empty otherwise, or when there is no file. For callers that do not save the file.
std::string PasswordExposureWarning(const std::string& path);
