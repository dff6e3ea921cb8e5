#pragma once
// Small doubles shared by the application's tests.

#include "settings/ProtectedPassword.h"

#include <QString>
#include <ostream>

// Reversible and recognisably not the clear text; the tests here never look at it.
class FlippingProtector final : public PasswordProtector {
public:
    std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) override {
        std::vector<std::uint8_t> bytes(clear.begin(), clear.end());
        for (auto& b : bytes)
            b ^= 0x5a;
        return bytes;
    }
    std::optional<std::string> Unprotect(const std::vector<std::uint8_t>& bytes) override {
        std::string clear(bytes.begin(), bytes.end());
        for (auto& c : clear)
            c = static_cast<char>(c ^ 0x5a);
        return clear;
    }
};

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
