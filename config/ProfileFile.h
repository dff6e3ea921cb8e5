#pragma once
// A line-preserving editor of INI files that reads and writes them the way the Win32
// private-profile functions do, because the game reads our files through those functions
// (under Wine on Linux).
//
// The file is held as its loaded bytes, plus the byte-order mark if there is one, plus the
// edits: the lines whose text was replaced and the lines added, merged in when the bytes are
// produced. Nothing is kept per line: a lookup walks the bytes and looks only at lines that
// hold "[" or "=" (the only ones that can be headers or keys), so reading and saving cost time
// linear in the file's size and little memory beyond it, whatever the file's shape. An edit
// rewrites only the line it changes, so every other byte stays as it was, and writing the
// value a key already has changes nothing.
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
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ProfileFile {
public:
    ProfileFile() = default; // an empty (or absent) file
    static ProfileFile fromBytes(std::string bytes);

    // The file as it stands: the loaded bytes exactly, until an edit changes something.
    std::string bytes() const;
    // The same bytes as pieces (views of the loaded bytes and of the edited lines) that follow one
    // another, so that a large file can be written without being held twice. Valid until the
    // file is edited, moved or destroyed.
    std::vector<std::string_view> pieces() const;
    bool hasUtf8Bom() const { return m_hasBom; }
    // True once an edit has changed the file.
    bool changed() const { return m_changed; }

    // The key's value, or nothing when the section or the key is missing. Never cut to a length.
    std::optional<std::string> findString(std::string_view section, std::string_view key) const;
    // The value of each of `keys`, as findString gives it, found in one walk of the section.
    std::vector<std::optional<std::string>>
    findStrings(std::string_view section, std::span<const std::string_view> keys) const;
    // The values findStrings gives, without copying them: views of the text between the quotes,
    // cut at a NUL, as the file holds it (UTF-8 in a file with a byte-order mark, which
    // findStrings converts to Windows-1252). Valid until the file is edited, moved or destroyed.
    std::vector<std::optional<std::string_view>>
    findRawStrings(std::string_view section, std::span<const std::string_view> keys) const;
    // Where the line each of `keys` is read from starts: its byte offset in bytes(), or nothing
    // where findStrings finds no value. Found in the same one walk of the section.
    std::vector<std::optional<std::size_t>>
    findStringPositions(std::string_view section, std::span<const std::string_view> keys) const;
    // The line numbers (from 1) of the loaded lines that are headers of `section`, in file
    // order; a lookup searches only the first.
    std::vector<std::size_t> sectionHeaderLines(std::string_view section) const;
    // Calls visit(name, true) with the name of each key line of the first section of that
    // name, in file order, as the reader compares it (converted to Windows-1252 in a file with
    // a byte-order mark), and visit(text, false) with the trimmed text of each line there that
    // is neither blank, a comment nor a key (a line with no "="). Holds nothing per line.
    void forEachKeyName(std::string_view section,
                        const std::function<void(std::string_view, bool)>& visit) const;
    // The key's value, or `fallback` without its trailing spaces when it is missing. A key with
    // an empty value gives "".
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // A missing key or an empty value gives `fallback`. Otherwise: leading white space skipped,
    // an optional sign, an optional lowercase 0x / 0o / 0b prefix, then the digits up to the
    // first that does not belong to the base (none gives 0), summed modulo 2^32.
    std::int32_t getInt(std::string_view section, std::string_view key,
                        std::int32_t fallback) const;

    // How the reader reads one line (its text without the line end) as a key: where the name
    // and the value stand in it, trimmed as the reader trims them. Nothing for a line that is no
    // key: blank, a header, a comment, or one without "=".
    struct KeyLine {
        std::string_view name;
        std::size_t valueBegin = 0, valueLength = 0;
    };
    static std::optional<KeyLine> keyLineOf(std::string_view line);
    // The text after the ";" of a comment line, for what a comment would be if the ";" were taken
    // away; nothing for a line that is not a comment.
    static std::optional<std::string_view> commentTextOf(std::string_view line);
    // Whether the reader takes two names (of keys or sections) as the same one.
    static bool sameName(std::string_view a, std::string_view b);

    // The loaded bytes without the byte-order mark: the file as it was before any edit.
    std::string_view loadedText() const { return m_original; }
    // The edits, in file order, as changes of the loaded lines: before the loaded line that
    // starts at `offset` in loadedText() (at its size: after the last line) the lines `added`
    // come, and then, with a `replacement`, that line's text is replaced by it. Views of the
    // edited lines, valid until the file is edited, moved or destroyed.
    struct LineEdit {
        std::size_t offset = 0;
        std::vector<std::string_view> added;
        std::optional<std::string_view> replacement;
    };
    std::vector<LineEdit> lineEdits() const;

    enum class SetResult {
        Changed,
        Unchanged, // the key already had this value; the file is untouched
        Refused,   // see IsWritableValue / IsWritableKeyName / IsWritableSectionName
    };
    SetResult setString(std::string_view section, std::string_view key, std::string_view value);
    struct KeyValue {
        std::string_view key;
        std::string_view value;
    };
    // The same as setString for each pair in turn, with one walk of the section for all.
    std::vector<SetResult> setStrings(std::string_view section, std::span<const KeyValue> pairs);

private:
    enum class LineKind : std::uint8_t { Blank, Header, Comment, Key, Other };
    struct Parsed {
        LineKind kind = LineKind::Other;
        // In the text: the header's or key's name, and the key's value, each trimmed.
        std::size_t nameBegin = 0, nameLength = 0;
        std::size_t valueBegin = 0, valueLength = 0;
    };
    // Where a line stands: the loaded line that starts at `offset`, or the `slot`th of the lines
    // added just before it (at the file's size: after the last loaded line).
    static constexpr std::size_t kLoaded = SIZE_MAX;
    struct Position {
        std::size_t offset = 0;
        std::size_t slot = kLoaded;
    };
    struct LineRef {
        Position at;
        Position after;               // where the line that follows it stands
        std::string_view text;        // as edited
        std::size_t loadedLength = 0; // of the loaded text, for a loaded line
    };
    struct Replacement {
        std::size_t loadedLength; // the loaded text it replaces; the line end stays
        std::string text;
    };
    struct SectionScan {
        std::optional<Position> header;
        std::vector<std::optional<LineRef>> keys; // the first line of each key asked for
        Position newKey;                          // after the last key, when one is missing
    };

    template <class Visit> void walk(Position from, bool keysToo, Visit&& visit) const;
    SectionScan scanSection(std::string_view section, std::span<const std::string_view> keys) const;
    SectionScan scanTrimmed(std::string_view section, std::span<const std::string_view> keys) const;
    std::size_t byteOffset(Position at) const;
    std::string_view textAt(Position at) const;
    static std::string_view rawValueOf(std::string_view text, const Parsed& parsed);
    bool nameMatches(std::string_view name, std::string_view ansiName) const;
    std::string toFileText(std::string_view ansi) const;
    void appendFileText(std::string& out, std::string_view ansi) const;
    std::string toAnsi(std::string_view fileText) const;
    void replaceText(Position at, std::size_t loadedLength, std::string text);
    Position addLine(Position at, std::string text);
    static Parsed classify(std::string_view text);

    std::string m_original; // the loaded bytes without the byte-order mark
    bool m_hasBom = false;
    std::string m_eol = "\r\n";
    // A replaced line is always a key line given a new value, and keeps its kind and name (a
    // name written is never one that would start a header or a comment), so the walk can still
    // tell the lines apart by the loaded bytes.
    std::map<std::size_t, Replacement> m_replaced;           // by the loaded line's offset
    std::map<std::size_t, std::vector<std::string>> m_added; // by the offset they stand before
    bool m_changed = false;
};

// What getString and getInt give for a value as findString (or findStrings) found it.
std::string StringOrFallback(std::optional<std::string> value, std::string_view fallback);
std::int32_t IntOrFallback(std::optional<std::string_view> value, std::int32_t fallback);

// False for text with CR, LF or NUL: written raw it would end the line and could add keys to
// the file the game reads.
bool IsWritableValue(std::string_view value);
// A key name must read back as itself: not empty or all blanks, no "=", not starting with ";"
// or "[", and no CR, LF or NUL. Blanks around it are ignored, as the reader ignores them.
bool IsWritableKeyName(std::string_view key);
// A section name may hold anything but CR, LF and NUL.
bool IsWritableSectionName(std::string_view section);
