#pragma once
// Conversions between the game's ANSI code page, Windows-1252, and UTF-8.

#include <string>
#include <string_view>

// Every byte has a character (the five unassigned bytes map to the C1 controls of the same
// number, as Windows maps them), so this conversion is lossless and reversible.
std::string Utf8FromWindows1252(std::string_view ansi);

// A character outside Windows-1252, and each byte of a malformed sequence, becomes "?".
std::string Windows1252FromUtf8(std::string_view utf8);
