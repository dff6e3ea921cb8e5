/*
 * Keeps the settings in a nested map from section to entry to a value that is text, a number or
 * bytes. Reads use find, so asking for a missing name creates nothing, and a value of another kind
 * counts as missing. Writes check the writable flag first and leave the map untouched when it is
 * false.
 */
#include "settings/MemorySettingsStore.h"

std::string MemorySettingsStore::GetProfileString(const std::string& section,
                                                  const std::string& entry,
                                                  const std::optional<std::string>& def) {
    if (auto s = sections.find(section); s != sections.end()) {
        if (auto e = s->second.find(entry); e != s->second.end()) {
            if (const auto* text = std::get_if<std::string>(&e->second))
                return *text;
        }
    }
    return def.value_or(std::string());
}

bool MemorySettingsStore::WriteProfileString(const std::string& section,
                                             const std::optional<std::string>& entry,
                                             const std::optional<std::string>& value) {
    if (!writable)
        return false;
    // The null entry is tested before the value, so a null entry drops the whole section whatever
    // the value is. Dropping a section that does not exist also succeeds.
    if (!entry) {
        sections.erase(section);
        return true;
    }
    if (!value) {
        // Deleting an absent entry succeeds and does not create its section; a section that loses
        // its last entry stays as an empty map.
        if (auto s = sections.find(section); s != sections.end())
            s->second.erase(*entry);
        return true;
    }
    sections[section][*entry] = *value;
    return true;
}

std::uint32_t MemorySettingsStore::GetProfileInt(const std::string& section,
                                                 const std::string& entry, std::uint32_t def) {
    if (auto s = sections.find(section); s != sections.end()) {
        if (auto e = s->second.find(entry); e != s->second.end()) {
            // The number is held signed and returned with the same 32 bits: a stored -1 reads as
            // 4294967295.
            if (const auto* number = std::get_if<std::int32_t>(&e->second))
                return static_cast<std::uint32_t>(*number);
        }
    }
    return def;
}

bool MemorySettingsStore::WriteProfileInt(const std::string& section, const std::string& entry,
                                          std::int32_t value) {
    if (!writable)
        return false;
    sections[section][entry] = value;
    return true;
}

bool MemorySettingsStore::WriteProfileBinary(const std::string& section, const std::string& entry,
                                             const std::vector<std::uint8_t>& bytes) {
    if (!writable)
        return false;
    sections[section][entry] = bytes;
    return true;
}

std::optional<std::vector<std::uint8_t>>
MemorySettingsStore::GetProfileBinary(const std::string& section, const std::string& entry) {
    if (auto s = sections.find(section); s != sections.end()) {
        if (auto e = s->second.find(entry); e != s->second.end()) {
            // Stored bytes of length zero come back as an empty vector, distinct from the nullopt
            // for a missing entry.
            if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&e->second))
                return *bytes;
        }
    }
    return std::nullopt;
}
