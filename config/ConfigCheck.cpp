/*
 * Checks a server configuration file and converts key values between typed, stored and displayed
 * text. CheckServerConfig reads the file once as the game would, then reports as problems what the
 * form refuses and as warnings where the game's reading differs from the file. ParseConfigValue
 * goes the other way, from typed UTF-8 to a ConfigValue that ApplyConfigValue stores. Stored text
 * is Windows-1252; it is converted to UTF-8, and VisibleText escapes its control characters, on
 * the way to the terminal. The values in findings are views into a shared Read object that the
 * result carries along.
 */
#include "config/ConfigCheck.h"

#include "config/ConfigRules.h"
#include "config/Windows1252.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>

namespace {

using Kind = ServerConfigKey::Kind;

// What the pages refuse. The integer text rule never refuses here: a page shows the number
// read, in decimal.
Result<> formAccepts(const ServerConfigKey& key, const ServerConfig& config) {
    // The limits are tested first, so the number is looked at only for a key that has a range.
    if (key.limits && !InRange(config.*key.number, *key.limits))
        return Result<>::Failure(FormatRangeRefusal(*key.limits));
    if (IsRequiredKey(key) && (config.*key.text).empty())
        return Result<>::Failure(kGameNameRefusal);
    return Result<>::Success();
}

// `text` is the value as the file has it, `config` what the reader made of the whole file.
std::vector<std::string> gameReadWarnings(const ServerConfigKey& key, std::string_view text,
                                          const ServerConfig& config) {
    // One value can earn several warnings: the length test, the tests by kind and the port test
    // add to the list independently.
    std::vector<std::string> warnings;
    // A value of exactly kTextReadLength bytes still passes. Bytes are characters here, as
    // Windows-1252 uses one for each.
    if (text.size() > kTextReadLength)
        warnings.push_back(kLongerThanGameReads);
    if (key.kind == Kind::Choice) {
        const auto& names = key.choice->names;
        if (!EqualsIgnoringAsciiCase(text, names[0]) && !EqualsIgnoringAsciiCase(text, names[1]))
            warnings.push_back(std::string("no ") + key.choice->listName +
                               " of that name; the names are " + ChoiceNamesText(key));
    }
    if (IsNumberKey(key)) {
        const std::int32_t read = config.*key.number;
        const std::string readAs = "the game reads " + std::to_string(read);
        // The first test that fits wins. Text that is no integer is settled before its size is
        // considered, and a flag is judged by the number read alone: a 2 is reported as a bad
        // flag, and no flag is ever reported as beyond 32 bits.
        if (!ParseIntegerText(text))
            warnings.push_back("not an integer; " + readAs);
        else if (key.kind == Kind::Flag && read != 0 && read != 1)
            warnings.push_back("a flag is 0 or 1; " + readAs);
        else if (key.kind != Kind::Flag &&
                 ReadTypedInteger(text).fault == TypedInteger::Fault::Beyond32Bits)
            warnings.push_back("beyond 32 bits; " + readAs);
        // Not part of the chain above, so a port can be reported both as no integer and as
        // unusable.
        if (IsHostPortKey(key) && !IsUsableHostPort(read))
            warnings.push_back(std::string(kHostPortRefusal) + "; " + readAs);
    }
    return warnings;
}

// A missing section, or one that stands more than once.
std::vector<std::string> sectionWarnings(const ProfileFile& file) {
    const std::vector<std::size_t> lines = file.sectionHeaderLines(kServerConfigSection);
    const std::string section = std::string("[") + kServerConfigSection + "]";
    if (lines.empty())
        return {"no " + section + " section; the game reads the default of every key"};
    if (lines.size() == 1)
        return {};
    std::string where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            where += i + 1 == lines.size() ? " and " : ", ";
        where += std::to_string(lines[i]);
    }
    return {section + " stands on lines " + where + "; the game reads the one on line " +
            std::to_string(lines.front()) + " only"};
}

// How many edits (a letter added, removed or changed) turn one name into the other, ignoring
// the case of ASCII letters.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // Levenshtein distance with a single row: after round i, row[j] is the distance between the
    // first i letters of a and the first j letters of b. For a = ab and b = b the row goes from 0
    // 1 to 1 1 to 2 1, so the result is 1, the removed a.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] is about to be overwritten, but the next column still needs its old value as
            // its diagonal, the distance before both current letters.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (AsciiLower(a[i - 1]) == AsciiLower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The keys of the section that the game does not know (a name cut short, or misspelt), each with
// the nearest name it knows; at most kUnknownKeysNamed of them, then how many more there are.
constexpr std::size_t kUnknownKeysNamed = 10;
// Caps both the comparison and the printed name, since editDistance takes a round for each byte of
// the name and runs once per known key. The cut is made on Windows-1252 bytes, before the
// conversion to UTF-8, so it cannot split a character.
constexpr std::size_t kNameShown = 64;

