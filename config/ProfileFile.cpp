#include "config/ProfileFile.h"

#include "config/Windows1252.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\x1A';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

// Windows-1252 letters, folded the way a Unicode case-insensitive compare folds them. Apart from
// EqualsIgnoringAsciiCase on purpose: section and key names are looked up as the game's reader
// looks them up, which folds these letters too; every other name compare folds ASCII only.
unsigned char foldCase(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A: // S caron
    case 0x8C: // OE
    case 0x8E: // Z caron
        return static_cast<unsigned char>(c + 0x10);
    case 0x9F: // Y diaeresis
        return 0xFF;
    default:
        return c;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(static_cast<unsigned char>(x)) ==
                      foldCase(static_cast<unsigned char>(y));
           });
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The next place of one byte from a position on. The answer is kept, so that walking a file
// line by line searches each stretch of it once, even where the byte is rare or absent (a
// file of CR line ends is not searched to its end for an LF at every line).
class ByteSearch {
public:
    ByteSearch(std::string_view text, char byte) : m_text(text), m_byte(byte) {}
    // The first place at or after `at` that holds the byte, or the text's size. `at` must not
    // go back between calls.
    std::size_t from(std::size_t at) {
        if (m_known && m_hit >= at)
            return m_hit;
        const void* hit = at < m_text.size()
                              ? std::memchr(m_text.data() + at, m_byte, m_text.size() - at)
                              : nullptr;
        m_hit = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - m_text.data())
                    : m_text.size();
        m_known = true;
        return m_hit;
    }

private:
    std::string_view m_text;
    char m_byte;
    bool m_known = false;
    std::size_t m_hit = 0;
};

// The loaded lines that can matter to a lookup, from a line start on: a header holds "[" and
// a key holds "=", so every other line (blank lines, above all) is skipped by the byte search.
class CandidateLines {
public:
    CandidateLines(std::string_view text, bool keysToo)
        : m_text(text), m_keysToo(keysToo), m_bracket(text, '['), m_equals(text, '='),
          m_cr(text, '\r'), m_lf(text, '\n') {}

    // Where the first such line at or after the line start `at` starts, or the text's size.
    std::size_t next(std::size_t at) {
        std::size_t hit = m_bracket.from(at);
        if (m_keysToo)
            hit = std::min(hit, m_equals.from(at));
        if (hit == m_text.size())
            return hit;
        while (hit > at && !isLineEnd(m_text[hit - 1]))
            --hit;
        return hit;
    }
    // Where the text of the line that starts at `start` ends: at its CR or LF, or the size.
    std::size_t textEnd(std::size_t start) { return std::min(m_cr.from(start), m_lf.from(start)); }
    std::size_t eolLength(std::size_t textEnd) const {
        if (textEnd == m_text.size())
            return 0;
        return m_text[textEnd] == '\r' && textEnd + 1 < m_text.size() && m_text[textEnd + 1] == '\n'
                   ? 2
                   : 1;
    }

private:
    std::string_view m_text;
    bool m_keysToo;
    ByteSearch m_bracket, m_equals, m_cr, m_lf;
};

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool hasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Quotes protect what a reader would otherwise take away: blanks and controls at either end
// (some readers trim more than space and tab), and an outer pair of equal quotes.
bool needsQuotes(std::string_view value) {
    if (value.empty())
        return false;
    const auto trimmable = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F || b == 0xA0;
    };
    if (trimmable(value.front()) || trimmable(value.back()))
        return true;
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

} // namespace

bool IsWritableValue(std::string_view value) {
    return !hasLineBreakOrNul(value);
}

bool IsWritableKeyName(std::string_view key) {
    const std::string_view name = trim(key);
    return !name.empty() && !hasLineBreakOrNul(key) && name.find('=') == std::string_view::npos &&
           name.front() != ';' && name.front() != '[';
}

bool IsWritableSectionName(std::string_view section) {
    return !hasLineBreakOrNul(section);
}

