#include "cli/UnifiedDiff.h"

#include <algorithm>

namespace {

constexpr std::size_t kContext = 3;

// The lines of a text one after another, without their line ends.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    bool atEnd() const { return m_at >= m_text.size(); }
    std::size_t offset() const { return m_at; }
    std::string_view next() {
        const std::size_t end = std::min(m_text.find_first_of("\r\n", m_at), m_text.size());
        const std::string_view line = m_text.substr(m_at, end - m_at);
        m_at = end + (m_text.substr(end).starts_with("\r\n") ? 2 : 1);
        return line;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// A change by line numbers (from 0) of the text before.
struct Span {
    std::size_t first, removed;
    const LineChange* change;
};

// "-3,2": the first line and the count; a count of 1 is left out, and a range of no lines
// names the line before it.
std::string range(char side, std::size_t first, std::size_t count) {
    std::string text(1, side);
    text += std::to_string(count == 0 ? first - 1 : first);
    if (count != 1) {
        text += ',';
        text += std::to_string(count);
    }
    return text;
}

} // namespace

void WriteUnifiedDiff(std::string_view beforeName, std::string_view afterName,
                      std::string_view before, std::span<const LineChange> changes,
                      const std::function<void(std::string_view line, const DiffSink& out)>& show,
                      const DiffSink& out) {
    // The first walk numbers the changes' lines and counts the lines.
    std::vector<Span> spans;
    Lines counted(before);
    std::size_t lineCount = 0;
    for (const LineChange& change : changes) {
        while (!counted.atEnd() && counted.offset() < change.offset) {
            counted.next();
            ++lineCount;
        }
        if (change.removed > 0 || !change.added.empty())
            spans.push_back({lineCount, change.removed, &change});
    }
    while (!counted.atEnd()) {
        counted.next();
        ++lineCount;
    }
    if (spans.empty())
        return;

    out("--- ");
    out(beforeName);
    out("\n+++ ");
    out(afterName);
    out("\n");
    Lines lines(before);
    std::size_t line = 0;     // the next line of `lines`
    std::ptrdiff_t shift = 0; // lines added less lines removed by the hunks so far
    const auto print = [&](char mark, std::string_view text) {
        out(std::string_view(&mark, 1));
        show(text, out);
        out("\n");
    };
    const auto copyUpTo = [&](std::size_t to, bool printing) {
        for (; line < to && !lines.atEnd(); ++line) {
            const std::string_view text = lines.next();
            if (printing)
                print(' ', text);
        }
    };
    for (std::size_t s = 0; s < spans.size();) {
        // A hunk takes in every later change whose context would touch or overlap its own.
        std::size_t last = s;
        while (last + 1 < spans.size() &&
               spans[last + 1].first - (spans[last].first + spans[last].removed) <= 2 * kContext)
            ++last;
        const std::size_t from = spans[s].first > kContext ? spans[s].first - kContext : 0;
        const std::size_t to =
            std::min(lineCount, spans[last].first + spans[last].removed + kContext);
        std::ptrdiff_t added = 0;
        for (std::size_t i = s; i <= last; ++i)
            added += static_cast<std::ptrdiff_t>(spans[i].change->added.size()) -
                     static_cast<std::ptrdiff_t>(spans[i].removed);
        const std::size_t beforeCount = to - from;
        out("@@ " + range('-', from + 1, beforeCount) + " " +
            range('+', static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from) + shift) + 1,
                  static_cast<std::size_t>(static_cast<std::ptrdiff_t>(beforeCount) + added)) +
            " @@\n");
        copyUpTo(from, false);
        for (std::size_t i = s; i <= last;) {
            // Changes that touch make one run: its removed lines first, then its added ones.
            std::size_t runEnd = i + 1;
            while (runEnd <= last &&
                   spans[runEnd].first == spans[runEnd - 1].first + spans[runEnd - 1].removed)
                ++runEnd;
            copyUpTo(spans[i].first, true);
            for (std::size_t j = i; j < runEnd; ++j) {
                for (std::size_t r = 0; r < spans[j].removed && !lines.atEnd(); ++r, ++line)
                    print('-', lines.next());
            }
            for (std::size_t j = i; j < runEnd; ++j) {
                for (const std::string_view text : spans[j].change->added)
                    print('+', text);
            }
            i = runEnd;
        }
        copyUpTo(to, true);
        shift += added;
        s = last + 1;
    }
}
