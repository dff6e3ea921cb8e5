#pragma once

#include "config/Result.h"

#include <string>
#include <utility>

// A write: ok, or the reason for the user (what failed, naming the key when a value is refused);
// when ok, a warning of what the save could not do, or empty.
struct WriteResult : Result<> {
    std::string warning;
    // Not ok because the file under the name is no longer the one the save read: someone who
    // takes no writer lock changed, replaced, removed or created it meanwhile. Nothing was
    // written; reading the file again and saving again is safe.
    bool changedSinceRead = false;
    // Not ok because another writer held the file's writer lock for all of its patience.
    bool busy = false;
    // Not ok because the file is there but could not be read whole, so nothing was written.
    bool unreadable = false;

    static WriteResult Success() { return {}; }
    static WriteResult Failure(std::string reason) {
        WriteResult result;
        result.ok = false;
        result.reason = std::move(reason);
        return result;
    }
};
