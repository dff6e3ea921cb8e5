#pragma once
// The real settings store: QSettings in native format, organisation "Varnock Network",
// application "Pyrelok32" (HKCU\Software\Varnock Network\Pyrelok32 on Windows, the XDG config
// file on Linux).

#include "settings/SettingsStore.h"

#include <memory>

class QSettings;

class QtSettingsStore final : public SettingsStore {
public:
    // The store is named by its root (the organisation) and the profile (the application).
    QtSettingsStore(const std::string& root = kSettingsRoot,
                    const std::string& profile = kProfileName);
    ~QtSettingsStore() override;

    // The store's file, to name it to the user.
    std::string fileName() const;

    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::optional<std::string>& def = std::nullopt) override;
    bool WriteProfileString(const std::string& section, const std::optional<std::string>& entry,
                            const std::optional<std::string>& value) override;
    std::uint32_t GetProfileInt(const std::string& section, const std::string& entry,
                                std::uint32_t def) override;
    bool WriteProfileInt(const std::string& section, const std::string& entry,
                         std::int32_t value) override;
    bool WriteProfileBinary(const std::string& section, const std::string& entry,
                            const std::vector<std::uint8_t>& bytes) override;
    std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                              const std::string& entry) override;

private:
    std::unique_ptr<QSettings> m_settings;
};

// The command-line unregister: deletes the profile's store, then the root when nothing else is
// left in it.
void UnregisterSettingsStore(const std::string& root = kSettingsRoot,
                             const std::string& profile = kProfileName);
