#pragma once

#include <string>
#include <utility>

struct WriteResult {
    bool ok = true;
    std::string
        reason; // for the user when !ok: what failed, naming the key when a value is refused
    std::string warning; // for the user when ok: what the save could not do, or empty

    static WriteResult Success() { return {}; }
    static WriteResult Failure(std::string reason) { return {false, std::move(reason), {}}; }
};
