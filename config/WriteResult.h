#pragma once

#include <string>

struct WriteResult {
    bool ok = true;
    std::string
        reason; // for the user when !ok: what failed, naming the key when a value is refused

    static WriteResult Success() { return {}; }
};
