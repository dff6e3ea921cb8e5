#pragma once
// The password's copy in the settings store is protected for the current user: only the same
// user account can recover it, and no clear text reaches the store.

#include "settings/SettingsStore.h"

#include <optional>
#include <string>
#include <vector>

class PasswordProtector {
public:
    virtual ~PasswordProtector() = default;
    virtual std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) = 0;
    virtual std::optional<std::string>
    Unprotect(const std::vector<std::uint8_t>& protectedBytes) = 0;
};

// libsodium secret box under a per-user key file (created on first use, 0600 in a 0700
// directory under the user's XDG data directory).
class SodiumPasswordProtector final : public PasswordProtector {
public:
    // `keyDirectory` empty: $XDG_DATA_HOME (or ~/.local/share) + "/Varnock Network/Pyrelok32".
    explicit SodiumPasswordProtector(std::string keyDirectory = {});
    std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) override;
    std::optional<std::string> Unprotect(const std::vector<std::uint8_t>& protectedBytes) override;

private:
    std::string m_keyDirectory;
};

// Keeps the ZNO credentials (UTF-8) as Save As keeps them: the user name as text, then the
// password protected for this user. False when either could not be stored.
bool StoreZnoCredentials(SettingsStore& store, PasswordProtector& protector,
                         const std::string& userName, const std::string& password);

// Protects `password` and stores the result under section/entry; false on any failure (nothing
// is stored in clear, ever).
bool WriteProtectedProfileString(SettingsStore& store, PasswordProtector& protector,
                                 const std::string& section, const std::string& entry,
                                 const std::string& password);
