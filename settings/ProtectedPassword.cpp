#include "settings/ProtectedPassword.h"

SodiumPasswordProtector::SodiumPasswordProtector(std::string keyDirectory)
    : m_keyDirectory(std::move(keyDirectory)) {}

std::optional<std::vector<std::uint8_t>> SodiumPasswordProtector::Protect(const std::string&) {
    return std::nullopt;
}

std::optional<std::string> SodiumPasswordProtector::Unprotect(const std::vector<std::uint8_t>&) {
    return std::nullopt;
}

bool WriteProtectedProfileString(SettingsStore& store, PasswordProtector& protector,
                                 const std::string& section, const std::string& entry,
                                 const std::string& password) {
    const auto bytes = protector.Protect(password);
    if (!bytes)
        return false;
    return store.WriteProfileBinary(section, entry, *bytes);
}