std::vector<std::string> unknownKeyWarnings(const ProfileFile& file) {
    std::vector<std::string> warnings;
    std::size_t unknown = 0;
    file.forEachKeyName(kServerConfigSection, [&](std::string_view name, bool key) {
        // A line without an equals sign is reported even if it spells a known name: MaxPlayers
        // alone on a line is unknown, and the nearest key named is MaxPlayers itself, at distance
        // 0.
        if (key && FindServerConfigKey(name))
            return;
        // Counting goes on after the limit while the costly comparison stops. With 13 unknown
        // keys, ten are named and the last warning speaks of 3 more.
        if (++unknown > kUnknownKeysNamed)
            return;
        const std::string_view compared = name.substr(0, kNameShown);
        const ServerConfigKey* nearest = nullptr;
        std::size_t best = SIZE_MAX;
        for (const ServerConfigKey& key : ServerConfigKeys()) {
            // Only a smaller distance replaces the best, so among equally near names the first in
            // the table is given. The loop's key hides the callback's bool of the same name; after
            // the loop, key is the bool again.
            if (const std::size_t d = editDistance(compared, key.name); d < best) {
                best = d;
                nearest = &key;
            }
        }
        std::string shown = VisibleText(Utf8FromWindows1252(compared));
        if (name.size() > kNameShown)
            shown += "...";
        warnings.push_back(shown +
                           (key ? ": the game knows no such key in ["
                                : ": a line with no \"=\", which the game reads as no key, in [") +
                           kServerConfigSection + "]; the nearest key it knows is " +
                           nearest->name);
    });
    if (unknown > kUnknownKeysNamed)
        warnings.push_back(std::to_string(unknown - kUnknownKeysNamed) + " more keys in [" +
                           kServerConfigSection + "] that the game does not know");
    return warnings;
}

// Integers by the form's rule, as the number typed.
Result<std::int32_t> parseTypedInteger(std::string_view text) {
    using Fault = TypedInteger::Fault;
    // Numbers that do not fit are refused rather than adjusted, and the message tells what would
    // have been stored. NotAnInteger leaves the switch for the general refusal at the end.
    const TypedInteger typed = ReadTypedInteger(text);
    const std::string stored = std::to_string(typed.stored);
    switch (typed.fault) {
    case Fault::None:
        return Result<std::int32_t>::Success(typed.stored);
    case Fault::NotAnInteger:
        break;
    case Fault::Beyond32Bits:
        return Result<std::int32_t>::Failure(
            "beyond the 32-bit range of -2147483648 to 2147483647; it would be stored as " +
            stored);
    case Fault::PastFormsLength:
        return Result<std::int32_t>::Failure(
            "longer than the " + std::to_string(kIntegerTextMaxChars) +
            " characters the form reads; it would be stored as " + stored);
    }
    return Result<std::int32_t>::Failure(kIntegerRefusal);
}

// These are code points, not bytes: the range from 0x80 to 0x9F holds the C1 controls, which some
// terminals obey like an escape sequence. As bytes, the same values are ordinary parts of UTF-8
// characters.
bool isShownAsEscape(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// The escape of the character or byte at `at`, with its length; empty for one shown as it is.
std::string escapeAt(std::string_view utf8, std::size_t at, std::size_t& length) {
    // A length of 0 means that no valid character starts here. The single byte is then escaped
    // whatever its value, so a stray 0xFF shows as \xFF, and length becomes 1 so that the caller's
    // loop moves on. The caller must pass a position inside the text.
    char32_t c = 0;
    length = DecodeUtf8Character(utf8, at, c);
    if (length == 0) {
        length = 1;
        c = static_cast<unsigned char>(utf8[at]);
    } else if (!isShownAsEscape(c)) {
        return {};
    }
    switch (c) {
    case 0x1B:
        return "\\e";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    default: {
        // Two hexadecimal digits are enough, as only control characters up to 0x9F and single
        // bytes get here.
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(c));
        return hex;
    }
    }
}

} // namespace

// A Choice is left out although its index is stored in the same number member, because its text in
// the file is a name.
bool IsNumberKey(const ServerConfigKey& key) {
    return key.kind == Kind::Integer || key.kind == Kind::Decimal || key.kind == Kind::Flag;
}

// Here and in the next two functions a key is recognised by the ServerConfig member it points to,
// so the spelling of its name in the file plays no part.
bool IsPasswordKey(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strZNOPassword;
}

bool IsRequiredKey(const ServerConfigKey& key) {
    return key.text == &ServerConfig::m_strGameName;
}

bool IsHostPortKey(const ServerConfigKey& key) {
    return key.number == &ServerConfig::m_lHostPort;
}

