#include "config/Windows1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Windows1252, EveryByteSurvivesTheTripThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Windows1252FromUtf8(Utf8FromWindows1252(all)), all);
}

TEST(Windows1252, MapsTheCharactersThatDifferFromLatin1) {
    EXPECT_EQ(Utf8FromWindows1252("\x80\x8A\x9F\xE9"), "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC3\xA9");
    EXPECT_EQ(Utf8FromWindows1252("\x81"), "\xC2\x81"); // unassigned: the C1 control
}

TEST(Windows1252, WhatItCannotHoldBecomesAQuestionMark) {
    const struct {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"\xE4\xB8\xAD", "?"},     // U+4E2D, outside the code page
        {"\xF0\x9F\x98\x80", "?"}, // outside the basic plane
        {"a\xFF"
         "b",
         "a?b"},                  // not UTF-8 at all
        {"\xC0\xAF", "??"},       // overlong
        {"\xED\xA0\x80", "???"},  // a surrogate
        {"\xC3", "?"},            // cut short
        {"\xE2\x82\xAC", "\x80"}, // the euro sign is in the code page
    };
    for (const auto& c : cases)
        EXPECT_EQ(Windows1252FromUtf8(c.utf8), c.ansi) << c.utf8;
}

} // namespace