ProfileFile ProfileFile::fromBytes(std::string bytes) {
    ProfileFile file;
    if (bytes.starts_with(kUtf8Bom)) {
        file.m_hasBom = true;
        bytes.erase(0, kUtf8Bom.size());
    }
    file.m_original = std::move(bytes);
    // Added lines take the file's first line end.
    const std::string_view all = file.m_original;
    if (const auto end = all.find_first_of("\r\n"); end != std::string_view::npos)
        file.m_eol =
            all[end] == '\r' && all.substr(end + 1).starts_with('\n') ? "\r\n" : all.substr(end, 1);
    return file;
}

ProfileFile::Parsed ProfileFile::classify(std::string_view text) {
    Parsed line;
    std::size_t b = 0, e = text.size();
    while (b < e && isTrimmed(text[b]))
        ++b;
    while (e > b && isTrimmed(text[e - 1]))
        --e;
    const std::string_view trimmed = text.substr(b, e - b);
    const auto setName = [&](std::size_t from, std::size_t to) {
        while (from < to && isTrimmed(text[from]))
            ++from;
        while (to > from && isTrimmed(text[to - 1]))
            --to;
        line.nameBegin = from;
        line.nameLength = to - from;
    };
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (const auto close = trimmed.front() == '[' ? trimmed.rfind(']') : trimmed.npos;
               close != std::string_view::npos) {
        // Only a line that starts with "[" is searched for its "]": a key's value may be most
        // of the file.
        line.kind = LineKind::Header;
        setName(b + 1, b + close);
    } else if (trimmed.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (const auto equals = trimmed.find('='); equals != std::string_view::npos) {
        line.kind = LineKind::Key;
        setName(b, b + equals);
        std::size_t valueBegin = b + equals + 1;
        while (valueBegin < e && isTrimmed(text[valueBegin]))
            ++valueBegin;
        line.valueBegin = valueBegin;
        line.valueLength = e - valueBegin;
    }
    return line;
}

std::optional<ProfileFile::KeyLine> ProfileFile::keyLineOf(std::string_view line) {
    const Parsed parsed = classify(line);
    if (parsed.kind != LineKind::Key)
        return std::nullopt;
    return KeyLine{line.substr(parsed.nameBegin, parsed.nameLength), parsed.valueBegin,
                   parsed.valueLength};
}

std::optional<std::string_view> ProfileFile::commentTextOf(std::string_view line) {
    if (classify(line).kind != LineKind::Comment)
        return std::nullopt;
    return line.substr(line.find(';') + 1);
}

bool ProfileFile::sameName(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(a, b);
}

std::vector<ProfileFile::LineEdit> ProfileFile::lineEdits() const {
    std::vector<LineEdit> edits;
    const auto at = [&](std::size_t offset) -> LineEdit& {
        if (edits.empty() || edits.back().offset != offset)
            edits.push_back({offset, {}, {}});
        return edits.back();
    };
    auto replaced = m_replaced.begin();
    auto added = m_added.begin();
    // Lines added before a loaded line come before its replacement, as bytes() writes them.
    while (replaced != m_replaced.end() || added != m_added.end()) {
        if (added != m_added.end() &&
            (replaced == m_replaced.end() || added->first <= replaced->first)) {
            LineEdit& edit = at(added->first);
            edit.added.assign(added->second.begin(), added->second.end());
            ++added;
        } else {
            at(replaced->first).replacement = replaced->second.text;
            ++replaced;
        }
    }
    return edits;
}

// Calls visit(const LineRef&) for the lines at or after `from` that can be headers (and, with
// `keysToo`, keys), in file order, until it returns false. Lines added before a loaded line
// come before it.
template <class Visit> void ProfileFile::walk(Position from, bool keysToo, Visit&& visit) const {
    const std::string_view original = m_original;
    CandidateLines lines(original, keysToo);
    auto added = m_added.lower_bound(from.offset);
    auto replaced = m_replaced.lower_bound(from.offset);
    std::size_t at = from.offset;
    for (;;) {
        const std::size_t start = lines.next(at);
        if (added != m_added.end() && added->first <= start) {
            const std::vector<std::string>& group = added->second;
            std::size_t slot = added->first == from.offset ? std::min(from.slot, group.size()) : 0;
            for (; slot < group.size(); ++slot) {
                const Position here{added->first, slot};
                if (!visit(LineRef{here, {here.offset, slot + 1}, group[slot], 0}))
                    return;
            }
            ++added;
            continue;
        }
        if (start == original.size())
            return;
        const std::size_t textEnd = lines.textEnd(start);
        const std::size_t next = textEnd + lines.eolLength(textEnd);
        LineRef line{
            {start, kLoaded}, {next, 0}, original.substr(start, textEnd - start), textEnd - start};
        while (replaced != m_replaced.end() && replaced->first < start)
            ++replaced;
        if (replaced != m_replaced.end() && replaced->first == start)
            line.text = replaced->second.text;
        if (!visit(line))
            return;
        at = next;
    }
}

std::string_view ProfileFile::textAt(Position at) const {
    if (at.slot != kLoaded)
        return m_added.at(at.offset)[at.slot];
    if (const auto replaced = m_replaced.find(at.offset); replaced != m_replaced.end())
        return replaced->second.text;
    const std::size_t end = std::string_view(m_original).find_first_of("\r\n", at.offset);
    return std::string_view(m_original).substr(at.offset, end - at.offset);
}

std::string_view ProfileFile::rawValueOf(std::string_view text, const Parsed& parsed) {
    std::string_view value = text.substr(parsed.valueBegin, parsed.valueLength);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (const auto nul = value.find('\0'); nul != std::string_view::npos)
        value = value.substr(0, nul);
    return value;
}

std::string ProfileFile::toFileText(std::string_view ansi) const {
    return m_hasBom ? Utf8FromWindows1252(ansi) : std::string(ansi);
}

void ProfileFile::appendFileText(std::string& out, std::string_view ansi) const {
    if (!m_hasBom) {
        out += ansi;
        return;
    }
    WriteUtf8FromWindows1252(ansi, [&](std::string_view piece) { out += piece; });
}

std::string ProfileFile::toAnsi(std::string_view fileText) const {
    return m_hasBom ? Windows1252FromUtf8(fileText) : std::string(fileText);
}

bool ProfileFile::nameMatches(std::string_view name, std::string_view ansiName) const {
    if (!m_hasBom || isAscii(name))
        return equalsIgnoringCase(name, ansiName);
    return equalsIgnoringCase(Windows1252FromUtf8(name), ansiName);
}

ProfileFile::SectionScan ProfileFile::scanSection(std::string_view section,
                                                  std::span<const std::string_view> keys) const {
    SectionScan scan;
    scan.keys.resize(keys.size());
    walk({0, 0}, false, [&](const LineRef& line) {
        const Parsed parsed = classify(line.text);
        if (parsed.kind != LineKind::Header ||
            !nameMatches(line.text.substr(parsed.nameBegin, parsed.nameLength), section))
            return true;
        scan.header = line.at;
        scan.newKey = line.after;
        return false;
    });
    if (!scan.header || keys.empty())
        return scan;
    std::size_t missing = keys.size();
    std::string ansiName;
    walk(scan.newKey, true, [&](const LineRef& line) {
        const Parsed parsed = classify(line.text);
        if (parsed.kind == LineKind::Header)
            return false;
        if (parsed.kind != LineKind::Key)
            return true;
        scan.newKey = line.after;
        // The name is converted once for all the keys asked for.
        std::string_view name = line.text.substr(parsed.nameBegin, parsed.nameLength);
        if (m_hasBom && !isAscii(name)) {
            ansiName = Windows1252FromUtf8(name);
            name = ansiName;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!scan.keys[i] && equalsIgnoringCase(name, keys[i])) {
                scan.keys[i] = line;
                --missing;
            }
        }
        // Once every key is found, where a new one would go no longer matters.
        return missing > 0;
    });
    return scan;
}

