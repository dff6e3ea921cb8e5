#pragma once
// What the desktop tool's form and the game make of the values in a server configuration file:
// the values as the form shows them after Open, what its pages and Save refuse, and where the
// game reads something other than what the file holds.

#include "config/ProfileFile.h"
#include "config/Result.h"
#include "config/ServerConfigFile.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The warning for a text the game reads cut to kTextReadLength.
inline const std::string kLongerThanGameReads =
    "longer than the " + std::to_string(kTextReadLength) + " characters the game reads";
// The ZNO password as it is shown unless asked for in clear.
inline constexpr const char* kMaskedPassword = "********";

// Integers, the host port and flags: numbers in JSON, read with a decimal conversion.
bool IsNumberKey(const ServerConfigKey& key);
bool IsPasswordKey(const ServerConfigKey& key);
// The game name: Save and Save As refuse to write it empty.
bool IsRequiredKey(const ServerConfigKey& key);
bool IsHostPortKey(const ServerConfigKey& key);
// `value`, or kMaskedPassword for a password that is not empty (an empty one hides nothing).
std::string MaskedIfPassword(const ServerConfigKey& key, std::string value);
// The same as a view: of `value`, or of kMaskedPassword.
std::string_view MaskedViewIfPassword(const ServerConfigKey& key, std::string_view value);

// The value as the form shows it after Open, in UTF-8: a choice by its name in the file.
std::string ShownValue(const ServerConfigKey& key, const ServerConfig& config);
// The same in Windows-1252, without a copy of a text: a view of the record's text or of the
// choice's name, or of `number`, which it fills for the other kinds.
std::string_view ShownText(const ServerConfigKey& key, const ServerConfig& config,
                           std::string& number);
// A choice key's two names, quoted and in UTF-8: "\"Anarchy\", \"Capture The Flag\"".
std::string ChoiceNamesText(const ServerConfigKey& key);

// A new value for a key, as the command line gives it.
struct ConfigValue {
    const ServerConfigKey* key;
    std::string text;        // Text: Windows-1252
    std::int32_t number = 0; // the other kinds (a choice by its index)
};

// `utf8` as a value of `key`, or why it is refused: text that converts to Windows-1252 exactly,
// with no line break or null character, and a game name that is not empty (Save requires one);
// a choice by either of its names in the file, in any case of letters; an integer by the form's
// integer text rule, only as the form stores it as typed (ReadTypedInteger finds no fault), in
// the page's range where it has one, and a host port the game can use (IsUsableHostPort); a
// flag as 0 or 1.
Result<ConfigValue> ParseConfigValue(const ServerConfigKey& key, std::string_view utf8);
// Puts the value into its field.
void ApplyConfigValue(const ConfigValue& value, ServerConfig& config);

// One thing said about a key of the file, or about the whole file.
struct ConfigFinding {
    const ServerConfigKey* key; // null: the whole file, and `value` is empty
    // Windows-1252, the password masked: a view of what the ConfigFindings it belongs to holds,
    // since a value may be most of the file and is held once for all that is said about it.
    std::string_view value;
    std::string message;
};

struct ConfigFindings {
    // The record the file gives, and the text of each of its keys as the file has it, that
    // the findings' values are views of.
    struct Read;
    std::shared_ptr<const Read> read;

    // What the pages refuse once the file is opened and the user leaves a page or saves (the
    // three ranges, the game name Save requires), with the value as the form shows it. Empty
    // when the file would save as it stands.
    std::vector<ConfigFinding> problems;
    // Where the game will not read what the file holds: first of the whole file, a missing
    // "server config file" section or one that stands more than once (the game reads the first
    // only), a key in the section that the game does not know, naming the nearest key it
    // knows (the first ten, then how many more); then of keys, with the value as the file has
    // it: a value longer than the game reads,
    // a choice name no list holds, a number or flag that is not an integer, a number beyond 32
    // bits, a flag other than 0 or 1, a host port no network has. Keys the file lacks are read
    // as their defaults and get none.
    std::vector<ConfigFinding> warnings;
};

struct ConfigFindings::Read {
    ServerConfig config;
    // Each key's text as the file has it, in ServerConfigKeys() order; null where the file
    // lacks the key.
    std::vector<std::optional<std::string>> texts;
    std::deque<std::string> shown; // the problems' values (a deque keeps them where they are)
};

// Both lists in the order the file lists its keys; they need not outlive `file`.
ConfigFindings CheckServerConfig(const ProfileFile& file);

// UTF-8 text with every control character as a visible escape, so that it stays on its line and
// never reaches a terminal as a command: \e for ESC, \t, \n and \r, \xNN for every other C0
// or C1 control and DEL (NN its code in hexadecimal) and for a byte that is not UTF-8. A
// backslash is shown as \\ where the text after it would otherwise read as an escape: before a
// backslash, one of the letters e, t, n, r, x, or an escaped character.
std::string VisibleText(std::string_view utf8);

// "Key=Value: message" in UTF-8, on one line, the value as VisibleText shows it; the message
// alone for the whole file.
std::string FindingLine(const ConfigFinding& finding);
// The same written to `out` a piece at a time, without building the line.
void WriteFindingLine(std::ostream& out, const ConfigFinding& finding);
// VisibleText of the UTF-8 form of `windows1252`, written to `out` a piece at a time.
void WriteVisibleText(std::ostream& out, std::string_view windows1252);
// VisibleText of `text` (UTF-8 when `utf8`, else Windows-1252, converted), handed to `out` a
// piece at a time, each piece whole characters, so that a long value is never held again whole.
void WriteVisibleText(std::string_view text, bool utf8,
                      const std::function<void(std::string_view)>& out);
