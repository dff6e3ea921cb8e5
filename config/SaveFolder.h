#pragma once
// The folder a save writes in, held open from the walk that checked the path to it, and the
// rules for the symbolic links on the way. Uses Linux and POSIX calls.
//
// Each name on the path is opened in the folder opened before it (openat with O_PATH and
// O_NOFOLLOW), so that what is checked is what is used: a folder that someone swaps for a link
// once the walk has passed it cannot send the save anywhere else, since the lock, the read,
// the temporary file and the rename all go through the descriptor of the folder that was
// checked.

#include "config/WriteResult.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

class SaveFolder {
public:
    SaveFolder() = default;
    SaveFolder(std::string file, std::string folder, int fd, int error);
    SaveFolder(SaveFolder&& other) noexcept;
    SaveFolder& operator=(SaveFolder&& other) noexcept;
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;
    ~SaveFolder();

    // The file a save replaces, as the user is shown it: the path with the links at its name
    // followed; and its folder.
    const std::string& file() const { return m_file; }
    const std::string& folder() const { return m_folder; }
    // The last part of file(); empty when the path names a folder ("dir/").
    const std::string& name() const { return m_name; }
    // The folder, held (an O_PATH descriptor); -1 when it could not be reached, with the errno
    // of the name that could not be opened (ENOENT: it does not exist, ENOTDIR: one is a file).
    int fd() const { return m_fd; }
    int error() const { return m_error; }

private:
    std::string m_file, m_folder, m_name;
    int m_fd = -1;
    int m_error = 0;
};

// Walks `path` as the kernel would, one name at a time, and refuses a link that someone else
// could have planted: a link at the name (and at each further hop) is followed only when it
// belongs to the user or to root, and a link in the folder part only when it does or when no
// other account may write the folder it stands in (a folder of another account, or one whose
// group or others may write it, counts as writable by others). What does not exist is left
// for the save to report (SaveFolder::error).
std::variant<SaveFolder, WriteResult> OpenSaveFolder(const std::string& path);

// Makes every missing folder on the way to `file` (mode 0700, so that only this account can
// enter what is made) as the walk of OpenSaveFolder reaches it, under the same link rules:
// nothing is made beyond a link those rules refuse. Fails with that refusal, or with "Could
// not create the folder F: REASON.".
WriteResult MakeFoldersOf(const std::string& file);

// Tells whether an owner is the user's, on the file system of one folder: on sshfs without
// idmap a file the user creates is the server's account's, on FAT or NTFS the mount's. Asked
// by creating a file there (one without a name where the file system has them), only when an
// owner other than the user's uid is to be judged.
class UsersOwnerOnFolder {
public:
    explicit UsersOwnerOnFolder(int folderFd, std::optional<uid_t> known = std::nullopt)
        : m_folderFd(folderFd), m_own(known), m_asked(known.has_value()) {}
    bool isOurs(uid_t uid);
    // Root may replace anything anyway; every other account's link is someone else's.
    bool trustsLinkOf(uid_t uid) { return uid == 0 || isOurs(uid); }

private:
    int m_folderFd;
    std::optional<uid_t> m_own;
    bool m_asked;
};

// Who owns a file, for the user: the account's name where it has one.
std::string OwnerName(uid_t uid);

// The errno of a save's step as the user is told it, naming the folder or the file.
WriteResult SaveFailureFor(int error, const std::string& folder, const std::string& file);
