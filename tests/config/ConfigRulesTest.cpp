/*
 * Checks the rules for numbers typed as text, for their limits and for showing text with its
 * control characters escaped. One parser yields a 32-bit integer or nothing, and a separate range
 * check with inclusive limits decides on the value. A stricter reader also reports why a number
 * would not be stored as it was typed. The tests are tables of cases without shared state, so
 * their order does not matter; the escapes are checked against fixed text and by reading them
 * back.
 */
#include "config/ConfigRules.h"

#include "config/ConfigCheck.h"
#include "config/ServerConfig.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerConfigRecord, FreshRecordHoldsTheDefaults) {
    const ServerConfig c;
    EXPECT_EQ(c.m_strGameName, "");
    EXPECT_EQ(c.m_nMaxPlayers, 8);
    EXPECT_EQ(c.m_nRespawnTime, 60);
    EXPECT_EQ(c.m_nTimeLimit, 0);
    EXPECT_EQ(c.m_nGameType, 0);
    EXPECT_EQ(c.m_nKillGoal, 0);
    EXPECT_EQ(c.m_nMission, 0);
    EXPECT_EQ(c.m_nPacketsPerSecond, 5);
    EXPECT_EQ(c.m_nConnectionType, 0);
    EXPECT_EQ(c.m_strZNOPassword, "");
    EXPECT_EQ(c.m_strZNOUsername, "");
    EXPECT_EQ(c.m_lHostPort, 0);
    // In the order of the Game Options page.
    EXPECT_EQ(c.m_bAccurateCollisions, 0);
    EXPECT_EQ(c.m_bBrightShips, 1);
    EXPECT_EQ(c.m_bUseAutolag, 1);
    EXPECT_EQ(c.m_bUseRotVel, 0);
    EXPECT_EQ(c.m_bTransmitShipLogos, 0);
    EXPECT_EQ(c.m_bUseSmoothing, 0);
    EXPECT_EQ(c.m_bPeer2Peer, 0);
}

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> expected;
};

class IntegerTextRule : public testing::TestWithParam<IntegerCase> {};

// The result is compared as an optional, so a refusal, which holds no value, stays apart from a
// parsed 0.
TEST_P(IntegerTextRule, AcceptsOrRefuses) {
    EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().expected) << GetParam().text;
}

// Blanks and tabs may stand around the number, a line break may not. Zero takes no sign: "0"
// parses and "-0" does not. Past the range the value is clamped, 2147483648 to 2147483647, rather
// than refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTextRule,
    testing::Values(IntegerCase{"12", 12}, IntegerCase{" \t12\t ", 12}, IntegerCase{"+12", 12},
                    IntegerCase{"-12", -12}, IntegerCase{"0", 0}, IntegerCase{"007", 7},
                    IntegerCase{"  0  ", 0}, IntegerCase{"2147483647", 2147483647},
                    IntegerCase{"-2147483648", INT32_MIN},
                    // Beyond the range: the nearest limit.
                    IntegerCase{"2147483648", 2147483647},
                    IntegerCase{"99999999999999999999", 2147483647},
                    IntegerCase{"-99999999999999999999", INT32_MIN},
                    // Refused.
                    IntegerCase{"12a", std::nullopt}, IntegerCase{"12 34", std::nullopt},
                    IntegerCase{"", std::nullopt}, IntegerCase{"   ", std::nullopt},
                    IntegerCase{"-0", std::nullopt}, IntegerCase{"+0", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"abc", std::nullopt},
                    IntegerCase{"0x10", std::nullopt}, IntegerCase{"1.5", std::nullopt},
                    IntegerCase{"12\n", std::nullopt}, IntegerCase{"- 5", std::nullopt}));

TEST(IntegerTextRuleCut, OnlyTheFirst31CharactersCount) {
    EXPECT_EQ(ParseIntegerText("12" + std::string(29, ' ') + "x"), 12); // x is the 32nd
    // 30 characters come before this x, which makes it the 31st: it counts and spoils the number.
    EXPECT_EQ(ParseIntegerText("12" + std::string(28, ' ') + "x"), std::nullopt);
    // The 7 is the 31st character and the 8 the 32nd, so 78 is read as 7.
    EXPECT_EQ(ParseIntegerText(std::string(30, ' ') + "78"), 7);
}

TEST(RangeRule, LimitsAreInclusiveAndSigned) {
    struct Case {
        IntLimits limits;
        std::int32_t value;
        bool accepted;
    };
    // A value on a limit passes and its neighbour outside fails; the two extremes would catch a
    // check that subtracts and overflows.
    const Case cases[] = {
        {kMaxPlayersLimits, 2, true},          {kMaxPlayersLimits, 16, true},
        {kMaxPlayersLimits, 1, false},         {kMaxPlayersLimits, 17, false},
        {kRespawnTimeLimits, 0, true},         {kRespawnTimeLimits, 999, true},
        {kRespawnTimeLimits, -1, false},       {kRespawnTimeLimits, 1000, false},
        {kPacketsPerSecondLimits, 3, true},    {kPacketsPerSecondLimits, 20, true},
        {kPacketsPerSecondLimits, 2, false},   {kPacketsPerSecondLimits, 21, false},
        {kMaxPlayersLimits, INT32_MIN, false}, {kMaxPlayersLimits, INT32_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InRange(c.value, c.limits), c.accepted)
            << c.value << " in " << c.limits.lower << ".." << c.limits.upper;
}

TEST(RangeRule, RefusalNamesBothLimits) {
    EXPECT_EQ(FormatRangeRefusal(kMaxPlayersLimits), "Please enter an integer between 2 and 16.");
    EXPECT_EQ(FormatRangeRefusal({-5, 0}), "Please enter an integer between -5 and 0.");
}

} // namespace

