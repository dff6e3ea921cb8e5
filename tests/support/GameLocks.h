#pragma once
// The lock files that starts made for the files of a test's folder. Their folder is the account's
// own, shared with every other test and with the operator's games, so a test removes what it
// caused: each file's lock file, unless a game still holds it.

#include "platform/GameLock.h"

#include <filesystem>
#include <string>
#include <system_error>

inline void RemoveGameLocksOf(const std::string& dir) {
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(dir, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        std::error_code notRegular;
        if (!entry->is_regular_file(notRegular) || entry->is_symlink(notRegular))
            continue;
        const Result<GameLockFile> lock = GameLockFile::Open(entry->path().string());
        if (lock.ok && !lock.value.Holder())
            std::filesystem::remove(lock.value.path(), notRegular);
    }
}
