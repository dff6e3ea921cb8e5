#pragma once
// The record's rules: the integer text rule, the range rule with its three limits, the choice
// lists. The editor's data exchange only calls these.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kIntegerRefusal = "Please enter an integer.";
// %1 and %2 stand for the limits. The screen's string table takes this text as it is.
inline constexpr const char* kRangeRefusalTemplate = "Please enter an integer between %1 and %2.";

// The exchange reads at most this many characters of an integer box.
inline constexpr std::size_t kIntegerTextMaxChars = 31;

// An optional sign and the decimal digits after it, read from the start of `text` up to the
// first other character; beyond 32 bits the value is the nearest limit. `length` is how many
// characters were read (0 when there is neither sign nor digit, and the value is then 0).
struct SaturatedDecimal {
    std::int32_t value;
    std::size_t length;
};
SaturatedDecimal ReadSaturatedDecimal(std::string_view text);

// Takes the text of an integer box (only its first 31 characters count) and gives the value,
// or null for the refusal kIntegerRefusal.
std::optional<std::int32_t> ParseIntegerText(std::string_view boxText);

struct IntLimits {
    std::int32_t lower;
    std::int32_t upper;
};
inline constexpr IntLimits kMaxPlayersLimits{2, 16};
inline constexpr IntLimits kRespawnTimeLimits{0, 999};
inline constexpr IntLimits kPacketsPerSecondLimits{3, 20};

// Both limits included, signed comparison.
constexpr bool InRange(std::int32_t value, IntLimits limits) {
    return value >= limits.lower && value <= limits.upper;
}

// "Please enter an integer between 2 and 16."
std::string FormatRangeRefusal(IntLimits limits);

// The lists the pages show, in their fixed, unsorted order.
inline constexpr std::array<const char*, 2> kGameTypeChoices{"Anarchy", "Capture the Flag"};
inline constexpr std::array<const char*, 2> kMissionChoices{"theCore.v3l", "Polaris.v3l"};
inline constexpr std::array<const char*, 4> kConnectionChoices{"Zenthari Online", "Direct TCP~IP",
                                                               "IPX", ""};

// Save and Save As refuse to write a record whose game name is empty; the command line refuses
// the same with the same words.
inline constexpr const char* kGameNameRefusal = "Please Enter A Game Name";
