/*
 * Converts text between Windows-1252 bytes and UTF-8 in both directions, with one table for the
 * bytes 0x80 to 0x9F serving both. Towards UTF-8, each byte becomes a code point and is then
 * encoded, which cannot fail. Towards Windows-1252, a strict decoder takes one character at a time
 * and a reverse lookup finds its byte; what has no byte becomes "?". The lossy conversion, the
 * exact one and the comparison share that decoder and lookup, so they agree on what counts as a
 * loss. The functions keep no state between calls.
 */
#include "config/Windows1252.h"

#include <array>
#include <cstdint>

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are the longest form needed, because the largest code point in the table is 0x2122.
// For example, 0x20AC gives E2 82 AC. A code point above 0xFFFF would be encoded wrongly here.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one well-formed sequence at `at`; gives its length, or 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decodeOne(std::string_view s, std::size_t at, char32_t& cp) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(s[at + i]);
    };
    // Read without a bounds check, so callers must pass `at` below the size of `s`.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the continuation bytes unchecked.
    if (at + length > s.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    // `min` is the smallest value that needs this length: C1 AF decodes to 0x6F, below 0x80, and
    // is refused as overlong.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

char32_t Windows1252CodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> Windows1252Byte(char32_t cp) {
    // 0x80 to 0x9F are left to the table: U+0081 is found there as byte 0x81, while U+0080 is not
    // in it and gives null.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string Utf8FromWindows1252(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (const char c : ansi)
        appendUtf8(out, Windows1252CodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::size_t Utf8LengthFromWindows1252(std::string_view ansi) {
    std::size_t length = 0;
    for (const char c : ansi) {
        const char32_t cp = Windows1252CodePoint(static_cast<unsigned char>(c));
        // These limits must match the branches of appendUtf8, or the length no longer agrees with
        // the converted text.
        length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
    }
    return length;
}

namespace {

// Converts `utf8`, putting "?" for each character Windows-1252 lacks and for each byte of a
// malformed sequence; `firstLoss` is where the first of them starts (npos when there is none).
std::string convertFromUtf8(std::string_view utf8, std::size_t& firstLoss) {
    std::string out;
    out.reserve(utf8.size());
    firstLoss = std::string_view::npos;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        const std::size_t length = decodeOne(utf8, at, cp);
        // On a malformed sequence `cp` may hold a partly decoded value, so it is not looked up.
        const std::optional<unsigned char> byte = length == 0 ? std::nullopt : Windows1252Byte(cp);
        if (!byte && firstLoss == std::string_view::npos)
            firstLoss = at;
        out += static_cast<char>(byte.value_or('?'));
        at += length == 0 ? 1 : length;
    }
    return out;
}

} // namespace

std::string Windows1252FromUtf8(std::string_view utf8) {
    std::size_t firstLoss = 0;
    return convertFromUtf8(utf8, firstLoss);
}

bool ReadsAsWindows1252(std::string_view utf8, std::string_view ansi) {
    // Every character gives one byte, so the converted text is never longer than `utf8`.
    if (ansi.size() > utf8.size())
        return false;
    std::size_t compared = 0;
    for (std::size_t at = 0; at < utf8.size(); ++compared) {
        char32_t cp = 0;
        const std::size_t length = decodeOne(utf8, at, cp);
        const std::optional<unsigned char> byte = length == 0 ? std::nullopt : Windows1252Byte(cp);
        // The size test comes first so that `ansi` is not read past its end when it is the shorter
        // text.
        if (compared == ansi.size() ||
            static_cast<unsigned char>(ansi[compared]) != byte.value_or('?'))
            return false;
        at += length == 0 ? 1 : length;
    }
    // False when `utf8` ran out first and `ansi` still has bytes left.
    return compared == ansi.size();
}

Result<std::string> ExactWindows1252FromUtf8(std::string_view utf8) {
    std::size_t firstLoss = 0;
    std::string ansi = convertFromUtf8(utf8, firstLoss);
    if (firstLoss == std::string_view::npos)
        return Result<std::string>::Success(std::move(ansi));
    // Decoding again at the first loss tells its two causes apart: length 0 is a malformed
    // sequence, any other a character without a byte, quoted whole in the message.
    char32_t cp = 0;
    const std::size_t length = decodeOne(utf8, firstLoss, cp);
    if (length == 0)
        return Result<std::string>::Failure("the text is not valid UTF-8");
    return Result<std::string>::Failure("the file's text is Windows-1252, which has no \"" +
                                        std::string(utf8.substr(firstLoss, length)) + "\"");
}

std::size_t DecodeUtf8Character(std::string_view utf8, std::size_t at, char32_t& codePoint) {
    return at < utf8.size() ? decodeOne(utf8, at, codePoint) : 0;
}