// An empty password stays empty, which lets the output tell that none is set.
std::string MaskedIfPassword(const ServerConfigKey& key, std::string value) {
    return IsPasswordKey(key) && !value.empty() ? kMaskedPassword : value;
}

// The result views either the constant mask or the caller's own text, so that text has to outlive
// it.
std::string_view MaskedViewIfPassword(const ServerConfigKey& key, std::string_view value) {
    return IsPasswordKey(key) && !value.empty() ? kMaskedPassword : value;
}

// Nothing is masked here: the password comes back as it is, and MaskedIfPassword is a separate
// step.
std::string ShownValue(const ServerConfigKey& key, const ServerConfig& config) {
    std::string number;
    return Utf8FromWindows1252(ShownText(key, config, number));
}

// The view returned points into config, the key's table of names or the caller's number, so all of
// them must outlive it. Only number kinds write to number; CheckServerConfig relies on that to
// tell where the view points.
std::string_view ShownText(const ServerConfigKey& key, const ServerConfig& config,
                           std::string& number) {
    switch (key.kind) {
    case Kind::Text:
        return config.*key.text;
    case Kind::Choice:
        // The reader gives only 0 or 1.
        return key.choice->names[config.*key.number == 0 ? 0 : 1];
    case Kind::Integer:
    case Kind::Decimal:
    case Kind::Flag:
        number = std::to_string(config.*key.number);
        return number;
    }
    return {};
}

std::string ChoiceNamesText(const ServerConfigKey& key) {
    std::string text;
    for (const char* name : key.choice->names) {
        if (!text.empty())
            text += ", ";
        text += '"';
        text += Utf8FromWindows1252(name);
        text += '"';
    }
    return text;
}

// Parsing changes no configuration; it returns either a value ready for ApplyConfigValue or the
// reason for the refusal. A caller can thus parse several values and apply none if one fails.
Result<ConfigValue> ParseConfigValue(const ServerConfigKey& key, std::string_view utf8) {
    using Parsed = Result<ConfigValue>;
    switch (key.kind) {
    case Kind::Text: {
        Result<std::string> ansi = ExactWindows1252FromUtf8(utf8);
        if (!ansi.ok)
            return Parsed::Failure(std::move(ansi.reason));
        // This test and the one for an empty name look at the converted bytes, as those are what
        // gets stored.
        if (const char* why = UnstorableValueReason(ansi.value))
            return Parsed::Failure(why);
        if (IsRequiredKey(key) && ansi.value.empty())
            return Parsed::Failure(kGameNameRefusal);
        return Parsed::Success({&key, std::move(ansi.value), 0});
    }
    case Kind::Choice: {
        const auto& names = key.choice->names;
        // The index of the matching name is the number stored for the key, 0 or 1.
        for (const std::int32_t index : {0, 1}) {
            if (EqualsIgnoringAsciiCase(utf8, names[static_cast<std::size_t>(index)]))
                return Parsed::Success({&key, {}, index});
        }
        return Parsed::Failure(std::string("the ") + key.choice->listName + " is one of " +
                               ChoiceNamesText(key));
    }
    case Kind::Integer:
    case Kind::Decimal: {
        const Result<std::int32_t> number = parseTypedInteger(utf8);
        if (!number.ok)
            return Parsed::Failure(number.reason);
        if (key.limits && !InRange(number.value, *key.limits))
            return Parsed::Failure(FormatRangeRefusal(*key.limits));
        // Stricter than the check of an existing file: formAccepts has no port test, so an
        // unusable port found in a file brings a warning from gameReadWarnings, while the same
        // port typed here is refused.
        if (IsHostPortKey(key) && !IsUsableHostPort(number.value))
            return Parsed::Failure(kHostPortRefusal);
        return Parsed::Success({&key, {}, number.value});
    }
    case Kind::Flag:
        // Compared as text, so 01, a 1 with a space or an empty value is refused even where a
        // number could be read from it.
        if (utf8 != "0" && utf8 != "1")
            return Parsed::Failure("a flag is 0 or 1");
        return Parsed::Success({&key, {}, utf8 == "1" ? 1 : 0});
    }
    return Parsed::Failure("unknown kind of key");
}

// Choices go the way of numbers, since ParseConfigValue has put their index there.
void ApplyConfigValue(const ConfigValue& value, ServerConfig& config) {
    if (value.key->kind == Kind::Text)
        config.*value.key->text = value.text;
    else
        config.*value.key->number = value.number;
}

