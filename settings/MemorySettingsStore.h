/*
 * Implements the settings interface on a plain map instead of a file or registry. The string,
 * integer and binary calls share that one map, so an entry has a single kind at a time and the
 * last write decides it. Nothing outlives the object.
 */
#pragma once
// A settings store held in memory, for tests of the store's callers.

#include "settings/SettingsStore.h"

#include <map>
#include <variant>

class MemorySettingsStore final : public SettingsStore {
public:
    using Value = std::variant<std::string, std::int32_t, std::vector<std::uint8_t>>;
    // Section name, then entry name, both matched exactly, including case. It is public, so
    // callers can fill or inspect it without going through the profile calls, and such direct
    // changes ignore the writable flag.
    std::map<std::string, std::map<std::string, Value>> sections;
    bool writable = true; // false: every write fails, as on a store without access rights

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
};
