#include "config/ServerConfigFile.h"

#include "config/ConfigRules.h"
#include "config/FileIo.h"
#include "config/ProfileFile.h"
#include "config/Windows1252.h"
#include "config/WriterLock.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace {

using Kind = ServerConfigKey::Kind;

// The choice names as a server configuration file spells them. The pages' lists
// (kGameTypeChoices and the others in ConfigRules.h) show two of them in other letter cases,
// which is why they are kept apart. The mission writer tests for index 1, the other two for 0.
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

std::array<std::string_view, kKeys.size()> keyNames() {
    std::array<std::string_view, kKeys.size()> names;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        names[i] = kKeys[i].name;
    return names;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the writer writes the same value for `key` of `a` and of `b`.
bool writesSame(const ServerConfigKey& key, const ServerConfig& a, const ServerConfig& b) {
    if (key.kind == Kind::Text)
        return a.*key.text == b.*key.text;
    return WrittenValue(key, a) == WrittenValue(key, b);
}

// What a key of the editor's record held before a save gave it the file's value.
struct Replaced {
    std::size_t index;
    std::string text;
    std::int32_t number = 0;
};

using KeyMask = std::array<bool, kServerConfigKeyCount>;

// The keys in which `config` writes another value than `since`: the editor's changes.
KeyMask keysChangedFrom(const ServerConfig& config, const ServerConfig& since) {
    KeyMask changed{};
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        changed[i] = !writesSame(kKeys[i], config, since);
    return changed;
}

// Gives the keys that are not the editor's (not in `editors`), and that `file` holds with
// another value, the values the file holds: someone else has put them there. Returns what they
// held before.
std::vector<Replaced> keepOthersChanges(ServerConfig& config, const ProfileFile& file,
                                        const KeyMask& editors) {
    const std::vector<std::optional<std::string_view>> raw = FindServerConfigRawTexts(file);
    std::vector<Replaced> replaced;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const ServerConfigKey& key = kKeys[i];
        if (!raw[i] || editors[i])
            continue;
        ServerConfig now;
        ReadServerConfigKey(key, raw[i], file.hasUtf8Bom(), now);
        if (writesSame(key, now, config))
            continue;
        if (key.kind == Kind::Text) {
            replaced.push_back({i, std::move(config.*key.text)});
            config.*key.text = std::move(now.*key.text);
        } else {
            replaced.push_back({i, {}, config.*key.number});
            config.*key.number = now.*key.number;
        }
    }
    return replaced;
}

void putBack(std::vector<Replaced>& replaced, ServerConfig& config) {
    for (Replaced& r : replaced) {
        if (kKeys[r.index].kind == Kind::Text)
            config.*kKeys[r.index].text = std::move(r.text);
        else
            config.*kKeys[r.index].number = r.number;
    }
}

} // namespace

const char* UnstorableValueReason(std::string_view value) {
    if (value.find('\0') != std::string_view::npos)
        return "a null character cannot be stored in the file";
    if (!IsWritableValue(value))
        return "a line break cannot be stored in the file";
    return nullptr;
}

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
    const std::vector<std::optional<std::size_t>> at =
        file.findStringPositions(kServerConfigSection, keyNames());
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

std::vector<std::optional<std::string>> FindServerConfigTexts(const ProfileFile& file) {
    return file.findStrings(kServerConfigSection, keyNames());
}

std::vector<std::optional<std::string_view>> FindServerConfigRawTexts(const ProfileFile& file) {
    return file.findRawStrings(kServerConfigSection, keyNames());
}

void ReadServerConfigKey(const ServerConfigKey& key, std::optional<std::string_view> raw, bool utf8,
                         ServerConfig& config) {
    // ASCII reads the same in either code page; other text is converted first, and never more
    // of it than is read. The text read's buffer holds 256 bytes, the terminating NUL included:
    // every value but an integer is cut to kTextReadLength bytes, which come from at most four
    // bytes of UTF-8 each.
    std::string converted;
    if (raw && key.kind != Kind::Integer) {
        const std::string_view cut = raw->substr(0, kTextReadLength);
        if (utf8 && !isAscii(cut)) {
            converted = Windows1252FromUtf8(raw->substr(0, 4 * kTextReadLength));
            converted.resize(std::min(converted.size(), kTextReadLength));
            raw = converted;
        } else {
            raw = cut;
        }
    } else if (raw && utf8) {
        // An integer is read up to the first character that is not part of it, and every
        // character beyond ASCII is none, whatever its byte in Windows-1252.
        const auto beyond = std::find_if(
            raw->begin(), raw->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (beyond == raw->begin() && beyond != raw->end())
            raw = "?"; // not empty, and no integer
        else
            raw = raw->substr(0, static_cast<std::size_t>(beyond - raw->begin()));
    }
    switch (key.kind) {
    case Kind::Text:
        config.*key.text =
            raw ? std::string(*raw) : StringOrFallback(std::nullopt, key.textDefault);
        break;
    case Kind::Choice:
        config.*key.number =
            EqualsIgnoringAsciiCase(raw.value_or("$"), key.choice->names[0]) ? 0 : 1;
        break;
    case Kind::Integer:
        config.*key.number = IntOrFallback(raw, key.intDefault);
        break;
    case Kind::Decimal:
    case Kind::Flag:
        config.*key.number = DecimalPrefixValue(raw.value_or("0"));
        break;
    }
}

ServerConfig ReadServerConfig(const ProfileFile& file) {
    const std::vector<std::optional<std::string_view>> raw = FindServerConfigRawTexts(file);
    ServerConfig config;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        ReadServerConfigKey(kKeys[i], raw[i], file.hasUtf8Bom(), config);
    return config;
}

WriteResult StoreServerConfig(const ServerConfig& config, ProfileFile& file) {
    // A text is passed as it is, not copied: it may be most of the file.
    std::array<std::string, kKeys.size()> written;
    std::array<ProfileFile::KeyValue, kKeys.size()> pairs;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        std::string_view value;
        if (kKeys[i].kind == Kind::Text) {
            value = config.*kKeys[i].text;
        } else {
            written[i] = WrittenValue(kKeys[i], config);
            value = written[i];
        }
        if (const char* why = UnstorableValueReason(value))
            return WriteResult::Failure(std::string(kKeys[i].name) + ": " + why + ".");
        pairs[i] = {kKeys[i].name, value};
    }
    // Every name and value was checked above, so no write is refused here.
    file.setStrings(kServerConfigSection, pairs);
    return WriteResult::Success();
}

