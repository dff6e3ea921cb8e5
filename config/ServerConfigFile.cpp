#include "config/ServerConfigFile.h"

#include "config/ConfigRules.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"

#include <array>
#include <optional>
#include <vector>

namespace {

// How one key is written and read.
enum class Kind {
    Text,    // written unchanged; read as text with its default
    Choice,  // a choice name; read back as 0 or 1 by its entry-0 name
    Integer, // signed decimal; read by the profile's integer read with its default
    Decimal, // signed decimal; read as text (default "0") and converted as a decimal number
    Flag,    // "1" or "0"; read like Decimal
};

struct ChoiceNames {
    const char* entry0; // the name the reader takes for index 0
    const char* other;
    int writesEntry0For; // the writer's test: this index, or -1 for "any index but 1"
};

// The mission writer tests for index 1, the other two for index 0.
constexpr ChoiceNames kMissionNames{"TheCore.v3l", "Polaris.v3l", -1};
constexpr ChoiceNames kScriptNames{"Anarchy", "Capture The Flag", 0};
constexpr ChoiceNames kConnectionNames{"Zenthari Online", "Direct TCP~IP", 0};

struct KeyDef {
    const char* key;
    Kind kind;
    std::string ServerConfig::*text = nullptr;
    std::int32_t ServerConfig::*number = nullptr;
    const char* textDefault = "";
    std::int32_t intDefault = 0;
    const ChoiceNames* choice = nullptr;
};

KeyDef text(const char* key, std::string ServerConfig::*field, const char* fallback) {
    return {key, Kind::Text, field, nullptr, fallback, 0, nullptr};
}
KeyDef choice(const char* key, std::int32_t ServerConfig::*field, const ChoiceNames& names) {
    return {key, Kind::Choice, nullptr, field, "$", 0, &names};
}
KeyDef number(const char* key, Kind kind, std::int32_t ServerConfig::*field,
              std::int32_t fallback = 0) {
    return {key, kind, nullptr, field, "0", fallback, nullptr};
}

// The nineteen keys in the order they are written.
const std::array<KeyDef, 19> kKeys{
    text("GameName", &ServerConfig::m_strGameName, "(untitled)"),
    choice("MissionName", &ServerConfig::m_nMission, kMissionNames),
    choice("ScriptName", &ServerConfig::m_nGameType, kScriptNames),
    choice("ConnectionName", &ServerConfig::m_nConnectionType, kConnectionNames),
    number("PPS", Kind::Integer, &ServerConfig::m_nPacketsPerSecond, 5),
    number("TimeLimit", Kind::Integer, &ServerConfig::m_nTimeLimit, 0),
    number("KillGoal", Kind::Integer, &ServerConfig::m_nKillGoal, 0),
    number("RespawnTime", Kind::Integer, &ServerConfig::m_nRespawnTime, 0),
    number("MaxPlayers", Kind::Integer, &ServerConfig::m_nMaxPlayers, 2),
    number("HostPort", Kind::Decimal, &ServerConfig::m_lHostPort),
    text("ZNOUsername", &ServerConfig::m_strZNOUsername, ""),
    text("ZNOPassword", &ServerConfig::m_strZNOPassword, ""),
    number("SendRotVel", Kind::Flag, &ServerConfig::m_bUseRotVel),
    number("BrightPlayers", Kind::Flag, &ServerConfig::m_bBrightShips),
    number("UseSmoothing", Kind::Flag, &ServerConfig::m_bUseSmoothing),
    number("UseAutolag", Kind::Flag, &ServerConfig::m_bUseAutolag),
    number("NoMultiBmp", Kind::Flag, &ServerConfig::m_bTransmitShipLogos),
    number("AccurateCollisions", Kind::Flag, &ServerConfig::m_bAccurateCollisions),
    number("Peer2Peer", Kind::Flag, &ServerConfig::m_bPeer2Peer),
};

std::string writtenValue(const KeyDef& def, const ServerConfig& config) {
    switch (def.kind) {
    case Kind::Text:
        return config.*def.text;
    case Kind::Choice: {
        const std::int32_t index = config.*def.number;
        const bool entry0 =
            def.choice->writesEntry0For < 0 ? index != 1 : index == def.choice->writesEntry0For;
        return entry0 ? def.choice->entry0 : def.choice->other;
    }
    case Kind::Integer:
    case Kind::Decimal:
        return std::to_string(config.*def.number);
    case Kind::Flag:
        return config.*def.number != 0 ? "1" : "0";
    }
    return {};
}

std::string refusalFor(const char* key, std::string_view value) {
    const bool nul = value.find('\0') != std::string_view::npos;
    return std::string("The value of ") + key +
           (nul ? " contains a null character." : " contains a line break.");
}

} // namespace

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

ServerConfig ReadServerConfig(const ProfileFile& file) {
    std::array<std::string_view, kKeys.size()> names;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        names[i] = kKeys[i].key;
    std::vector<std::optional<std::string>> found = file.findStrings(kServerConfigSection, names);
    ServerConfig config;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const KeyDef& def = kKeys[i];
        std::optional<std::string>& value = found[i];
        switch (def.kind) {
        case Kind::Text:
            config.*def.text = StringOrFallback(std::move(value), def.textDefault);
            break;
        case Kind::Choice:
            config.*def.number =
                EqualsIgnoringAsciiCase(StringOrFallback(std::move(value), "$"), def.choice->entry0)
                    ? 0
                    : 1;
            break;
        case Kind::Integer:
            config.*def.number = IntOrFallback(value, def.intDefault);
            break;
        case Kind::Decimal:
        case Kind::Flag:
            config.*def.number = DecimalPrefixValue(StringOrFallback(std::move(value), "0"));
            break;
        }
    }
    return config;
}

WriteResult StoreServerConfig(const ServerConfig& config, ProfileFile& file) {
    std::array<std::string, kKeys.size()> values;
    std::array<ProfileFile::KeyValue, kKeys.size()> pairs;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        values[i] = writtenValue(kKeys[i], config);
        if (!IsWritableValue(values[i]))
            return {false, refusalFor(kKeys[i].key, values[i])};
        pairs[i] = {kKeys[i].key, values[i]};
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
        return {false, read.reason};
    if (read.status == ReadFileResult::Status::Read)
        file = ProfileFile::fromBytes(std::move(read.bytes));
    if (WriteResult stored = StoreServerConfig(config, file); !stored.ok)
        return stored;
    // Saving the values the file already holds leaves it alone, timestamps included.
    if (read.status == ReadFileResult::Status::Read && !file.changed())
        return WriteResult::Success();
    return ReplaceFileAtomically(path, file.bytes(), calls);
}

WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path) {
    return WriteServerConfigFile(config, path, SystemFileCalls());
}

ServerConfig ReadServerConfigFile(const std::string& path) {
    ReadFileResult read = ReadWholeFile(path);
    // Reading cannot fail: a file that cannot be read gives the read defaults, like a missing one.
    if (read.status != ReadFileResult::Status::Read)
        return ReadServerConfig(ProfileFile());
    return ReadServerConfig(ProfileFile::fromBytes(std::move(read.bytes)));
}