std::vector<std::string_view> ProfileFile::pieces() const {
    const std::string_view original = m_original;
    // Lines added at the end follow a last line that has no line end yet.
    const bool endsOpen = !original.empty() && !isLineEnd(original.back());
    std::vector<std::string_view> out;
    const auto add = [&](std::string_view piece) {
        if (!piece.empty())
            out.push_back(piece);
    };
    if (m_hasBom)
        add(kUtf8Bom);
    std::size_t at = 0;
    auto replaced = m_replaced.begin();
    auto added = m_added.begin();
    while (replaced != m_replaced.end() || added != m_added.end()) {
        if (added != m_added.end() &&
            (replaced == m_replaced.end() || added->first <= replaced->first)) {
            add(original.substr(at, added->first - at));
            at = added->first;
            if (at == original.size() && endsOpen)
                add(m_eol);
            for (const std::string& text : added->second) {
                add(text);
                add(m_eol);
            }
            ++added;
        } else {
            add(original.substr(at, replaced->first - at));
            add(replaced->second.text);
            at = replaced->first + replaced->second.loadedLength;
            ++replaced;
        }
    }
    add(original.substr(at));
    return out;
}

std::string ProfileFile::bytes() const {
    const std::vector<std::string_view> all = pieces();
    std::size_t size = 0;
    for (const std::string_view piece : all)
        size += piece.size();
    std::string out;
    out.reserve(size);
    for (const std::string_view piece : all)
        out += piece;
    return out;
}

