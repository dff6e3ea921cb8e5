#include "config/ServerConfigFile.h"

#include "config/ConfigRules.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using Kind = ServerConfigKey::Kind;

// The mission writer tests for index 1, the other two for index 0.
constexpr ServerConfigChoice kMissionNames{{"TheCore.v3l", "Polaris.v3l"}, -1, "mission"};
constexpr ServerConfigChoice kScriptNames{{"Anarchy", "Capture The Flag"}, 0, "game type"};
constexpr ServerConfigChoice kConnectionNames{
    {"Zenthari Online", "Direct TCP~IP"}, 0, "connection type"};

constexpr const char* kPasswordKey = "ZNOPassword";

constexpr ServerConfigKey text(const char* key, std::string ServerConfig::*field,
                               const char* fallback) {
    return {key, Kind::Text, field, nullptr, fallback, 0, nullptr, std::nullopt};
}
constexpr ServerConfigKey choice(const char* key, std::int32_t ServerConfig::*field,
                                 const ServerConfigChoice& names) {
    return {key, Kind::Choice, nullptr, field, "$", 0, &names, std::nullopt};
}
constexpr ServerConfigKey number(const char* key, Kind kind, std::int32_t ServerConfig::*field,
                                 std::int32_t fallback = 0,
                                 std::optional<IntLimits> limits = std::nullopt) {
    return {key, kind, nullptr, field, "0", fallback, nullptr, limits};
}

constexpr std::array<ServerConfigKey, kServerConfigKeyCount> kKeys{
    text("GameName", &ServerConfig::m_strGameName, "(untitled)"),
    choice("MissionName", &ServerConfig::m_nMission, kMissionNames),
    choice("ScriptName", &ServerConfig::m_nGameType, kScriptNames),
    choice("ConnectionName", &ServerConfig::m_nConnectionType, kConnectionNames),
    number("PPS", Kind::Integer, &ServerConfig::m_nPacketsPerSecond, 5, kPacketsPerSecondLimits),
    number("TimeLimit", Kind::Integer, &ServerConfig::m_nTimeLimit, 0),
    number("KillGoal", Kind::Integer, &ServerConfig::m_nKillGoal, 0),
    number("RespawnTime", Kind::Integer, &ServerConfig::m_nRespawnTime, 0, kRespawnTimeLimits),
    number("MaxPlayers", Kind::Integer, &ServerConfig::m_nMaxPlayers, 2, kMaxPlayersLimits),
    number("HostPort", Kind::Decimal, &ServerConfig::m_lHostPort),
    text("ZNOUsername", &ServerConfig::m_strZNOUsername, ""),
    text(kPasswordKey, &ServerConfig::m_strZNOPassword, ""),
    number("SendRotVel", Kind::Flag, &ServerConfig::m_bUseRotVel),
    number("BrightPlayers", Kind::Flag, &ServerConfig::m_bBrightShips),
    number("UseSmoothing", Kind::Flag, &ServerConfig::m_bUseSmoothing),
    number("UseAutolag", Kind::Flag, &ServerConfig::m_bUseAutolag),
    number("NoMultiBmp", Kind::Flag, &ServerConfig::m_bTransmitShipLogos),
    number("AccurateCollisions", Kind::Flag, &ServerConfig::m_bAccurateCollisions),
    number("Peer2Peer", Kind::Flag, &ServerConfig::m_bPeer2Peer),
};

std::string refusalFor(const char* key, std::string_view value) {
    const bool nul = value.find('\0') != std::string_view::npos;
    return std::string("The value of ") + key +
           (nul ? " contains a null character." : " contains a line break.");
}

} // namespace

const std::array<ServerConfigKey, kServerConfigKeyCount>& ServerConfigKeys() {
    return kKeys;
}

const ServerConfigKey* FindServerConfigKey(std::string_view name) {
    for (const ServerConfigKey& key : kKeys) {
        if (EqualsIgnoringAsciiCase(name, key.name))
            return &key;
    }
    return nullptr;
}

std::vector<std::size_t> KeysInFileOrder(const ProfileFile& file) {
    std::array<std::string_view, kKeys.size()> names;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        names[i] = kKeys[i].name;
    const std::vector<std::optional<std::size_t>> at =
        file.findStringPositions(kServerConfigSection, names);
    std::vector<std::size_t> order(kKeys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Each key found has a line of its own; a missing one sorts after them all.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return at[a].value_or(SIZE_MAX) < at[b].value_or(SIZE_MAX);
    });
    return order;
}

