#pragma once
// A unified diff of a text and its edited form, for a person to read: "--- " and "+++ " with
// the two names, then hunks of the changed lines with three lines of context around them.
// Written from the edits themselves, a line at a time: no line of either side is held, so the
// memory a diff takes is that of its edits, whatever the size of the text.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One change of the text's lines: the `removed` lines from the one that starts at byte `offset`
// replaced by the lines `added` (`offset` is the text's size for lines added after the last).
struct LineChange {
    std::size_t offset = 0;
    std::size_t removed = 0;
    std::vector<std::string_view> added;
};

using DiffSink = std::function<void(std::string_view)>;

// Writes to `out` the diff of `before` (lines that end at CR, LF or CRLF) and the same text
// with `changes` made; the changes come in file order and do not overlap. Each line is printed
// by `show`, which hands `out` the line as it is shown, after its mark and before "\n".
// Nothing is written when nothing changes.
void WriteUnifiedDiff(std::string_view beforeName, std::string_view afterName,
                      std::string_view before, std::span<const LineChange> changes,
                      const std::function<void(std::string_view line, const DiffSink& out)>& show,
                      const DiffSink& out);