void ProfileFile::forEachKeyName(std::string_view section,
                                 const std::function<void(std::string_view, bool)>& visit) const {
    const SectionScan scan = scanSection(trim(section), {});
    if (!scan.header)
        return;
    std::string ansiName;
    const auto named = [&](std::string_view name, bool key) {
        if (m_hasBom && !isAscii(name)) {
            ansiName = Windows1252FromUtf8(name);
            name = ansiName;
        }
        visit(name, key);
    };
    // The walk looks only at lines with "[" or "="; the loaded lines it passes over between
    // them are the ones that are neither.
    const std::string_view original = m_original;
    std::size_t gapFrom = scan.newKey.offset;
    const auto passedOver = [&](std::size_t to) {
        for (std::size_t at = gapFrom; at < to;) {
            const std::size_t end = std::min(original.find_first_of("\r\n", at), to);
            const std::string_view text = original.substr(at, end - at);
            if (classify(text).kind == LineKind::Other)
                named(trim(text), false);
            at = end + 1;
        }
    };
    bool ended = false;
    walk(scan.newKey, true, [&](const LineRef& line) {
        if (line.at.slot == kLoaded) {
            passedOver(line.at.offset);
            gapFrom = line.after.offset;
        }
        const Parsed parsed = classify(line.text);
        if (parsed.kind == LineKind::Header) {
            ended = true;
            return false;
        }
        if (parsed.kind == LineKind::Key)
            named(line.text.substr(parsed.nameBegin, parsed.nameLength), true);
        return true;
    });
    if (!ended)
        passedOver(original.size());
}

std::vector<std::size_t> ProfileFile::sectionHeaderLines(std::string_view section) const {
    section = trim(section);
    std::vector<std::size_t> offsets;
    walk({0, 0}, false, [&](const LineRef& line) {
        const Parsed parsed = classify(line.text);
        if (line.at.slot == kLoaded && parsed.kind == LineKind::Header &&
            nameMatches(line.text.substr(parsed.nameBegin, parsed.nameLength), section))
            offsets.push_back(line.at.offset);
        return true;
    });
    // Each line end before a header's start (CR, LF or CRLF) is one line more.
    std::vector<std::size_t> numbers;
    std::size_t line = 1, at = 0;
    const std::string_view text = m_original;
    for (const std::size_t offset : offsets) {
        for (; at < offset; ++at) {
            if (text[at] == '\n' ||
                (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))
                ++line;
        }
        numbers.push_back(line);
    }
    return numbers;
}

std::optional<std::string> ProfileFile::findString(std::string_view section,
                                                   std::string_view key) const {
    return std::move(findStrings(section, std::span(&key, 1)).front());
}

