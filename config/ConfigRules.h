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

// An integer typed on the command line, against what the integer text rule makes of it: the
// command line takes only a number the form stores as typed.
struct TypedInteger {
    enum class Fault {
        None,
        NotAnInteger,    // the rule refuses the whole text, or the form's first 31 characters
        Beyond32Bits,    // the form stores the nearest limit
        PastFormsLength, // the form reads the first 31 characters only, another number
    };
    Fault fault = Fault::None;
    std::int32_t stored = 0; // what the form stores, unless NotAnInteger
};
TypedInteger ReadTypedInteger(std::string_view text);

struct IntLimits {
    std::int32_t lower;
    std::int32_t upper;
};
inline constexpr IntLimits kMaxPlayersLimits{2, 16};
inline constexpr IntLimits kRespawnTimeLimits{0, 999};
inline constexpr IntLimits kPacketsPerSecondLimits{3, 20};

// The host port the command line sets and check accepts: a network port, or 0 as a new record
// holds it and the form writes it. The form itself takes any 32-bit value.
inline constexpr IntLimits kNetworkPortLimits{1, 65535};
inline constexpr const char* kHostPortRefusal =
    "a host port is 1 to 65535, or 0 as a new file has it";

// Both limits included, signed comparison.
constexpr bool InRange(std::int32_t value, IntLimits limits) {
    return value >= limits.lower && value <= limits.upper;
}

// "Please enter an integer between 2 and 16."
std::string FormatRangeRefusal(IntLimits limits);

constexpr bool IsUsableHostPort(std::int32_t value) {
    return value == 0 || InRange(value, kNetworkPortLimits);
}

// The lists the pages show, in their fixed, unsorted order. A server configuration file spells
// some of these names otherwise ("Capture The Flag", "TheCore.v3l"): those spellings, which the
// writer writes and the reader compares with, are kept with the keys in ServerConfigFile.cpp.
inline constexpr std::array<const char*, 2> kGameTypeChoices{"Anarchy", "Capture the Flag"};
inline constexpr std::array<const char*, 2> kMissionChoices{"theCore.v3l", "Polaris.v3l"};
inline constexpr std::array<const char*, 4> kConnectionChoices{"Zenthari Online", "Direct TCP~IP",
                                                               "IPX", ""};

// Save and Save As refuse to write a record whose game name is empty; the command line refuses
// the same with the same words.
inline constexpr const char* kGameNameRefusal = "Please Enter A Game Name";