ConfigFindings CheckServerConfig(const ProfileFile& file) {
    const auto& keys = ServerConfigKeys();
    // Each value is held once, here, whatever is said about it.
    auto read = std::make_shared<ConfigFindings::Read>();
    // config refers to the object inside read, not to a copy, so views into it stay valid when the
    // shared pointer is handed to the findings at the end.
    const ServerConfig& config = read->config = ReadServerConfig(file);
    // texts runs parallel to the key table: the same index gives a key and its text in the file,
    // if it has one.
    read->texts = FindServerConfigTexts(file);

    const std::vector<std::size_t> order = KeysInFileOrder(file);
    ConfigFindings findings;
    // Warnings about the file as a whole carry no key and come before those about single keys,
    // which follow the order of the file.
    for (std::string& message : sectionWarnings(file))
        findings.warnings.push_back({nullptr, {}, std::move(message)});
    for (std::string& message : unknownKeyWarnings(file))
        findings.warnings.push_back({nullptr, {}, std::move(message)});
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        if (Result<> accepted = formAccepts(key, config); !accepted.ok) {
            std::string number;
            std::string_view shown = ShownText(key, config, number);
            // A number's digits are in the local string, which ends with this block. They are
            // moved into read->shown and the view is pointed there; shown must keep its elements
            // in place as it grows, because earlier findings view them.
            if (!number.empty())
                shown = read->shown.emplace_back(std::move(number));
            findings.problems.push_back({&key, shown, std::move(accepted.reason)});
        }
    }
    for (const std::size_t index : order) {
        const ServerConfigKey& key = keys[index];
        const std::optional<std::string>& text = read->texts[index];
        // A key that the file does not hold has no text to compare with the game's reading. The
        // loop above judges it all the same, by the value the reader gave it.
        if (!text)
            continue;
        for (std::string& message : gameReadWarnings(key, *text, config))
            findings.warnings.push_back(
                {&key, MaskedViewIfPassword(key, *text), std::move(message)});
    }
    findings.read = std::move(read);
    return findings;
}

std::string VisibleText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        std::size_t length = 0;
        const std::string escape = escapeAt(utf8, at, length);
        if (!escape.empty()) {
            out += escape;
        } else if (utf8[at] == '\\') {
            // Doubled only where the text after it would otherwise read as an escape.
            const std::size_t next = at + 1;
            std::size_t nextLength = 0;
            // C:\temp becomes C:\\temp, since \t would read as a tab, while C:\Games stays as it
            // is. A backslash before a real ESC is doubled too: a single one would give \\e, which
            // reads as a backslash and the letter e. At the end of the text it stays single.
            const bool escapeFollows =
                next < utf8.size() &&
                (std::string_view("\\etnrx").find(utf8[next]) != std::string_view::npos ||
                 !escapeAt(utf8, next, nextLength).empty());
            out += escapeFollows ? "\\\\" : "\\";
        } else {
            // escapeAt has set length to the whole character, so one of several bytes is copied in
            // one go.
            out += utf8.substr(at, length);
        }
        at += length;
    }
    return out;
}

std::string FindingLine(const ConfigFinding& finding) {
    std::ostringstream line;
    WriteFindingLine(line, finding);
    return std::move(line).str();
}

void WriteFindingLine(std::ostream& out, const ConfigFinding& finding) {
    // Such a message stands alone. It is written unescaped, which is why unknownKeyWarnings
    // escapes the names from the file when it builds the message.
    if (!finding.key) {
        out << finding.message;
        return;
    }
    out << finding.key->name << '=';
    WriteVisibleText(out, finding.value);
    out << ": " << finding.message;
}

void WriteVisibleText(std::ostream& out, std::string_view windows1252) {
    WriteVisibleText(windows1252, false, [&out](std::string_view piece) { out << piece; });
}

// Converts and escapes a long value piece by piece, so that no second copy of the whole is held,
// with the same output as VisibleText on all of it at once.
void WriteVisibleText(std::string_view text, bool utf8,
                      const std::function<void(std::string_view)>& out) {
    constexpr std::size_t kPiece = 16 * 1024;
    for (std::size_t at = 0; at < text.size();) {
        // A piece never ends in a backslash, whose escape depends on the character after it,
        // nor inside a UTF-8 character.
        std::size_t end = std::min(at + kPiece, text.size());
        // Moves the end forward until a cut is allowed. If byte 16383 is 0xC3 and byte 16384 is
        // 0xA9, the two bytes of one character, end goes from 16384 to 16385. A UTF-8 character
        // has at most three continuation bytes, so the count stops a run of stray ones from
        // stretching the piece.
        for (int continuation = 0; end < text.size(); ++end) {
            const auto next = static_cast<unsigned char>(text[end]);
            const bool inside = utf8 && (next & 0xC0) == 0x80 && ++continuation <= 3;
            if (text[end - 1] != '\\' && !inside)
                break;
        }
        const std::string_view piece = text.substr(at, end - at);
        out(VisibleText(utf8 ? std::string(piece) : Utf8FromWindows1252(piece)));
        at = end;
    }
}
