/*
 * Keeps an INI file as a plain table of lines and looks names up by walking it. fromBytes cuts the
 * bytes into m_lines and notes in m_headers, in ascending order, which of them are section
 * headers; other lines are classified when a lookup reaches them. setString replaces or inserts a
 * line, whose text then lives in m_edits, while m_original stays as loaded. bytes() joins the two
 * again, so a line nobody edited comes out exactly as it went in. Callers pass and receive
 * Windows-1252 text; the byte order mark decides whether the file's own text is UTF-8.
 */
#include "ReferenceProfileFile.h"

#include "config/ProfileFile.h"
#include "config/Windows1252.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// CR is here although it ends a line, because names passed in by callers are trimmed with the same
// rule.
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

// Windows-1252 letters, folded the way a Unicode case-insensitive compare folds them.
unsigned char foldCase(unsigned char c) {
    // 0xD7 lies among the capitals but is the multiplication sign, so it has no lower case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    // These capitals lie outside the regular ranges: 0x8A becomes 0x9A, and 0x9F becomes 0xFF,
    // which no common offset would give.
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

// Quotes protect what a reader would otherwise take away: blanks and controls at either end
// (some readers trim more than space and tab), and an outer pair of equal quotes.
bool needsQuotes(std::string_view value) {
    // Nothing after the equals sign already reads back as an empty value.
    if (value.empty())
        return false;
    const auto trimmable = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F || b == 0xA0;
    };
    if (trimmable(value.front()) || trimmable(value.back()))
        return true;
    // Reading takes one outer pair away, so a value that is itself "a" in quotes needs a second
    // pair around it to come back whole. A single quote character alone is no pair.
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

} // namespace

