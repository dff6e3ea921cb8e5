#pragma once
// Conversions between the game's ANSI code page, Windows-1252, and UTF-8.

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

// A character outside Windows-1252, and each byte of a malformed sequence, becomes "?".
std::string Windows1252FromUtf8(std::string_view utf8);
