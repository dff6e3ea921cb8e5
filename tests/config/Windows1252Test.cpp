#include "config/Windows1252.h"

#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <iconv.h>
#include <optional>

namespace {

TEST(Windows1252, EveryByteSurvivesTheTripThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(Windows1252FromUtf8(Utf8FromWindows1252(all)), all);
    // The length of the UTF-8 text is known before it is built, byte by byte and in all.
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(Utf8LengthFromWindows1252(all.substr(b, 1)),
                  Utf8FromWindows1252(all.substr(b, 1)).size())
            << b;
    EXPECT_EQ(Utf8LengthFromWindows1252(all), Utf8FromWindows1252(all).size());
}

TEST(Windows1252, MapsTheCharactersThatDifferFromLatin1) {
    EXPECT_EQ(Utf8FromWindows1252("\x80\x8A\x9F\xE9"), "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC3\xA9");
    EXPECT_EQ(Utf8FromWindows1252("\x81"), "\xC2\x81"); // unassigned: the C1 control
}

// glibc's converter, as a reference that shares nothing with our table: the converted text,
// or nothing when it has no conversion for it.
std::optional<std::string> iconvConvert(const char* to, const char* from, std::string in) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::array<char, 16> out{};
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    return std::string(out.data(), outPtr);
}

TEST(Windows1252, TheBytes80To9FMatchGlibcBothWays) {
    ASSERT_TRUE(iconvConvert("UTF-8", "CP1252", "A")) << "glibc has no CP1252 converter";
    int assigned = 0;
    for (int b = 0x80; b <= 0x9F; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::optional<std::string> utf8 = iconvConvert("UTF-8", "CP1252", byte);
        if (!utf8)
            continue; // unassigned: ours maps it to the C1 control, glibc refuses it
        ++assigned;
        EXPECT_EQ(Utf8FromWindows1252(byte), *utf8) << std::hex << b;
        EXPECT_EQ(Windows1252FromUtf8(*utf8), byte) << std::hex << b;
        EXPECT_EQ(iconvConvert("CP1252", "UTF-8", Utf8FromWindows1252(byte)), byte)
            << std::hex << b;
    }
    EXPECT_EQ(assigned, 27);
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
    for (const auto& c : cases) {
        EXPECT_EQ(Windows1252FromUtf8(c.utf8), c.ansi) << c.utf8;
        // The same answer without the converted text.
        EXPECT_TRUE(ReadsAsWindows1252(c.utf8, c.ansi)) << c.utf8;
        EXPECT_FALSE(ReadsAsWindows1252(c.utf8, c.ansi + std::string("?"))) << c.utf8;
        EXPECT_FALSE(ReadsAsWindows1252(c.utf8, std::string(c.ansi).substr(1))) << c.utf8;
        EXPECT_FALSE(ReadsAsWindows1252(c.utf8, std::string(c.ansi) + std::string(1, 0))) << c.utf8;
    }
    EXPECT_FALSE(ReadsAsWindows1252("\xC3\xA9", "\xC3\xA9")); // the bytes, not the character
}

// Text that would lose a character is refused, naming the first one that has no byte, or saying
// that the text is not UTF-8 (a malformed form is not shown: it would garble the message).
TEST(Windows1252, TheExactConversionRefusesWhatItWouldLose) {
    const struct {
        const char* utf8;
        bool ok;
        const char* ansiOrReason;
    } cases[] = {
        {"Caf\xC3\xA9 \xE2\x82\xAC", true, "Caf\xE9 \x80"},
        {"", true, ""},
        {"a\xE2\x9C\x93"
         "b\xE4\xB8\xAD",
         false, "the file's text is Windows-1252, which has no \"\xE2\x9C\x93\""},
        {"\xF0\x9F\x98\x80", false,
         "the file's text is Windows-1252, which has no \"\xF0\x9F\x98\x80\""},
        {"ok\xFF", false, "the text is not valid UTF-8"},
        {"\xC0\xAF", false, "the text is not valid UTF-8"},     // overlong
        {"\xED\xA0\x80", false, "the text is not valid UTF-8"}, // a surrogate
        {"\xC3", false, "the text is not valid UTF-8"},         // cut short
    };
    for (const auto& c : cases) {
        const Result<std::string> converted = ExactWindows1252FromUtf8(c.utf8);
        EXPECT_EQ(converted.ok, c.ok) << c.utf8;
        EXPECT_EQ(c.ok ? converted.value : converted.reason, c.ansiOrReason) << c.utf8;
    }
}

} // namespace