ReferenceProfileFile ReferenceProfileFile::fromBytes(std::string bytes) {
    ReferenceProfileFile file;
    // The mark is taken off here and put back by bytes(), so line offsets count from the first
    // byte after it.
    if (bytes.starts_with(kUtf8Bom)) {
        file.m_hasBom = true;
        bytes.erase(0, kUtf8Bom.size());
    }
    file.m_original = std::move(bytes);
    const std::string_view all = file.m_original;
    const char* const data = all.data();
    const std::size_t size = all.size();
    file.m_lines.reserve(size / 40 + 1); // a guess at the line count; growth handles the rest
    bool eolSeen = false;
    // The next LF is remembered, so that a file of CR line ends is not searched to its end
    // for every line.
    std::size_t nextLf = 0;
    for (std::size_t at = 0; at < size;) {
        if (at >= nextLf) {
            const void* lf = std::memchr(data + at, '\n', size - at);
            nextLf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
        }
        // Searched only up to the next LF, so the nearer of the two ends the line. In "a=1\r\nb"
        // the LF is at 4 and the CR at 3: the first line has length 3 and a line end of 2, and the
        // next starts at 5.
        const void* cr = std::memchr(data + at, '\r', nextLf - at);
        const std::size_t end =
            cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : nextLf;
        Line line;
        line.begin = at;
        line.length = end - at;
        if (end < size)
            line.eolLength = (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
        // The file's first line end becomes the one given to inserted lines, even if later lines
        // end differently.
        if (line.eolLength != 0 && !eolSeen) {
            file.m_eol = std::string(all.substr(end, line.eolLength));
            eolSeen = true;
        }
        // Only headers are needed to find a section; the other lines are told apart when a
        // lookup reaches their section.
        std::size_t first = at;
        while (first < end && isTrimmed(data[first]))
            ++first;
        // A line with "[" but no "]" is no header; classify then settles it as a key or something
        // else right away.
        if (first < end && data[first] == '[')
            classify(line, all.substr(line.begin, line.length));
        else
            line.kind = LineKind::Unknown;
        if (line.kind == LineKind::Header)
            file.m_headers.push_back(file.m_lines.size());
        // A file that ends with a line end gets no extra empty line, as the loop stops at the last
        // byte.
        file.m_lines.push_back(line);
        at = end + line.eolLength;
    }
    return file;
}

// All offsets stored are relative to `text`, so they hold for loaded and edited lines alike, as
// long as they are used with textOf of the same line. The order of the tests matters: a comment or
// header containing "=" must not become a key.
void ReferenceProfileFile::classify(Line& line, std::string_view text) {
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
    line.nameBegin = line.nameLength = line.valueBegin = line.valueLength = 0;
    if (trimmed.empty()) {
        line.kind = LineKind::Blank;
    } else if (const auto close = trimmed.rfind(']');
               trimmed.front() == '[' && close != std::string_view::npos) {
        // The last "]" closes the name, so "[a]b]" is the section "a]b", and text after that
        // bracket is ignored.
        line.kind = LineKind::Header;
        setName(b + 1, b + close);
    } else if (trimmed.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (const auto equals = trimmed.find('='); equals != std::string_view::npos) {
        line.kind = LineKind::Key;
        setName(b, b + equals);
        // In "  Key = 1", b is 2 and the equals sign is 4 further on. The name is trimmed to 3
        // characters from 2, the value search starts at 7, skips the blank and gives 1 character
        // at 8. Only the first equals sign splits the line.
        std::size_t valueBegin = b + equals + 1;
        while (valueBegin < e && isTrimmed(text[valueBegin]))
            ++valueBegin;
        // For an empty value this is still the place where a new one goes.
        line.valueBegin = valueBegin;
        line.valueLength = e - valueBegin;
    } else {
        line.kind = LineKind::Other;
    }
}

// Returns a classified copy and leaves the table as it is, so an Unknown line is worked out again
// at each lookup. Headers are never Unknown, which is why loops may test m_lines for them
// directly.
ReferenceProfileFile::Line ReferenceProfileFile::parsed(std::size_t index) const {
    Line line = m_lines[index];
    if (line.kind == LineKind::Unknown)
        classify(line, textOf(line));
    return line;
}

// The view points into m_original or m_edits; copy it before a call that changes an edit.
std::string_view ReferenceProfileFile::textOf(const Line& line) const {
    if (line.edit >= 0)
        return m_edits[static_cast<std::size_t>(line.edit)].text;
    return std::string_view(m_original).substr(line.begin, line.length);
}

std::string_view ReferenceProfileFile::eolOf(const Line& line) const {
    if (line.edit >= 0)
        return m_edits[static_cast<std::size_t>(line.edit)].eol;
    return std::string_view(m_original).substr(line.begin + line.length, line.eolLength);
}

std::string_view ReferenceProfileFile::nameOf(const Line& line) const {
    return textOf(line).substr(line.nameBegin, line.nameLength);
}

std::string ReferenceProfileFile::valueOf(const Line& line) const {
    std::string_view value = textOf(line).substr(line.valueBegin, line.valueLength);
    // Quotes go before the cut at NUL. The other way round, a quoted value with a NUL inside would
    // lose its closing quote and keep the opening one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (const auto nul = value.find('\0'); nul != std::string_view::npos)
        value = value.substr(0, nul);
    return toAnsi(value);
}

std::string ReferenceProfileFile::toFileText(std::string_view ansi) const {
    return m_hasBom ? Utf8FromWindows1252(ansi) : std::string(ansi);
}

std::string ReferenceProfileFile::toAnsi(std::string_view fileText) const {
    return m_hasBom ? Windows1252FromUtf8(fileText) : std::string(fileText);
}

bool ReferenceProfileFile::nameMatches(const Line& line, std::string_view ansiName) const {
    const std::string_view name = nameOf(line);
    // ASCII bytes are the same in both encodings, so only other names in a UTF-8 file need
    // converting.
    if (!m_hasBom || std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return equalsIgnoringCase(name, ansiName);
    return equalsIgnoringCase(Windows1252FromUtf8(name), ansiName);
}

std::optional<std::size_t> ReferenceProfileFile::findHeader(std::string_view section) const {
    const std::string_view wanted = trim(section);
    // The first section of that name wins. In "[s] [t] [s]" keys under the second "s" are not
    // found, and a new key goes to the first.
    for (const std::size_t i : m_headers) {
        if (nameMatches(m_lines[i], wanted))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> ReferenceProfileFile::findKey(std::size_t header,
                                                         std::string_view key) const {
    const std::string_view wanted = trim(key);
    // Ends at the next header, so a key of a later section is not taken for this one's; among
    // duplicates the first counts.
    for (std::size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != LineKind::Header;
         ++i) {
        const Line line = parsed(i);
        if (line.kind == LineKind::Key && nameMatches(line, wanted))
            return i;
    }
    return std::nullopt;
}

std::string ReferenceProfileFile::bytes() const {
    std::size_t size = m_hasBom ? kUtf8Bom.size() : 0;
    for (const Line& line : m_lines)
        size += textOf(line).size() + eolOf(line).size();
    std::string out;
    out.reserve(size);
    if (m_hasBom)
        out += kUtf8Bom;
    // Unedited lines that follow each other in the loaded bytes are copied as one run.
    const std::string_view original = m_original;
    std::size_t runBegin = 0, runEnd = 0;
    for (const Line& line : m_lines) {
        // Lines that continue the run only extend it. With three lines of 4 bytes and the middle
        // one edited, bytes 0 to 4 are written when the edit is reached, then the edit, then a new
        // run starts at 8.
        if (line.edit < 0 && line.begin == runEnd) {
            runEnd = std::size_t{line.begin} + line.length + line.eolLength;
            continue;
        }
        out += original.substr(runBegin, runEnd - runBegin);
        if (line.edit < 0) {
            runBegin = line.begin;
            runEnd = std::size_t{line.begin} + line.length + line.eolLength;
            continue;
        }
        out += textOf(line);
        out += eolOf(line);
        // An empty run, so nothing from before the edited line is written a second time.
        runBegin = runEnd = 0;
    }
    // The last run has no edited line after it to write it out.
    out += original.substr(runBegin, runEnd - runBegin);
    return out;
}

std::optional<std::string> ReferenceProfileFile::findString(std::string_view section,
                                                            std::string_view key) const {
    const auto header = findHeader(section);
    if (!header)
        return std::nullopt;
    const auto line = findKey(*header, key);
    if (!line)
        return std::nullopt;
    return valueOf(parsed(*line));
}

std::string ReferenceProfileFile::getString(std::string_view section, std::string_view key,
                                            std::string_view fallback) const {
    if (auto value = findString(section, key))
        return std::move(*value);
    // Only the fallback loses its trailing spaces; a value that was found keeps those its quotes
    // protect.
    while (!fallback.empty() && fallback.back() == ' ')
        fallback.remove_suffix(1);
    return std::string(fallback);
}

// The number conversion is not what this reference checks (only how lines are found and kept),
// so it is the editor's own.
std::int32_t ReferenceProfileFile::getInt(std::string_view section, std::string_view key,
                                          std::int32_t fallback) const {
    return IntOrFallback(findString(section, key), fallback);
}

// m_headers is not updated here, so the new text must keep a header a header and any other line
// not one.
void ReferenceProfileFile::setLine(std::size_t index, std::string text, std::string eol) {
    Line& line = m_lines[index];
    // A line edited before reuses its slot, so it has one entry in m_edits however often it
    // changes.
    if (line.edit >= 0) {
        m_edits[static_cast<std::size_t>(line.edit)] = {std::move(text), std::move(eol)};
    } else {
        line.edit = static_cast<std::ptrdiff_t>(m_edits.size());
        m_edits.push_back({std::move(text), std::move(eol)});
    }
    // The old offsets belonged to the old text; without this, names and values would be cut from
    // the wrong places.
    classify(line, m_edits[static_cast<std::size_t>(line.edit)].text);
    m_changed = true;
}

// The new line gets position `index`, from 0 up to the line count, and a line end of its own even
// at the end of the file.
void ReferenceProfileFile::insertLine(std::size_t index, std::string text) {
    // The line before the new one may be the file's last, without a line end.
    if (index > 0 && eolOf(m_lines[index - 1]).empty())
        setLine(index - 1, std::string(textOf(m_lines[index - 1])), m_eol);
    Line line;
    line.edit = static_cast<std::ptrdiff_t>(m_edits.size());
    m_edits.push_back({std::move(text), m_eol});
    classify(line, m_edits.back().text);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(index), line);
    // Headers at or behind the new line move down by one. With headers at 0, 3 and 7, an insert at
    // 3 gives 0, 4 and 8; if the new line is a header too, 3 goes in before the 4, which keeps the
    // list ascending.
    auto header = std::lower_bound(m_headers.begin(), m_headers.end(), index);
    for (auto later = header; later != m_headers.end(); ++later)
        ++*later;
    if (line.kind == LineKind::Header)
        m_headers.insert(header, index);
    m_changed = true;
}

ReferenceProfileFile::SetResult ReferenceProfileFile::setString(std::string_view section,
                                                                std::string_view key,
                                                                std::string_view value) {
    // Tested before anything is touched, so a refusal leaves the lines and m_changed as they were.
    if (!IsWritableSectionName(section) || !IsWritableKeyName(key) || !IsWritableValue(value))
        return SetResult::Refused;
    section = trim(section);
    key = trim(key);
    std::string stored;
    if (needsQuotes(value))
        stored = toFileText('"' + std::string(value) + '"');
    else
        stored = toFileText(value);

    const auto header = findHeader(section);
    if (!header) {
        // Header first, then its key, both at the end; the second call asks for the line count
        // again because the first has raised it.
        insertLine(m_lines.size(), '[' + toFileText(section) + ']');
        insertLine(m_lines.size(), toFileText(key) + '=' + stored);
        return SetResult::Changed;
    }
    if (const auto index = findKey(*header, key)) {
        const Line line = parsed(*index);
        // Compares what a reader would get and not the raw text, so setting 1 over a quoted "1"
        // leaves the quotes in place.
        if (valueOf(line) == value)
            return SetResult::Unchanged;
        const std::string_view text = textOf(line);
        // Only the value is exchanged. "k = 1  " set to 2 becomes "k = 2  ", with its blanks and
        // the name's spelling kept.
        std::string edited(text.substr(0, line.valueBegin));
        edited += stored;
        edited += text.substr(line.valueBegin + line.valueLength);
        setLine(*index, std::move(edited), std::string(eolOf(line)));
        return SetResult::Changed;
    }
    // The new key goes behind the section's last key, or right below the header if it has none. In
    // "[s]", "a=1", a blank line and "[t]", `after` ends at 1 and the key is inserted at 2, so the
    // blank line still separates the sections.
    std::size_t after = *header;
    for (std::size_t i = *header + 1; i < m_lines.size() && m_lines[i].kind != LineKind::Header;
         ++i) {
        if (parsed(i).kind == LineKind::Key)
            after = i;
    }
    insertLine(after + 1, toFileText(key) + '=' + stored);
    return SetResult::Changed;
}
