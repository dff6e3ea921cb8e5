/*
 * Builds a tree of values and writes it as JSON in one recursive pass. Numbers, booleans, null and
 * plain strings become finished JSON text when they are made, while Windows-1252 and streamed
 * texts keep only a view or a callback and are escaped as they go out. Strings and keys alike are
 * escaped by appendEscaped. text() and the public write() both start the private write at depth 0,
 * which calls itself for each member one level deeper.
 */
#include "cli/Json.h"

#include "config/Windows1252.h"

#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

void appendCodeEscape(std::string& out, char32_t codePoint) {
    // Six characters and the terminating null fit in the eight bytes. The callers pass nothing
    // above 0x9F, so four hex digits always suffice.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(codePoint));
    out += escaped;
}

// `utf8` escaped for a JSON string, without the quotes.
void appendEscaped(std::string& out, std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        const char c = utf8[at];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Invalid bytes would make the whole text invalid JSON.
            char32_t codePoint = 0;
            // A length of 0 means that no character starts here. One U+FFFD is then written and
            // `at` moves a single byte, so decoding resumes at the very next one: the bytes FF 61
            // become U+FFFD and "a".
            const std::size_t length = DecodeUtf8Character(utf8, at, codePoint);
            if (length != 0 && codePoint <= 0x9F)
                appendCodeEscape(out, codePoint); // a C1 control, which terminals obey
            else
                out += length == 0 ? std::string_view("\xEF\xBF\xBD") : utf8.substr(at, length);
            at += length == 0 ? 1 : length;
            continue;
        }
        ++at;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') {
                appendCodeEscape(out, static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
    }
}

std::string quoted(std::string_view utf8) {
    std::string out = "\"";
    appendEscaped(out, utf8);
    out += '"';
    return out;
}

} // namespace

Json Json::String(std::string_view utf8) {
    return {Kind::Scalar, quoted(utf8)};
}

Json Json::Number(std::int64_t value) {
    return {Kind::Scalar, std::to_string(value)};
}

Json Json::Bool(bool value) {
    return {Kind::Scalar, value ? "true" : "false"};
}

Json Json::Null() {
    return {Kind::Scalar, "null"};
}

Json Json::StringOrNull(std::string_view utf8) {
    return utf8.empty() ? Null() : String(utf8);
}

Json Json::Windows1252(std::string_view windows1252) {
    Json text(Kind::Text, {});
    text.m_text = windows1252;
    return text;
}

Json Json::Streamed(std::function<void(const Sink&)> write) {
    Json text(Kind::Stream, {});
    text.m_stream = std::move(write);
    return text;
}

Json Json::Object() {
    return {Kind::Object, {}};
}

Json Json::Array() {
    return {Kind::Array, {}};
}

Json& Json::add(std::string_view key, Json value) {
    // The key is escaped and quoted once, here, and written as it stands later. A key added twice
    // is not noticed and appears twice.
    m_members.emplace_back(quoted(key), std::move(value));
    return *this;
}

Json& Json::push(Json value) {
    m_members.emplace_back(std::string(), std::move(value));
    return *this;
}

Json& Json::append(Json object) {
    // These keys are JSON text already, so the members are moved over as they are; add() would
    // quote them a second time.
    for (auto& member : object.m_members)
        m_members.push_back(std::move(member));
    return *this;
}

// Looks one level down only, since write asks again at each level. An empty object or array counts
// too; a Text or Stream does not.
bool Json::holdsContainers() const {
    for (const auto& member : m_members) {
        if (member.second.m_kind == Kind::Object || member.second.m_kind == Kind::Array)
            return true;
    }
    return false;
}

void Json::write(std::ostream& out, Layout layout, int depth) const {
    if (m_kind == Kind::Scalar) {
        out << m_scalar;
        return;
    }
    if (m_kind == Kind::Text) {
        out << '"';
        std::string escaped;
        WriteUtf8FromWindows1252(m_text, [&](std::string_view piece) {
            escaped.clear();
            appendEscaped(escaped, piece);
            out << escaped;
        });
        out << '"';
        return;
    }
    if (m_kind == Kind::Stream) {
        out << '"';
        std::string escaped;
        // One buffer serves all pieces, so memory follows the longest piece, not the whole text.
        // Each piece is decoded by itself: a character split between two would come out as U+FFFD.
        m_stream([&](std::string_view piece) {
            escaped.clear();
            appendEscaped(escaped, piece);
            out << escaped;
        });
        out << '"';
        return;
    }
    const bool object = m_kind == Kind::Object;
    out << (object ? '{' : '[');
    if (!m_members.empty()) {
        const bool compact = layout == Layout::Compact;
        // The outermost value is spread over lines even when it holds plain values only. With
        // Lines, an object of a = 1 and b = [1, 2] puts a and b on lines of their own, but the
        // array, at depth 1 and without containers, stays "[1, 2]".
        const bool lines = !compact && (depth == 0 || holdsContainers());
        std::string indent; // appended: GCC 12 at -O3 misreads "\n" + a string (-Wrestrict)
        // Members stand one level deeper than their bracket: at depth 1, a line break and four
        // blanks. In the one-line forms `indent` stays empty and writing it adds nothing.
        if (lines)
            indent.append("\n").append(2 * (depth + 1), ' ');
        bool first = true;
        for (const auto& [key, value] : m_members) {
            if (!first)
                out << (compact || lines ? "," : ", ");
            first = false;
            out << indent;
            if (object) {
                out << key;
                out << (compact ? ":" : ": ");
            }
            value.write(out, layout, depth + 1);
        }
        if (lines) {
            out << '\n';
            out << std::string(2 * depth, ' ');
        }
    }
    out << (object ? '}' : ']');
}

std::string Json::text(Layout layout) const {
    std::ostringstream out;
    write(out, layout, 0);
    return std::move(out).str();
}

void Json::write(std::ostream& out, Layout layout) const {
    write(out, layout, 0);
}
