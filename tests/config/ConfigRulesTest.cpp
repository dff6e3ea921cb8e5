#include "config/ConfigRules.h"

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

TEST_P(IntegerTextRule, AcceptsOrRefuses) {
    EXPECT_EQ(ParseIntegerText(GetParam().text), GetParam().expected) << GetParam().text;
}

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
    EXPECT_EQ(ParseIntegerText("12" + std::string(28, ' ') + "x"), std::nullopt);
    EXPECT_EQ(ParseIntegerText(std::string(30, ' ') + "78"), 7);
}

TEST(RangeRule, LimitsAreInclusiveAndSigned) {
    struct Case {
        IntLimits limits;
        std::int32_t value;
        bool accepted;
    };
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