namespace {

using Fault = TypedInteger::Fault;

TEST(TypedIntegerRule, TakesOnlyANumberTheFormStoresAsTyped) {
    struct Case {
        std::string text;
        Fault fault;
        std::int32_t stored;
    };
    // With 33 zeros before 12 the first 31 characters are all zeros, so 0 would be stored where 12
    // was typed. A 1 with 31 zeros is cut as well, but it is beyond 32 bits with or without the
    // cut, and that fault is the one reported.
    const std::vector<Case> cases = {
        {"12", Fault::None, 12},
        {" +007\t", Fault::None, 7},
        {"-2147483648", Fault::None, INT32_MIN},
        {"2147483647", Fault::None, INT32_MAX},
        {"0", Fault::None, 0},
        {"2147483648", Fault::Beyond32Bits, INT32_MAX},
        {"99999999999", Fault::Beyond32Bits, INT32_MAX},
        {"-2147483649", Fault::Beyond32Bits, INT32_MIN},
        // The form reads 31 characters: a number that goes on past them is another number.
        {std::string(33, '0') + "12", Fault::PastFormsLength, 0},
        // Appended: GCC 12 at -O3 misreads "..." + a string as an overlapping copy.
        {std::string("1").append(31, '0'), Fault::Beyond32Bits, INT32_MAX},
        // Blanks past the 31st character are still blanks.
        {std::string("12").append(40, ' '), Fault::None, 12},
        {std::string("12").append(29, ' ').append("x"), Fault::NotAnInteger, 0},
        {"", Fault::NotAnInteger, 0},
        {"-0", Fault::NotAnInteger, 0},
        {"0x10", Fault::NotAnInteger, 0},
    };
    for (const Case& c : cases) {
        const TypedInteger typed = ReadTypedInteger(c.text);
        EXPECT_EQ(typed.fault, c.fault) << '"' << c.text << '"';
        // Text that is no integer has no number to store, so `stored` is left unchecked.
        if (c.fault != Fault::NotAnInteger) {
            EXPECT_EQ(typed.stored, c.stored) << '"' << c.text << '"';
        }
    }
}

// Reads the escapes back as the manual describes them: \xNN of 80 to 9F is a C1 control (two
// bytes in UTF-8), any other the byte itself.
std::string unescaped(std::string_view shown) {
    std::string out;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        const std::string_view rest = shown.substr(at);
        // Pairs of an escape's letter and the character it stands for, so letters sit at even
        // places. A character that is not found gives npos, an odd number, and fails the same test
        // as one found in the second half of a pair.
        const std::string_view simple = "\\\\e\x1Bt\tn\nr\r";
        if (rest.size() >= 2 && rest[0] == '\\' && simple.find(rest[1]) % 2 == 0) {
            out += simple[simple.find(rest[1]) + 1];
            ++at;
        } else if (rest.size() >= 4 && rest.starts_with("\\x")) {
            const unsigned code = std::stoul(std::string(rest.substr(2, 2)), nullptr, 16);
            // In UTF-8 a C1 control is C2 and then its own number: \x9D reads back as C2 9D,
            // whereas \xFF is the single byte FF.
            if (code >= 0x80 && code <= 0x9F)
                out += static_cast<char>(0xC2);
            out += static_cast<char>(code);
            // The loop's own step is the fourth, past the backslash, the x and both digits.
            at += 3;
        } else {
            out += rest[0];
        }
    }
    return out;
}

TEST(VisibleText, ShowsEveryControlCharacterAsAnEscapeThatReadsBackExactly) {
    struct Case {
        std::string text; // UTF-8
        std::string shown;
    };
    // A backslash is doubled where it and the next character would read as an escape. \G and \V
    // are none, so the path stays as it is. Of two backslashes at the end the first is doubled and
    // the last, with nothing after it, is not: three are shown.
    const std::vector<Case> cases = {
        {"Friday FFA", "Friday FFA"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"a\x1B]0;title\x07z", "a\\e]0;title\\x07z"},
        {"\t\n\r\x0B\x1F\x7F", "\\t\\n\\r\\x0B\\x1F\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        // C1 controls, which some terminals obey: the unassigned bytes of Windows-1252.
        {"\xC2\x9D\xC2\x90\xC2\x81", "\\x9D\\x90\\x81"},
        // A byte that is not UTF-8.
        {"\xFF", "\\xFF"},
        // A backslash stays one unless what follows would read as an escape.
        {"C:\\Games\\Varnock", "C:\\Games\\Varnock"},
        {"\\e \\x41 \\t \\\\", "\\\\e \\\\x41 \\\\t \\\\\\"},
        {"\\\x1B", "\\\\\\e"},
        {"end\\", "end\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleText(c.text), c.shown) << c.shown;
        EXPECT_EQ(unescaped(VisibleText(c.text)), c.text) << c.shown;
    }
}

} // namespace
