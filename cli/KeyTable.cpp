#include "cli/KeyTable.h"

#include "config/ProfileFile.h"
#include "config/ServerConfigFile.h"

#include <algorithm>
#include <map>

namespace {

KeyInfo text(const char* name, std::string ServerConfig::*field) {
    return {name, KeyKind::Text, field, nullptr, std::nullopt, nullptr};
}
KeyInfo choice(const char* name, std::int32_t ServerConfig::*field, const char* listName) {
    return {name, KeyKind::Choice, nullptr, field, std::nullopt, listName};
}
KeyInfo integer(const char* name, std::int32_t ServerConfig::*field,
                std::optional<IntLimits> limits = std::nullopt) {
    return {name, KeyKind::Integer, nullptr, field, limits, nullptr};
}
KeyInfo flag(const char* name, std::int32_t ServerConfig::*field) {
    return {name, KeyKind::Flag, nullptr, field, std::nullopt, nullptr};
}

const KeyTable kKeys{
    text("GameName", &ServerConfig::m_strGameName),
    choice("MissionName", &ServerConfig::m_nMission, "mission"),
    choice("ScriptName", &ServerConfig::m_nGameType, "game type"),
    choice("ConnectionName", &ServerConfig::m_nConnectionType, "connection type"),
    integer("PPS", &ServerConfig::m_nPacketsPerSecond, kPacketsPerSecondLimits),
    integer("TimeLimit", &ServerConfig::m_nTimeLimit),
    integer("KillGoal", &ServerConfig::m_nKillGoal),
    integer("RespawnTime", &ServerConfig::m_nRespawnTime, kRespawnTimeLimits),
    integer("MaxPlayers", &ServerConfig::m_nMaxPlayers, kMaxPlayersLimits),
    integer("HostPort", &ServerConfig::m_lHostPort),
    text("ZNOUsername", &ServerConfig::m_strZNOUsername),
    text("ZNOPassword", &ServerConfig::m_strZNOPassword),
    flag("SendRotVel", &ServerConfig::m_bUseRotVel),
    flag("BrightPlayers", &ServerConfig::m_bBrightShips),
    flag("UseSmoothing", &ServerConfig::m_bUseSmoothing),
    flag("UseAutolag", &ServerConfig::m_bUseAutolag),
    flag("NoMultiBmp", &ServerConfig::m_bTransmitShipLogos),
    flag("AccurateCollisions", &ServerConfig::m_bAccurateCollisions),
    flag("Peer2Peer", &ServerConfig::m_bPeer2Peer),
};

} // namespace

const KeyTable& ServerConfigKeys() {
    return kKeys;
}

const KeyInfo* FindKey(std::string_view name) {
    for (const KeyInfo& key : kKeys) {
        if (EqualsIgnoringAsciiCase(name, key.name))
            return &key;
    }
    return nullptr;
}

std::size_t KeyIndex(const KeyInfo& key) {
    return static_cast<std::size_t>(&key - kKeys.data());
}

std::array<std::string, kKeyCount> WrittenValues(const ServerConfig& config) {
    // The writer itself decides the spellings (choice names, flags as "1" / "0"), so they are
    // taken from what it writes into an empty file rather than spelled a second time here.
    ProfileFile scratch;
    // Only text with a line break is refused; callers pass none (set refuses it first, and
    // text read from a file cannot hold one).
    StoreServerConfig(config, scratch);
    std::array<std::string, kKeyCount> values;
    for (std::size_t i = 0; i < kKeyCount; ++i)
        values[i] = scratch.findString(kServerConfigSection, kKeys[i].name).value_or("");
    return values;
}

const std::array<std::string, 2>& ChoiceNames(const KeyInfo& key) {
    static const auto names = [] {
        std::map<const KeyInfo*, std::array<std::string, 2>> byKey;
        for (const std::int32_t index : {0, 1}) {
            ServerConfig config;
            for (const KeyInfo& k : kKeys)
                if (k.kind == KeyKind::Choice)
                    config.*k.number = index;
            const auto values = WrittenValues(config);
            for (const KeyInfo& k : kKeys)
                if (k.kind == KeyKind::Choice)
                    byKey[&k][static_cast<std::size_t>(index)] = values[KeyIndex(k)];
        }
        return byKey;
    }();
    return names.at(&key);
}

std::vector<std::optional<std::string>> FileTexts(const ProfileFile& file) {
    std::array<std::string_view, kKeyCount> names;
    for (std::size_t i = 0; i < kKeyCount; ++i)
        names[i] = kKeys[i].name;
    return file.findStrings(kServerConfigSection, names);
}

std::vector<std::size_t> KeysInFileOrder(ProfileFile file) {
    // The reader gives values, not places. Marking the value of each key it finds and finding
    // the marks in the bytes orders the keys exactly as the reader finds them (first section of
    // the name, first line of each key), without a second parser.
    const std::string mark = "\x01pyrelok32-key-";
    const std::vector<std::optional<std::string>> found = FileTexts(file);
    std::vector<std::string> marks;
    std::vector<ProfileFile::KeyValue> pairs;
    marks.reserve(kKeyCount); // the pairs point into it
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (found[i]) {
            marks.push_back(mark + static_cast<char>('A' + i));
            pairs.push_back({kKeys[i].name, marks.back()});
        }
    }
    file.setStrings(kServerConfigSection, pairs);
    const std::size_t marked = pairs.size();
    std::vector<std::size_t> order;
    if (marked > 0) {
        const std::string bytes = file.bytes();
        for (auto at = bytes.find(mark); at != std::string::npos;
             at = bytes.find(mark, at + mark.size())) {
            const auto index = at + mark.size() < bytes.size()
                                   ? static_cast<std::size_t>(bytes[at + mark.size()] - 'A')
                                   : kKeyCount;
            if (index >= kKeyCount || std::find(order.begin(), order.end(), index) != order.end())
                break;
            order.push_back(index);
        }
        // A file that held such a mark already is shown in the writer's order.
        if (order.size() != marked)
            order.clear();
    }
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (std::find(order.begin(), order.end(), i) == order.end())
            order.push_back(i);
    }
    return order;
}
