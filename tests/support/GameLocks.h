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
        const Result<GameLockName> name = GameLockNameOf(entry->path().string());
        if (!name.ok)
            continue;
        for (const std::string& folder : GameLockDirectories(ThisUsersGameLockPlace()))
            RemoveGameLockIfFree(folder + "/" + name.value.lockFileName);
    }
}

// A holder as a double reports it: its pid and the path it runs with.
inline GameLockHolder HolderOf(pid_t pid, const std::string& configPath) {
    GameLockHolder holder;
    holder.pid = pid;
    holder.configPath = configPath;
    return holder;
}
