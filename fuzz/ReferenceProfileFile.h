#pragma once
// A plain line-table INI editor with the same contract as ProfileFile (see ProfileFile.h):
// every line parsed into a table, every lookup a walk of it. Slow on large files, simple to
// check by reading; the fuzz targets hold the fast editor to its answers byte for byte.

#include "config/ProfileFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ReferenceProfileFile {
public:
    ReferenceProfileFile() = default; // an empty (or absent) file
    static ReferenceProfileFile fromBytes(std::string bytes);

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
