#pragma once
// The nineteen keys of the server configuration file as the command line names them: the field
// each one carries and how a value for it is taken from the command line.

#include "config/ConfigRules.h"
#include "config/ProfileFile.h"
#include "config/ServerConfig.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class KeyKind {
    Text,    // Windows-1252 text of any length
    Choice,  // one of the two names the file carries for a list
    Integer, // the integer text rule, and the range where the page has one
    Flag,    // 0 or 1
};

struct KeyInfo {
    const char* name; // as the writer spells it
    KeyKind kind;
    std::string ServerConfig::*text = nullptr;
    std::int32_t ServerConfig::*number = nullptr;
    std::optional<IntLimits> limits;
    const char* listName = nullptr; // a choice's list, for messages: "game type"
};

inline constexpr std::size_t kKeyCount = 19;
using KeyTable = std::array<KeyInfo, kKeyCount>;

// In the order the writer writes them.
const KeyTable& ServerConfigKeys();

// The key of that name, compared as the reader compares names (ASCII letters in any case).
const KeyInfo* FindKey(std::string_view name);

// What the writer puts in the file for every key of `config`, in ServerConfigKeys() order.
std::array<std::string, kKeyCount> WrittenValues(const ServerConfig& config);

// The names the file carries for a choice key: [0] is read as index 0, [1] is what the writer
// writes for every other index.
const std::array<std::string, 2>& ChoiceNames(const KeyInfo& key);

// Each key's value as the file holds it (in ServerConfigKeys() order), null where it has none.
std::vector<std::optional<std::string>> FileTexts(const ProfileFile& file);

// Indices into ServerConfigKeys() in the order the file lists the keys (the line the reader
// takes for each); the keys the file lacks follow in the writer's order. Takes the file by value
// since it marks it: a caller that needs the file no longer moves it in.
std::vector<std::size_t> KeysInFileOrder(ProfileFile file);

// The index of `key` in ServerConfigKeys().
std::size_t KeyIndex(const KeyInfo& key);
