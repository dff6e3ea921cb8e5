#pragma once
// The server configuration file: section "server config file", nineteen keys.
//
// A fresh record is written as (CRLF line ends; in an existing file only the nineteen values
// change, see ProfileFile.h):
//   [server config file]
//   GameName=
//   MissionName=TheCore.v3l
//   ScriptName=Anarchy
//   ConnectionName=Zenthari Online
//   PPS=5
//   TimeLimit=0
//   KillGoal=0
//   RespawnTime=60
//   MaxPlayers=8
//   HostPort=0
//   ZNOUsername=
//   ZNOPassword=
//   SendRotVel=0
//   BrightPlayers=1
//   UseSmoothing=0
//   UseAutolag=1
//   NoMultiBmp=0
//   AccurateCollisions=0
//   Peer2Peer=0

#include "config/AsciiCase.h"
#include "config/ConfigRules.h"
#include "config/ServerConfig.h"
#include "config/WriteResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FileCalls;
class ProfileFile;

inline constexpr const char* kServerConfigSection = "server config file";

// The two names a choice key has in the file.
struct ServerConfigChoice {
    // [0] is read back as index 0 (in any case of ASCII letters), every other text as index 1.
    std::array<const char*, 2> names;
    // The writer writes names[0] for this index, or for every index but 1 when it is -1, and
    // names[1] otherwise: the mission's test differs from the other two.
    int writesEntry0For;
    const char* listName; // for messages: "game type"
};

// One of the nineteen keys: how it is written and read, and the field it carries.
struct ServerConfigKey {
    enum class Kind {
        Text,    // written unchanged; read as text with its default
        Choice,  // a choice name; read back as 0 or 1 by its entry-0 name
        Integer, // signed decimal; read by the profile's integer read with its default
        Decimal, // signed decimal; read as text (default "0") and converted as a decimal number
        Flag,    // "1" or "0"; read like Decimal
    };
    const char* name; // as the writer spells it
    Kind kind;
    std::string ServerConfig::*text = nullptr;    // Text
    std::int32_t ServerConfig::*number = nullptr; // the others
    const char* textDefault = "";                 // Text: read when the key is missing
    std::int32_t intDefault = 0;                  // Integer: read when the key is missing
    const ServerConfigChoice* choice = nullptr;   // Choice
    std::optional<IntLimits> limits;              // the page's range, where it has one
};

inline constexpr std::size_t kServerConfigKeyCount = 19;

// The nineteen keys in the order they are written.
const std::array<ServerConfigKey, kServerConfigKeyCount>& ServerConfigKeys();

// The key of that name, compared as the reader compares names (ASCII letters in any case); null
// when there is none.
const ServerConfigKey* FindServerConfigKey(std::string_view name);

// Indices into ServerConfigKeys() in the order the file lists the keys (the line the reader
// takes for each); the keys the file lacks follow in the writer's order.
std::vector<std::size_t> KeysInFileOrder(const ProfileFile& file);

// What the writer puts in the file for `key` of `config`.
std::string WrittenValue(const ServerConfigKey& key, const ServerConfig& config);

// Each key's value as `file` holds it, in ServerConfigKeys() order, null where it has none:
// the texts ReadServerConfig converts.
std::vector<std::optional<std::string>> FindServerConfigTexts(const ProfileFile& file);
// The same values without copying them, as the file's bytes hold them (see
// ProfileFile::findRawStrings).
std::vector<std::optional<std::string_view>> FindServerConfigRawTexts(const ProfileFile& file);
// Sets the field of `key` in `config` as the reader does from `raw`, a value
// FindServerConfigRawTexts found in a file with (`utf8`) or without a byte-order mark, or null
// where the file lacks the key.
void ReadServerConfigKey(const ServerConfigKey& key, std::optional<std::string_view> raw, bool utf8,
                         ServerConfig& config);

// Writes the nineteen keys into the file at `path`, keeping everything else in it. All or
// nothing: the file is replaced at once, or left as it was (see ReplaceFileAtomically). A
// file that already holds these values is not written. The result's warning says when every
// local user can read the ZNO password in it. An edit of the file as EditServerConfigFile
// makes it: under the writer lock (WriterLock.h) from the read to the replacement, and read
// and written again when someone who takes no lock changed it meanwhile; a file another save
// keeps busy past the lock's patience is left as it is, with the reason (busy set).
WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path);

// Changes `file`, read from the file being saved (empty, with `exists` false, where there is
// none); a result that is not ok stops the save, with nothing written.
using ServerConfigEdit = std::function<WriteResult(ProfileFile& file, bool exists)>;

// How often EditServerConfigFile reads and edits again a file that someone who takes no lock
// changed while it was being saved.
inline constexpr int kEditAttempts = 5;

// One save that edits what it reads: takes the writer lock (WriterLock.h), reads the file in the
// folder the lock holds, lets `edit` change it, and saves it as SaveServerConfigEdits does. When
// the file under the name is no longer the one read by the time of the rename (an editor, or a
// save on another machine, took no lock), it reads and edits again, up to kEditAttempts times,
// and then fails with changedSinceRead. A file that is there but could not be read whole is
// never written.
// With `saved`, the file as saved (its loaded bytes and the edits) is moved there after a
// successful save, for the caller to show what changed without a copy.
WriteResult EditServerConfigFile(const std::string& path, const ServerConfigEdit& edit,
                                 FileCalls& calls, ProfileFile* saved = nullptr);
