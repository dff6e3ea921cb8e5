#pragma once

#include "config/Result.h"

#include <string>
#include <utility>

// A write: ok, or the reason for the user (what failed, naming the key when a value is refused);
// when ok, a warning of what the save could not do, or empty.
struct WriteResult : Result<> {
    std::string warning;

    static WriteResult Success() { return {}; }
    static WriteResult Failure(std::string reason) {
        WriteResult result;
        result.ok = false;
        result.reason = std::move(reason);
        return result;
    }
};
