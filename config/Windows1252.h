#pragma once
// Conversions between the game's ANSI code page, Windows-1252, and UTF-8.

#include "config/Result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The character of one byte: every byte has one (the five bytes Windows-1252 leaves unassigned
// map to the C1 controls of the same number, as Windows maps them).
char32_t Windows1252CodePoint(unsigned char byte);
// The byte of a character, or null when Windows-1252 has none for it.
std::optional<unsigned char> Windows1252Byte(char32_t codePoint);

// Every byte has a character (the five unassigned bytes map to the C1 controls of the same
// number, as Windows maps them), so this conversion is lossless and reversible.
std::string Utf8FromWindows1252(std::string_view ansi);

// The length of Utf8FromWindows1252(ansi), without building it.
std::size_t Utf8LengthFromWindows1252(std::string_view ansi);

// The same conversion a few KiB of `ansi` at a time: `write` gets each piece of the UTF-8 text in
// turn (whole characters), so that a long text is never held twice in full.
template <class Write> void WriteUtf8FromWindows1252(std::string_view ansi, Write&& write) {
    constexpr std::size_t kPiece = 16 * 1024;
    for (std::size_t at = 0; at < ansi.size(); at += kPiece)
        write(std::string_view(Utf8FromWindows1252(ansi.substr(at, kPiece))));
}

// A character outside Windows-1252, and each byte of a malformed sequence, becomes "?".
std::string Windows1252FromUtf8(std::string_view utf8);
// Windows1252FromUtf8(utf8) == ansi, without building the converted text.
bool ReadsAsWindows1252(std::string_view utf8, std::string_view ansi);
// The same conversion, refused instead where it would put a "?": the reason names the first
// character Windows-1252 lacks, or says that the text is not UTF-8.
Result<std::string> ExactWindows1252FromUtf8(std::string_view utf8);

// Decodes the UTF-8 character at `at` into `codePoint` and gives its length in bytes, or 0 when
// the bytes there are no well-formed character (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t DecodeUtf8Character(std::string_view utf8, std::size_t at, char32_t& codePoint);
