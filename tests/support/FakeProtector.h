#pragma once
// A password protector whose output is recognisably not the clear text: the bytes reversed and
// each flipped. Remembers every password it was given; Unprotect undoes Protect.

#include "settings/ProtectedPassword.h"

#include <string>
#include <vector>

class FakeProtector final : public PasswordProtector {
public:
    std::vector<std::string> given;

    static std::vector<std::uint8_t> scramble(const std::string& clear) {
        std::vector<std::uint8_t> bytes(clear.rbegin(), clear.rend());
        for (auto& b : bytes)
            b ^= 0xA5;
        return bytes;
    }
    std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) override {
        given.push_back(clear);
        return scramble(clear);
    }
    std::optional<std::string> Unprotect(const std::vector<std::uint8_t>& bytes) override {
        std::string clear(bytes.rbegin(), bytes.rend());
        for (auto& c : clear)
            c = static_cast<char>(c ^ 0xA5);
        return clear;
    }
};
