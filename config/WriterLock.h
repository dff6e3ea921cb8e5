#pragma once
// One writer at a time for a server configuration file. Every save of the file (the desktop
// tool's Save and Save As, pyrelok32-cli set) takes this lock before it reads the file and keeps
// it until the file is replaced, so that no save works from what another has just replaced and
// no update is lost.
//
// The lock is an exclusive flock on a lock file beside the file (WriterLockFileOf), not on the
// file, which each save replaces, and not on its folder, which an account that may write in it
// need not be able to open (a folder of mode 0730, say). The file the links at the name lead to
// is the one locked, as it is the one a save replaces (SavedFileOf). The lock file exists only
// while a save runs: the save that holds the lock removes it before letting go, and one that
// gets the lock of a lock file that was removed meanwhile starts again on the new one. A save
// that was killed leaves it behind empty, and the next save removes it.
//
// Writers that take no lock (an editor, a save on another machine sharing the folder, where a
// flock does not reach) are caught only by the check after the rename (ReplaceFileAtomically).
// The lock belongs to the open lock file, not to the process: one that holds it and takes it
// again waits for itself, so a caller that holds it saves with SaveServerConfigEdits.

#include <chrono>
#include <string>

// How long a save waits for the lock before it says the file is busy.
inline constexpr std::chrono::milliseconds kWriterLockPatience{5000};

class WriterLock {
public:
    enum class State {
        Held,
        // No lock can be made because the folder does not exist or this account may not create
        // a file in it; the save could not replace the file there either, and says why itself.
        Unneeded,
        Busy,    // another save held it for all of the patience
        Refused, // a link the save would refuse, or a lock file that is not one of ours
    };

    // Takes the lock of the file a save of `path` replaces, waiting up to `patience` for a save
    // that holds it.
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
    // Busy or Refused: for the user, naming the file; "Nothing was saved." at the end.
    const std::string& reason() const { return m_reason; }

    // Removes the lock file and lets go of the lock; the destructor does the same.
    void release();

private:
    State m_state = State::Unneeded;
    std::string m_reason;
    std::string m_lockFile;
    int m_fd = -1;
};
