#pragma once
// A line-preserving editor of INI files that reads and writes them the way the Win32
// private-profile functions do, because the game reads our files through those functions
// (under Wine on Linux).
//
// The file is held as its raw lines, each with its own line end, plus the byte-order mark if
// there is one. Lookups parse; an edit rewrites only the line it changes, so every other byte
// stays as it was, and writing the value a key already has changes nothing.
//
// Reading:
// - A line ends at CR, LF or CRLF and is trimmed of space, tab, CR and ^Z; blank lines are
//   skipped.
// - A line that starts with "[" and contains "]" is a section header: the name is the text up
//   to the last "]", trimmed. A "[" line without "]" is an ordinary line.
// - A ";" line is a comment ("#" is an ordinary character). Any other line with "=" is a key:
//   the name is the text before the first "=", the value the text after it, both trimmed.
//   Lines above the first header belong to no section.
// - Names are compared without regard to case. Only the first section of a name is searched,
//   and in it the first key of a name wins.
// - One pair of matching quotes (" or ') around the value is removed. No escapes, no inline
//   comments. A value ends at a NUL, as it does for a C-string reader.
// Writing:
// - A present key gets its new value on its line, everything else on the line kept. A missing
//   key goes after the last key of its section (after the header when there is none), a
//   missing section at the end of the file; added lines take the file's first line end (CRLF
//   in a file that has none) and are written "name=value".
// - A value that begins or ends with a blank or control character, or that begins and ends
//   with the same quote character, is written inside one pair of double quotes, so that the
//   reader's trimming and quote removal give the value back exactly.
// Text: names and values are Windows-1252 bytes. In a file that starts with a UTF-8 byte-order
// mark they are converted from and to UTF-8, as the Win32 reader does; other files pass bytes
// through unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ProfileFile {
public:
    ProfileFile() = default; // an empty (or absent) file
    static ProfileFile fromBytes(std::string bytes);

    // The file as it stands: the loaded bytes exactly, until an edit changes something.
    std::string bytes() const;
    bool hasUtf8Bom() const { return m_hasBom; }
    // True once an edit has changed the file.
    bool changed() const { return m_changed; }

    // The key's value, or nothing when the section or the key is missing. Never cut to a length.
    std::optional<std::string> findString(std::string_view section, std::string_view key) const;
    // The key's value, or `fallback` without its trailing spaces when it is missing. A key with
    // an empty value gives "".
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // A missing key or an empty value gives `fallback`. Otherwise: leading white space skipped,
    // an optional sign, an optional lowercase 0x / 0o / 0b prefix, then the digits up to the
    // first that does not belong to the base (none gives 0), summed modulo 2^32.
    std::int32_t getInt(std::string_view section, std::string_view key,
                        std::int32_t fallback) const;

    enum class SetResult {
        Changed,
        Unchanged, // the key already had this value; the file is untouched
        Refused,   // see IsWritableValue / IsWritableKeyName / IsWritableSectionName
    };
    SetResult setString(std::string_view section, std::string_view key, std::string_view value);

private:
    // Unknown: not a header; which of the other kinds is worked out when needed (parsed()).
    enum class LineKind : std::uint8_t { Unknown, Blank, Header, Comment, Key, Other };
    struct Line {
        // 32-bit offsets keep the line table small, which matters for big hand-edited files;
        // ReadWholeFile refuses any file that could not be addressed this way.
        std::uint32_t begin = 0;    // where the text starts in m_original (unless edited)
        std::uint32_t length = 0;   // of the text, without the line end
        std::int32_t edit = -1;     // index in m_edits once the line is changed or added
        std::uint8_t eolLength = 0; // the line end follows the text in m_original
        LineKind kind = LineKind::Other;
        // In the text: the header's or key's name, and the key's value, each trimmed.
        std::uint32_t nameBegin = 0, nameLength = 0;
        std::uint32_t valueBegin = 0, valueLength = 0;
    };
    struct EditedLine {
        std::string text;
        std::string eol;
    };

    Line parsed(std::size_t index) const;
    std::string_view textOf(const Line& line) const;
    std::string_view eolOf(const Line& line) const;
    std::string_view nameOf(const Line& line) const;
    std::string valueOf(const Line& line) const;
    bool nameMatches(const Line& line, std::string_view ansiName) const;
    std::optional<std::size_t> findHeader(std::string_view section) const;
    std::optional<std::size_t> findKey(std::size_t header, std::string_view key) const;
    std::string toFileText(std::string_view ansi) const;
    std::string toAnsi(std::string_view fileText) const;
    void setLine(std::size_t index, std::string text, std::string eol);
    void insertLine(std::size_t index, std::string text);
    static void classify(Line& line, std::string_view text);

    std::string m_original; // the loaded bytes without the byte-order mark
    bool m_hasBom = false;
    std::string m_eol = "\r\n";
    std::vector<Line> m_lines;
    std::vector<std::size_t> m_headers; // indices of the header lines, in order
    std::vector<EditedLine> m_edits;
    bool m_changed = false;
};

// False for text with CR, LF or NUL: written raw it would end the line and could add keys to
// the file the game reads.
bool IsWritableValue(std::string_view value);
// A key name must read back as itself: not empty or all blanks, no "=", not starting with ";"
// or "[", and no CR, LF or NUL. Blanks around it are ignored, as the reader ignores them.
bool IsWritableKeyName(std::string_view key);
// A section name may hold anything but CR, LF and NUL.
bool IsWritableSectionName(std::string_view section);