namespace {

bool holdsPassword(const ProfileFile& file) {
    const std::string_view passwordKey = kPasswordKey;
    const std::optional<std::string_view> password =
        file.findRawStrings(kServerConfigSection, std::span(&passwordKey, 1)).front();
    return password && !password->empty();
}

WriteResult saveEdits(const SaveFolder& folder, const ProfileFile& file, const FileVersion* since,
                      FileCalls& calls) {
    if (file.changed())
        return ReplaceFileAtomically(folder, file.pieces(), holdsPassword(file), since, calls);
    // The file already holds these values: it is left alone, timestamps included.
    RemoveSaveLeftovers(folder);
    WriteResult result = WriteResult::Success();
    if (holdsPassword(file))
        result.warning = PasswordExposureWarning(folder.file());
    return result;
}

// One attempt of EditServerConfigFile: the lock, the read, the edit and the save.
WriteResult editOnce(const std::string& path, const ServerConfigEdit& edit, FileCalls& calls,
                     ProfileFile* saved = nullptr) {
    if (path.empty())
        return WriteResult::Failure("No file name was given.");
    const WriterLock lock = WriterLock::Take(path);
    if (!lock.ok()) {
        WriteResult busy = WriteResult::Failure(lock.reason());
        busy.busy = lock.state() == WriterLock::State::Busy;
        return busy;
    }
    ReadFileResult read = lock.read();
    // A file that is there but could not be read whole would lose what was not read.
    if (read.status == ReadFileResult::Status::Failed) {
        WriteResult unreadable = WriteResult::Failure(read.reason);
        unreadable.unreadable = true;
        return unreadable;
    }
    const bool exists = read.status == ReadFileResult::Status::Read;
    const FileVersion since = read.version;
    ProfileFile file;
    if (exists)
        file = ProfileFile::fromBytes(std::move(read.bytes));
    if (WriteResult edited = edit(file, exists); !edited.ok)
        return edited;
    WriteResult result = saveEdits(lock.folder(), file, &since, calls);
    if (result.ok && saved)
        *saved = std::move(file);
    return result;
}

} // namespace

WriteResult EditServerConfigFile(const std::string& path, const ServerConfigEdit& edit,
                                 FileCalls& calls, ProfileFile* saved) {
    WriteResult result;
    for (int attempt = 0; attempt < kEditAttempts; ++attempt) {
        result = editOnce(path, edit, calls, saved);
        if (!result.changedSinceRead)
            break;
    }
    return result;
}

WriteResult EditServerConfigFile(const std::string& path, const ServerConfigEdit& edit,
                                 ProfileFile* saved) {
    return EditServerConfigFile(path, edit, SystemFileCalls(), saved);
}

WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path,
                                  FileCalls& calls) {
    return EditServerConfigFile(
        path, [&](ProfileFile& file, bool) { return StoreServerConfig(config, file); }, calls);
}

WriteResult MergeServerConfigFile(ServerConfig& config, const std::string& path,
                                  const ServerConfig& since, FileCalls& calls) {
    std::vector<Replaced> replaced;
    // Once: a change by someone else after the read is the editor's to tell of.
    WriteResult saved = editOnce(
        path,
        [&](ProfileFile& file, bool) {
            replaced = keepOthersChanges(config, file, keysChangedFrom(config, since));
            return StoreServerConfig(config, file);
        },
        calls);
    // A save that fails leaves the editor's record as it was.
    if (!saved.ok)
        putBack(replaced, config);
    return saved;
}

