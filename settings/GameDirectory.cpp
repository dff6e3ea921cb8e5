#include "settings/GameDirectory.h"

#include "platform/WinePrefix.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace {

std::u16string asciiLower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return text;
}

std::u16string lowerUtf16(std::string_view ascii) {
    return asciiLower(std::u16string(ascii.begin(), ascii.end()));
}

// The registration as the machine's registry holds it, and its 32-bit installers' view in a
// 64-bit prefix; both relative to HKEY_LOCAL_MACHINE, compared in lower case.
const std::u16string (&appPathKeys())[2] {
    static const std::u16string keys[2] = {
        lowerUtf16(kAppPathKey),
        lowerUtf16("Software\\WOW6432Node\\" +
                   std::string(kAppPathKey).substr(std::string_view("Software\\").size())),
    };
    return keys;
}

// A registered string needs at most 259 characters to fit the 260-byte read buffer.
constexpr std::size_t kReadBufferSize = 260;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>((c | 0x20) - 'a' + 10);
}

// Decodes one of the registry file's escaped strings from `pos` up to the unescaped `end`
// character, leaving `pos` just after it. Null when `end` never comes. The escapes: \a \b \e
// \f \n \r \t \v, \xH to \xHHHH (one UTF-16 unit), \O to \OOO (octal), and \ before any other
// character stands for that character.
std::optional<std::u16string> decodeString(const std::string& line, std::size_t& pos, char end) {
    std::u16string out;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == end)
            return out;
        if (c != '\\') {
            // Bytes above 127 are not written by the registry itself; take them as Latin-1.
            out += static_cast<char16_t>(static_cast<unsigned char>(c));
            continue;
        }
        if (pos >= line.size())
            return std::nullopt;
        const char e = line[pos++];
        switch (e) {
        case 'a':
            out += u'\a';
            break;
        case 'b':
            out += u'\b';
            break;
        case 'e':
            out += char16_t{0x1b};
            break;
        case 'f':
            out += u'\f';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'v':
            out += u'\v';
            break;
        case 'x': {
            if (pos >= line.size() || !isHexDigit(line[pos])) {
                out += u'x';
                break;
            }
            unsigned unit = 0;
            for (int digits = 0; digits < 4 && pos < line.size() && isHexDigit(line[pos]); ++digits)
                unit = unit * 16 + hexValue(line[pos++]);
            out += static_cast<char16_t>(unit);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned unit = static_cast<unsigned>(e - '0');
                for (int digits = 1;
                     digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                     ++digits)
                    unit = unit * 8 + static_cast<unsigned>(line[pos++] - '0');
                out += static_cast<char16_t>(unit);
            } else {
                out += static_cast<char16_t>(static_cast<unsigned char>(e));
            }
            break;
        }
    }
    return std::nullopt;
}

// UTF-16 to UTF-8; null on an unpaired surrogate, which names no file here.
std::optional<std::string> toUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::size_t skipBlanks(const std::string& line, std::size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
    return pos;
}

// The string data of a value line's right-hand side, or null when it is of another kind or
// cut short. Plain strings and expandable strings (left unexpanded, as a query gives them).
std::optional<std::u16string> stringData(const std::string& line, std::size_t pos) {
    static const std::string expandable = "str(2):";
    if (line.compare(pos, expandable.size(), expandable) == 0)
        pos += expandable.size();
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    ++pos;
    return decodeString(line, pos, '"');
}

// The "Path" value of each registration key: unset when the key or value is absent, null
// when present but unusable.
struct Registration {
    bool found = false;
    std::optional<std::u16string> path;
};

bool readRegistrations(const std::string& fileName, Registration (&out)[2]) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    if (!std::getline(file, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line != "WINE REGISTRY Version 2")
        return false;
    int current = -1; // index into appPathKeys() of the key being read, or none
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t pos = skipBlanks(line, 0);
        if (pos >= line.size())
            continue;
        if (line[pos] == '[') {
            ++pos;
            current = -1;
            const auto name = decodeString(line, pos, ']');
            if (!name)
                continue;
            const std::u16string lower = asciiLower(*name);
            for (int i = 0; i < 2; ++i) {
                if (lower == appPathKeys()[i])
                    current = i;
            }
            continue;
        }
        if (current < 0 || line[pos] != '"')
            continue;
        ++pos;
        const auto name = decodeString(line, pos, '"');
        if (!name || asciiLower(*name) != lowerUtf16(kAppPathValue))
            continue;
        pos = skipBlanks(line, pos);
        if (pos >= line.size() || line[pos] != '=')
            continue;
        out[current].found = true;
        out[current].path = stringData(line, skipBlanks(line, pos + 1));
    }
    return true;
}

// The usable POSIX path of one registration, or empty.
std::string usablePath(const std::string& prefix, const Registration& registration) {
    if (!registration.found || !registration.path)
        return {};
    std::u16string path = *registration.path;
    // The whole stored string, its terminator included, must fit the read buffer.
    if (path.size() + 1 > kReadBufferSize)
        return {};
    if (const auto nul = path.find(u'\0'); nul != std::u16string::npos)
        path.resize(nul);
    if (path.empty())
        return {};
    const auto text = toUtf8(path);
    if (!text)
        return {};
    return WindowsPathToPosix(prefix, *text).value_or(std::string());
}

} // namespace

std::string ChooseGameDirectory(const std::string& registeredPath,
                                const std::function<std::string()>& readExec) {
    if (!registeredPath.empty())
        return registeredPath;
    return readExec ? readExec() : std::string();
}

std::string ReadRegisteredGamePath(const std::string& winePrefix) {
    if (winePrefix.empty())
        return {};
    Registration registrations[2];
    if (!readRegistrations(winePrefix + "/system.reg", registrations))
        return {};
    // The machine's own view first; the 32-bit installers' view when it yields nothing.
    for (const Registration& registration : registrations) {
        if (std::string path = usablePath(winePrefix, registration); !path.empty())
            return path;
    }
    return {};
}

std::string StoredExec(SettingsStore& store) {
    return store.GetProfileString(kSettingsSection, kExecEntry);
}

std::string LookUpGameDirectory(SettingsStore& store, const std::string& winePrefix) {
    return ChooseGameDirectory(ReadRegisteredGamePath(winePrefix),
                               [&store] { return StoredExec(store); });
}
