#pragma once
// The tool's per-user settings store: sections of named entries under the root
// "Varnock Network" / "Pyrelok32". Text passes as UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The store's names, for every reader and writer of it: the root and profile that name the store,
// its sections and their entries.
inline constexpr const char* kSettingsRoot = "Varnock Network";
inline constexpr const char* kProfileName = "Pyrelok32";
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kLastPathEntry = "Last Path";      // the folder of the last Save As
inline constexpr const char* kZnoUserNameEntry = "ZNOUserName"; // as text
inline constexpr const char* kZnoPasswordEntry =
    "ZNOPassword";                                // protected, see ProtectedPassword.h
inline constexpr const char* kExecEntry = "Exec"; // the game's directory
inline constexpr const char* kPreviewPagesEntry = "PreviewPages";
inline constexpr const char* kRecentFileSection = "Recent File List"; // "File1", "File2", ...

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The stored string when the section and entry exist and hold a string; otherwise `def`
    // (a null default gives the empty string).
    virtual std::string GetProfileString(const std::string& section, const std::string& entry,
                                         const std::optional<std::string>& def = std::nullopt) = 0;
    // Creates what is needed and stores the string. A null entry deletes the whole section, a
    // null value deletes the entry. False when the store could not be written.
    virtual bool WriteProfileString(const std::string& section,
                                    const std::optional<std::string>& entry,
                                    const std::optional<std::string>& value) = 0;
    // The stored number when present and a number, else `def`.
    virtual std::uint32_t GetProfileInt(const std::string& section, const std::string& entry,
                                        std::uint32_t def) = 0;
    virtual bool WriteProfileInt(const std::string& section, const std::string& entry,
                                 std::int32_t value) = 0;
    // Raw bytes (the protected password).
    virtual bool WriteProfileBinary(const std::string& section, const std::string& entry,
                                    const std::vector<std::uint8_t>& bytes) = 0;
    virtual std::optional<std::vector<std::uint8_t>> GetProfileBinary(const std::string& section,
                                                                      const std::string& entry) = 0;
};