WriteResult SaveServerConfigEdits(const std::string& path, const ProfileFile& file,
                                  FileCalls& calls) {
    if (path.empty())
        return WriteResult::Failure("No file name was given.");
    auto opened = OpenSaveFolder(path);
    if (auto* refused = std::get_if<WriteResult>(&opened))
        return std::move(*refused);
    return saveEdits(std::get<SaveFolder>(opened), file, nullptr, calls);
}

WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path) {
    return WriteServerConfigFile(config, path, SystemFileCalls());
}

WriteResult MergeServerConfigFile(ServerConfig& config, const std::string& path,
                                  const ServerConfig& since) {
    return MergeServerConfigFile(config, path, since, SystemFileCalls());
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

namespace {

// FNV-1a over the file's bytes, leaving out the line of each of the nineteen keys (from where the
// reader finds it, line end included): what stays is the file's own text around the values,
// whichever of the keys it has.
std::uint64_t layoutOf(const ProfileFile& file) {
    std::vector<std::size_t> skipped;
    for (const std::optional<std::size_t>& at :
         file.findStringPositions(kServerConfigSection, keyNames()))
        if (at)
            skipped.push_back(*at);
    std::sort(skipped.begin(), skipped.end());
    std::uint64_t hash = 14695981039346656037ull;
    std::size_t offset = 0;
    auto next = skipped.begin();
    enum class Skip { None, Line, LfAfterCr } skip = Skip::None;
    for (const std::string_view piece : file.pieces()) {
        for (const char c : piece) {
            if (next != skipped.end() && offset == *next) {
                skip = Skip::Line;
                ++next;
            }
            ++offset;
            if (skip == Skip::Line) {
                if (c == '\r')
                    skip = Skip::LfAfterCr;
                else if (c == '\n')
                    skip = Skip::None;
                continue;
            }
            if (skip == Skip::LfAfterCr) {
                skip = Skip::None;
                if (c == '\n')
                    continue;
            }
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
    }
    return hash;
}

ServerConfigSnapshot snapshotOf(const ProfileFile& file, bool present) {
    return {present, ReadServerConfig(file), layoutOf(file)};
}

} // namespace

std::array<bool, kServerConfigKeyCount> ServerConfigKeysDiffering(const ServerConfig& a,
                                                                  const ServerConfig& b) {
    return keysChangedFrom(a, b);
}

ServerConfigSnapshot ReadServerConfigSnapshot(const std::string& path) {
    ReadFileResult read = ReadWholeFile(path);
    if (read.status != ReadFileResult::Status::Read)
        return snapshotOf(ProfileFile(), false);
    return snapshotOf(ProfileFile::fromBytes(std::move(read.bytes)), true);
}

ServerConfigChanges ServerConfigChangesSince(const std::string& path,
                                             const ServerConfigSnapshot& since) {
    ServerConfigChanges changes;
    ReadFileResult read = ReadWholeFile(path);
    if (read.status == ReadFileResult::Status::Failed) {
        changes.file = ServerConfigChanges::File::Unreadable;
        return changes;
    }
    const bool present = read.status == ReadFileResult::Status::Read;
    changes.now = snapshotOf(ProfileFile::fromBytes(std::move(read.bytes)), present);
    if (since.present && !present)
        changes.file = ServerConfigChanges::File::Deleted;
    else if (present != since.present || changes.now.layout != since.layout)
        changes.file = ServerConfigChanges::File::Replaced;
    changes.changed = keysChangedFrom(changes.now.record, since.record);
    return changes;
}

ServerConfigKeysWrite WriteServerConfigKeys(ServerConfig& config, const KeyMask& keys,
                                            const std::string& path,
                                            const ServerConfigSnapshot& expected,
                                            FileCalls& calls) {
    ServerConfigKeysWrite outcome;
    std::vector<Replaced> replaced;
    outcome.result = editOnce(
        path,
        [&](ProfileFile& file, bool present) {
            const ServerConfig found = ReadServerConfig(file);
            const KeyMask changed = keysChangedFrom(found, expected.record);
            bool same = present == expected.present && layoutOf(file) == expected.layout;
            for (std::size_t i = 0; i < kKeys.size(); ++i)
                same = same && !(keys[i] && changed[i]);
            if (!same) {
                WriteResult meanwhile = WriteResult::Failure("changed since it was read");
                meanwhile.changedSinceRead = true;
                return meanwhile;
            }
            replaced = keepOthersChanges(config, file, keys);
            WriteResult stored = StoreServerConfig(config, file);
            if (stored.ok)
                outcome.written = snapshotOf(file, true);
            return stored;
        },
        calls);
    if (outcome.result.ok)
        return outcome;
    // A failed save leaves the editor's record as it was; a file changed before the rename is
    // looked at again by the caller, as one changed before the lock was taken.
    putBack(replaced, config);
    outcome.written = {};
    if (outcome.result.changedSinceRead) {
        outcome.changedMeanwhile = true;
        outcome.result = WriteResult::Success();
    }
    return outcome;
}

ServerConfigKeysWrite WriteServerConfigKeys(ServerConfig& config, const KeyMask& keys,
                                            const std::string& path,
                                            const ServerConfigSnapshot& expected) {
    return WriteServerConfigKeys(config, keys, path, expected, SystemFileCalls());
}