WriteResult EditServerConfigFile(const std::string& path, const ServerConfigEdit& edit,
                                 ProfileFile* saved = nullptr);

// Save's write of the editor's record back to the file it last read or wrote, `since` the record
// it read or wrote then: as WriteServerConfigFile, except that a key the editor has left as it
// was then, and that the file now holds with another value, keeps that value, which someone else
// (pyrelok32-cli set, an editor) has put there since. `config` takes those values, so that it
// holds what the file holds; a save that fails leaves it as it was. A key the file no longer
// has, or a file that no longer exists, gets the editor's value. When someone who takes no lock
// changes the file between this save's read and its rename, nothing is saved and the result
// has changedSinceRead set: the editor tells the user, rather than merging again unseen.
WriteResult MergeServerConfigFile(ServerConfig& config, const std::string& path,
                                  const ServerConfig& since);
WriteResult MergeServerConfigFile(ServerConfig& config, const std::string& path,
                                  const ServerConfig& since, FileCalls& calls);

// Why `value` cannot be written as a value (a null character or a line break, see
// IsWritableValue), or null when it can.
const char* UnstorableValueReason(std::string_view value);

// The most a text read gives, as the game reads its file (into a buffer of 256 bytes): longer
// values are cut to it.
inline constexpr std::size_t kTextReadLength = 255;

// Reads a complete record; a missing file, section or key gives the read defaults. Every value
// but the integers is read as text, and cut to kTextReadLength bytes.
ServerConfig ReadServerConfigFile(const std::string& path);

// The same, on a file already in memory, and with the file calls given (for tests).
WriteResult WriteServerConfigFile(const ServerConfig& config, const std::string& path,
                                  FileCalls& calls);
ServerConfig ReadServerConfig(const ProfileFile& file);

// Saves `file`, read from `path` and edited, as WriteServerConfigFile saves it: replaced when an
// edit changed it, with the mode its ZNO password calls for; otherwise left alone, and only what
// killed saves of it left behind is removed. Takes no lock: for a caller that holds the writer
// lock from before it read the file.
WriteResult SaveServerConfigEdits(const std::string& path, const ProfileFile& file,
                                  FileCalls& calls);
WriteResult SaveServerConfigEdits(const std::string& path, const ProfileFile& file);
// Sets the nineteen values in `file`. A text value with CR, LF or NUL is refused, naming the
// key, and then `file` is left untouched.
WriteResult StoreServerConfig(const ServerConfig& config, ProfileFile& file);

// Reading's decimal conversion: leading white space, an optional sign, then decimal digits up
// to the first other character (none gives 0); beyond 32 bits, the nearest limit.
std::int32_t DecimalPrefixValue(std::string_view text);

// The keys (in ServerConfigKeys() order) in which the writer writes another value for `a` than
// for `b`.
std::array<bool, kServerConfigKeyCount> ServerConfigKeysDiffering(const ServerConfig& a,
                                                                  const ServerConfig& b);

// What the desktop Save last read from a file or wrote to it, so that a later Save can tell what
// someone else has done to the file since.
struct ServerConfigSnapshot {
    bool present = false; // a file stood at the name
    ServerConfig record;  // what it held: the read defaults when it was not there
    // A hash of everything in the file but the lines of the nineteen keys: a save, pyrelok32-cli
    // set or an edit of the values keeps it, another file put in its place does not.
    std::uint64_t layout = 0;

    bool operator==(const ServerConfigSnapshot&) const = default;
};

// Reads the file as ReadServerConfigFile does, and what a later Save compares it with. A file that
// cannot be read counts as none.
ServerConfigSnapshot ReadServerConfigSnapshot(const std::string& path);

// The file at `path` now against `since`, key by key.
struct ServerConfigChanges {
    enum class File {
        Kept,       // the same file: `changed` says which keys someone has changed in it
        Deleted,    // it was there and is no more
        Replaced,   // another file stands at the name (or one where there was none)
        Unreadable, // it is there but cannot be read (the save's read will say why)
    } file = File::Kept;
    std::array<bool, kServerConfigKeyCount> changed{}; // in ServerConfigKeys() order
    ServerConfigSnapshot now;
};
ServerConfigChanges ServerConfigChangesSince(const std::string& path,
                                             const ServerConfigSnapshot& since);

// The desktop Save's write: the keys marked in `keys` get `config`'s values; every other key the
// file holds keeps the file's value, and `config` takes it. First, under the writer lock, the file
// must still be `expected` (what the user decided on), apart from the keys not marked: otherwise
// nothing is written and `changedMeanwhile` is set, for the caller to look again. A failed save
// leaves `config` as it was.
struct ServerConfigKeysWrite {
    WriteResult result = WriteResult::Success();
    bool changedMeanwhile = false;
    ServerConfigSnapshot written; // after a save: what the file holds now
};
ServerConfigKeysWrite WriteServerConfigKeys(ServerConfig& config,
                                            const std::array<bool, kServerConfigKeyCount>& keys,
                                            const std::string& path,
                                            const ServerConfigSnapshot& expected);
ServerConfigKeysWrite WriteServerConfigKeys(ServerConfig& config,
                                            const std::array<bool, kServerConfigKeyCount>& keys,
                                            const std::string& path,
                                            const ServerConfigSnapshot& expected, FileCalls& calls);
