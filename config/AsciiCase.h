#pragma once
// Names compared without regard to the case of ASCII letters: choice and key names, the
// desktop tool's switches, file names found in any letter case. The profile file's own section
// and key lookup folds Windows-1252 letters as well, as the game's reader does, and keeps its
// own fold for that (ProfileFile.cpp).

#include <cstddef>
#include <string_view>

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}