std::string WrittenValue(const ServerConfigKey& key, const ServerConfig& config) {
    switch (key.kind) {
    case Kind::Text:
        return config.*key.text;
    case Kind::Choice: {
        const std::int32_t index = config.*key.number;
        const bool entry0 =
            key.choice->writesEntry0For < 0 ? index != 1 : index == key.choice->writesEntry0For;
        return key.choice->names[entry0 ? 0 : 1];
    }
    case Kind::Integer:
    case Kind::Decimal:
        return std::to_string(config.*key.number);
    case Kind::Flag:
        return config.*key.number != 0 ? "1" : "0";
    }
    return {};
}

std::int32_t DecimalPrefixValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    return ReadSaturatedDecimal(text.substr(at)).value;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::vector<std::optional<std::string>> FindServerConfigTexts(const ProfileFile& file) {
    std::array<std::string_view, kKeys.size()> names;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        names[i] = kKeys[i].name;
    return file.findStrings(kServerConfigSection, names);
}

ServerConfig ReadServerConfig(const ProfileFile& file) {
    std::vector<std::optional<std::string>> found = FindServerConfigTexts(file);
    ServerConfig config;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const ServerConfigKey& key = kKeys[i];
        std::optional<std::string>& value = found[i];
        // The text read's buffer holds 256 bytes, the terminating NUL included.
        if (key.kind != Kind::Integer && value && value->size() > kTextReadLength)
            value->resize(kTextReadLength);
        switch (key.kind) {
        case Kind::Text:
            config.*key.text = StringOrFallback(std::move(value), key.textDefault);
            break;
        case Kind::Choice:
            config.*key.number = EqualsIgnoringAsciiCase(StringOrFallback(std::move(value), "$"),
                                                         key.choice->names[0])
                                     ? 0
                                     : 1;
            break;
        case Kind::Integer:
            config.*key.number = IntOrFallback(value, key.intDefault);
            break;
        case Kind::Decimal:
        case Kind::Flag:
            config.*key.number = DecimalPrefixValue(StringOrFallback(std::move(value), "0"));
            break;
        }
    }
    return config;
}

WriteResult StoreServerConfig(const ServerConfig& config, ProfileFile& file) {
    std::array<std::string, kKeys.size()> values;
    std::array<ProfileFile::KeyValue, kKeys.size()> pairs;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        values[i] = WrittenValue(kKeys[i], config);
        if (!IsWritableValue(values[i]))
            return WriteResult::Failure(refusalFor(kKeys[i].name, values[i]));
        pairs[i] = {kKeys[i].name, values[i]};
    }
    // Every name and value was checked above, so no write is refused here.
    file.setStrings(kServerConfigSection, pairs);
    return WriteResult::Success();
}

WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path,
                                  FileCalls& calls) {
    ProfileFile file;
    ReadFileResult read = ReadWholeFile(path);
    // Never replace a file whose contents could not be read: they would be lost.
    if (read.status == ReadFileResult::Status::Failed)
        return WriteResult::Failure(read.reason);
    if (read.status == ReadFileResult::Status::Read)
        file = ProfileFile::fromBytes(std::move(read.bytes));
    if (WriteResult stored = StoreServerConfig(config, file); !stored.ok)
        return stored;
    return SaveServerConfigEdits(path, file, calls);
}

WriteResult SaveServerConfigEdits(const std::string& path, const ProfileFile& file,
                                  FileCalls& calls) {
    const std::optional<std::string> password = file.findString(kServerConfigSection, kPasswordKey);
    const bool holdsPassword = password && !password->empty();
    if (file.changed())
        return ReplaceFileAtomically(path, file.bytes(), holdsPassword, calls);
    // The file already holds these values: it is left alone, timestamps included.
    RemoveSaveLeftovers(path);
    WriteResult result = WriteResult::Success();
    if (holdsPassword)
        result.warning = PasswordExposureWarning(path);
    return result;
}

WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path) {
    return WriteServerConfigFile(config, path, SystemFileCalls());
}

WriteResult SaveServerConfigEdits(const std::string& path, const ProfileFile& file) {
    return SaveServerConfigEdits(path, file, SystemFileCalls());
}

ServerConfig ReadServerConfigFile(const std::string& path) {
    ReadFileResult read = ReadWholeFile(path);
    // Reading cannot fail: a file that cannot be read gives the read defaults, like a missing one.
    if (read.status != ReadFileResult::Status::Read)
        return ReadServerConfig(ProfileFile());
    return ReadServerConfig(ProfileFile::fromBytes(std::move(read.bytes)));
}