// The lookup's names are trimmed as the file's names are.
ProfileFile::SectionScan ProfileFile::scanTrimmed(std::string_view section,
                                                  std::span<const std::string_view> keys) const {
    std::vector<std::string_view> wanted(keys.begin(), keys.end());
    for (std::string_view& key : wanted)
        key = trim(key);
    return scanSection(trim(section), wanted);
}

std::vector<std::optional<std::string>>
ProfileFile::findStrings(std::string_view section, std::span<const std::string_view> keys) const {
    const std::vector<std::optional<std::string_view>> raw = findRawStrings(section, keys);
    std::vector<std::optional<std::string>> values(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (raw[i])
            values[i] = toAnsi(*raw[i]);
    }
    return values;
}

std::vector<std::optional<std::string_view>>
ProfileFile::findRawStrings(std::string_view section,
                            std::span<const std::string_view> keys) const {
    const SectionScan scan = scanTrimmed(section, keys);
    std::vector<std::optional<std::string_view>> values(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (scan.keys[i])
            values[i] = rawValueOf(scan.keys[i]->text, classify(scan.keys[i]->text));
    }
    return values;
}

std::vector<std::optional<std::size_t>>
ProfileFile::findStringPositions(std::string_view section,
                                 std::span<const std::string_view> keys) const {
    const SectionScan scan = scanTrimmed(section, keys);
    std::vector<std::optional<std::size_t>> positions(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (scan.keys[i])
            positions[i] = byteOffset(scan.keys[i]->at);
    }
    return positions;
}

// Where bytes() puts the line that stands at `at`: the edits before it move it by what they
// add or take away, so the cost grows with the edits, not with the file.
std::size_t ProfileFile::byteOffset(Position at) const {
    std::size_t offset = (m_hasBom ? kUtf8Bom.size() : 0) + at.offset;
    for (auto r = m_replaced.begin(); r != m_replaced.end() && r->first < at.offset; ++r)
        offset = offset + r->second.text.size() - r->second.loadedLength;
    for (auto a = m_added.begin(); a != m_added.end() && a->first <= at.offset; ++a) {
        // Lines added before a loaded line come before it; before an added one, only those of
        // lower slots.
        const std::size_t before =
            a->first < at.offset ? a->second.size() : std::min(at.slot, a->second.size());
        // bytes() ends an open last line before the lines added at the end.
        if (a->first == m_original.size() && !m_original.empty() && !isLineEnd(m_original.back()))
            offset += m_eol.size();
        for (std::size_t slot = 0; slot < before; ++slot)
            offset += a->second[slot].size() + m_eol.size();
    }
    return offset;
}

std::string StringOrFallback(std::optional<std::string> value, std::string_view fallback) {
    if (value)
        return std::move(*value);
    while (!fallback.empty() && fallback.back() == ' ')
        fallback.remove_suffix(1);
    return std::string(fallback);
}

std::string ProfileFile::getString(std::string_view section, std::string_view key,
                                   std::string_view fallback) const {
    return StringOrFallback(findString(section, key), fallback);
}

std::int32_t ProfileFile::getInt(std::string_view section, std::string_view key,
                                 std::int32_t fallback) const {
    return IntOrFallback(findString(section, key), fallback);
}

