#pragma once
// The one JSON writer of pyrelok32-cli. Objects keep their keys in the order they are added, the
// order the text output has them, which a JSON library's sorted object would not.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Json {
public:
    // Lines: the outer value one member a line, two blanks deeper each level; a value nested in
    // it that holds only numbers, strings and the like on one line, with ", " and ": ".
    // Compact: no blank at all.
    enum class Layout { Lines, Compact };

    // `utf8` as a JSON string: a byte that starts no UTF-8 character becomes U+FFFD; the C0 and
    // C1 controls and DEL are written as escapes ("\u001b", "\u007f", "\u009b"), which no
    // terminal obeys.
    static Json String(std::string_view utf8);
    static Json Number(std::int64_t value);
    static Json Bool(bool value);
    static Json Null();
    // The string, or null when it is empty.
    static Json StringOrNull(std::string_view utf8);
    // Windows-1252 text (a value of the file) as a JSON string, converted and escaped only when
    // the value is written, a piece at a time: a value may be most of the file, and is not held
    // again. `windows1252` must stay until then.
    static Json Windows1252(std::string_view windows1252);
    // A UTF-8 text made only when the value is written: `write` hands it to the sink it is given
    // a piece at a time, each piece whole characters, and is called once per write, so that
    // text as long as the file (a diff) is never held.
    using Sink = std::function<void(std::string_view)>;
    static Json Streamed(std::function<void(const Sink&)> write);
    static Json Object();
    static Json Array();

    // Adds a member to an object, an element to an array.
    Json& add(std::string_view key, Json value);
    Json& push(Json value);
    // Adds the members of another object.
    Json& append(Json object);

    // The text, without a line end.
    std::string text(Layout layout) const;
    // The same text, written to `out`.
    void write(std::ostream& out, Layout layout) const;

private:
    enum class Kind { Scalar, Text, Stream, Object, Array };
    Json(Kind kind, std::string scalar) : m_kind(kind), m_scalar(std::move(scalar)) {}
    bool holdsContainers() const;
    void write(std::ostream& out, Layout layout, int depth) const;

    Kind m_kind;
    std::string m_scalar;                      // a scalar's JSON text
    std::string_view m_text;                   // Text: the Windows-1252 text
    std::function<void(const Sink&)> m_stream; // Stream: its writer
    std::vector<std::pair<std::string, Json>>
        m_members; // key (JSON text) and value; arrays: no key
};
