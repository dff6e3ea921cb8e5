#pragma once
// One writer at a time for a server configuration file. Every save of the file (the desktop
// tool's Save and Save As, pyrelok32-cli set) takes this lock before it reads the file and keeps
// it until the file is replaced, so that no save works from what another has just replaced and
// no update is lost.
//
// The lock is on the file itself: an open file description's write lock (F_OFD_SETLK) on one
// byte far beyond any file's end, so that it hides no contents from a reader, even where the
// file system's locks are mandatory. A write lock needs the file open for writing, so only an
// account that may change the file can hold it: nothing that someone who may only read it, or
// who may write in its folder, plants or holds can keep the user's save out for good. The
// file the links at the name lead to is the one locked, as it is the one a save replaces. A
// save replaces the file with a new one, so a save that got the lock checks that the name
// still leads to the file it locked, and otherwise starts again on the new one. A file that
// does not exist yet has nothing to lock: the save that creates it creates it only where no
// file has appeared meanwhile (ReplaceFileAtomically with a version that does not exist).
//
// On a file system that machines share (sshfs, NFS, SMB), where such a lock may reach only this
// machine, a save instead makes a lock file beside the file (SharedLockFileName), exclusively,
// as the server decides, and removes it when it is done; a save on this machine or another
// waits while it stands. The file itself is not held open there: FUSE moves a file that is
// open aside before another takes its name, which would leave a moment without the file. Only a
// regular file of the user's, changed less than kSharedLockStaleSeconds ago, counts: a lock file
// that a killed save left is removed once it is that old, and anything else under the name (another
// account's file in a sticky folder, a link, a folder) is passed by, so that no one can keep the
// user's save out with it.
//
// Writers that take no lock (an editor) are caught by the save's check, just before its rename,
// that the file is still the one it read (FileVersion).
//
// The lock belongs to the open file, not to the process: one that holds it and takes it again
// waits for itself, so a caller that holds it saves with SaveServerConfigEdits.

#include "config/FileIo.h"
#include "config/SaveFolder.h"

#include <chrono>
#include <string>

// How long a save waits for the lock before it says the file is busy.
inline constexpr std::chrono::milliseconds kWriterLockPatience{5000};

// How old a shared lock file must be for a save to take it for one that a killed save left.
inline constexpr int kSharedLockStaleSeconds = 60;

class WriterLock {
public:
    enum class State {
        Held,
        // Nothing to lock: no file yet, a folder that cannot be reached, a file this account
        // may not change, or a file system without locks. The save goes on, and says itself
        // why it cannot replace the file where it cannot.
        Unneeded,
        Busy,    // another writer held it for all of the patience
        Refused, // a link the save would refuse
    };

    // Takes the lock of the file a save of `path` replaces, waiting up to `patience` for a
    // writer that holds it.
    static WriterLock Take(const std::string& path,
                           std::chrono::milliseconds patience = kWriterLockPatience);

    WriterLock() = default; // holds nothing
    WriterLock(WriterLock&& other) noexcept;
    WriterLock& operator=(WriterLock&& other) noexcept;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock();

    State state() const { return m_state; }
    // Held or Unneeded: the save may go on.
    bool ok() const { return m_state == State::Held || m_state == State::Unneeded; }
    // Busy or Refused: for the user, naming the file (and, when Busy, the process and account
    // that hold the lock where they can be known); "Nothing was saved." at the end.
    const std::string& reason() const { return m_reason; }

    // The folder of the file, held since the walk that checked the path (see SaveFolder), in
    // which the save reads and replaces the file.
    const SaveFolder& folder() const { return m_folder; }
    // Reads the file: the locked one when Held, otherwise what stands under the name.
    ReadFileResult read() const;

    // Lets go of the lock; the destructor does the same.
    void release();

private:
    bool openFile();
    bool lockOrWait(std::chrono::steady_clock::time_point deadline);
    bool stillNamed() const;
    bool takeSharedLock(std::chrono::steady_clock::time_point deadline);

    State m_state = State::Unneeded;
    std::string m_reason;
    SaveFolder m_folder;
    int m_fd = -1;
    std::string m_sharedLock; // its name, while this save holds it
};