std::int32_t IntOrFallback(std::optional<std::string_view> value, std::int32_t fallback) {
    if (!value || value->empty())
        return fallback;
    const std::string_view text = *value;
    std::size_t at = 0;
    while (at < text.size() && static_cast<unsigned char>(text[at]) <= ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    std::uint32_t base = 10;
    if (at + 1 < text.size() && text[at] == '0') {
        switch (text[at + 1]) {
        case 'x':
            base = 16;
            break;
        case 'o':
            base = 8;
            break;
        case 'b':
            base = 2;
            break;
        default:
            break;
        }
        if (base != 10)
            at += 2;
    }
    std::uint32_t sum = 0; // unsigned, so that the sum wraps modulo 2^32 as the API's does
    for (; at < text.size(); ++at) {
        const char c = text[at];
        std::uint32_t digit = base;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        if (digit >= base)
            break;
        sum = sum * base + digit;
    }
    if (negative)
        sum = 0u - sum;
    return static_cast<std::int32_t>(sum);
}

void ProfileFile::replaceText(Position at, std::size_t loadedLength, std::string text) {
    if (at.slot != kLoaded)
        m_added.at(at.offset)[at.slot] = std::move(text);
    else if (auto replaced = m_replaced.find(at.offset); replaced != m_replaced.end())
        replaced->second.text = std::move(text);
    else
        m_replaced.emplace(at.offset, Replacement{loadedLength, std::move(text)});
    m_changed = true;
}

ProfileFile::Position ProfileFile::addLine(Position at, std::string text) {
    std::vector<std::string>& group = m_added[at.offset];
    at.slot = std::min(at.slot, group.size());
    group.insert(group.begin() + static_cast<std::ptrdiff_t>(at.slot), std::move(text));
    m_changed = true;
    return at;
}

ProfileFile::SetResult ProfileFile::setString(std::string_view section, std::string_view key,
                                              std::string_view value) {
    const KeyValue pair{key, value};
    return setStrings(section, std::span(&pair, 1)).front();
}

std::vector<ProfileFile::SetResult> ProfileFile::setStrings(std::string_view section,
                                                            std::span<const KeyValue> pairs) {
    std::vector<SetResult> results(pairs.size(), SetResult::Refused);
    if (!IsWritableSectionName(section))
        return results;
    section = trim(section);
    // The pairs that can be written, and their names as the file holds them.
    std::vector<std::size_t> writable;
    std::vector<std::string_view> keys;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (IsWritableKeyName(pairs[i].key) && IsWritableValue(pairs[i].value)) {
            writable.push_back(i);
            keys.push_back(trim(pairs[i].key));
        }
    }
    SectionScan scan = scanSection(section, keys);
    // Where each key's line stands once written, for a later pair of the same name.
    std::vector<std::optional<Position>> written(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string_view value = pairs[writable[k]].value;
        SetResult& result = results[writable[k]];
        // The line's text with `value` put between `before` and `after`, built in one string: a
        // value may be most of the file.
        const bool quoted = needsQuotes(value);
        const auto line = [&](std::string_view before, std::string_view after) {
            std::string text;
            const std::size_t length = m_hasBom ? Utf8LengthFromWindows1252(value) : value.size();
            text.reserve(before.size() + length + 2 + after.size());
            text += before;
            if (quoted)
                text += '"';
            appendFileText(text, value);
            if (quoted)
                text += '"';
            text += after;
            return text;
        };

        std::optional<Position> at;
        std::size_t loadedLength = 0;
        if (scan.keys[k]) {
            at = scan.keys[k]->at;
            loadedLength = scan.keys[k]->loadedLength;
        }
        for (std::size_t j = 0; j < k; ++j) {
            if (written[j] && equalsIgnoringCase(keys[j], keys[k])) {
                at = written[j];
                loadedLength = scan.keys[j] ? scan.keys[j]->loadedLength : 0;
                break;
            }
        }
        if (at) {
            // Read afresh: an earlier edit may have replaced the text the scan saw.
            const std::string_view text = textAt(*at);
            const Parsed parsed = classify(text);
            written[k] = at;
            const std::string_view raw = rawValueOf(text, parsed);
            if (m_hasBom ? ReadsAsWindows1252(raw, value) : raw == value) {
                result = SetResult::Unchanged;
                continue;
            }
            replaceText(*at, loadedLength,
                        line(text.substr(0, parsed.valueBegin),
                             text.substr(parsed.valueBegin + parsed.valueLength)));
            result = SetResult::Changed;
            continue;
        }
        if (!scan.header) {
            // A missing section goes at the end of the file, after everything added there.
            scan.header = addLine({m_original.size(), kLoaded}, '[' + toFileText(section) + ']');
            scan.newKey = {scan.header->offset, scan.header->slot + 1};
        }
        written[k] = addLine(scan.newKey, line(toFileText(keys[k]) + '=', {}));
        scan.newKey.slot = written[k]->slot + 1;
        result = SetResult::Changed;
    }
    return results;
}
