// set --diff's hunks, against what GNU diff -U3 prints for the same lines.
#include "cli/UnifiedDiff.h"

#include <gtest/gtest.h>

namespace {

// A change by line number (from 1): `removed` lines from it replaced by `added`.
struct Change {
    // `line` may be one past the last line, which is how text is added at the end: `{6, 0, {"f"}}`
    // on five lines. It must not be 0, since 1 is subtracted from it to index the starts.
    std::size_t line;
    std::size_t removed;
    std::vector<std::string> added;
};

std::string diffOf(
    const std::vector<std::string>& lines, const std::vector<Change>& changes,
    const std::string& eol = "\n",
    const std::function<std::string(std::string_view)>& shown = [](std::string_view line) {
        return std::string(line);
    }) {
    std::string before;
    std::vector<std::size_t> starts;
    for (const std::string& line : lines) {
        // A start is a line's byte offset in `before`: for l1 and l2 ended by "\n" the starts are
        // 0 and 3.
        starts.push_back(before.size());
        before += line + eol;
    }
    // One more start, the end of the text, gives an addition after the last line its offset, and
    // gives an empty file the start 0 that `{1, 0, ...}` needs.
    starts.push_back(before.size());
    std::vector<LineChange> made;
    for (const Change& change : changes) {
        // The writer is handed a byte offset in place of the line number, so the numbers in a
        // hunk's header are of its own counting.
        made.push_back({starts[change.line - 1], change.removed, {}});
        for (const std::string& text : change.added)
            made.back().added.push_back(text);
    }
    const auto show = [&](std::string_view line, const DiffSink& out) {
        out(shown(line));
    };
    std::string out;
    WriteUnifiedDiff("x.cfg", "y.cfg", before, made, show,
                     [&](std::string_view piece) { out += piece; });
    return out;
}

std::vector<std::string> numbered(int count = 20) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(std::string(1, 'l').append(std::to_string(i)));
    return lines;
}

TEST(UnifiedDiff, HunksAsGnuDiffPrintsThem) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::vector<Change> changes;
        std::string hunks; // after the two name lines
    };
    const std::vector<Case> cases = {
        {"seven lines apart: two hunks",
         numbered(),
         {{2, 1, {"L2"}}, {10, 1, {"L10"}}},
         "@@ -1,5 +1,5 @@\n l1\n-l2\n+L2\n l3\n l4\n l5\n"
         "@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+L10\n l11\n l12\n l13\n"},
        {"six lines apart: one hunk",
         numbered(),
         {{2, 1, {"L2"}}, {9, 1, {"L9"}}},
         "@@ -1,12 +1,12 @@\n l1\n-l2\n+L2\n l3\n l4\n l5\n l6\n l7\n l8\n-l9\n+L9\n l10\n l11\n"
         " l12\n"},
        {"the first line, and one added at the end",
         {"a", "b", "c", "d", "e"},
         {{1, 1, {"A"}}, {6, 0, {"f"}}},
         "@@ -1,5 +1,6 @@\n-a\n+A\n b\n c\n d\n e\n+f\n"},
        {"a line removed", {"a", "b", "c", "d"}, {{2, 1, {}}}, "@@ -1,4 +1,3 @@\n a\n-b\n c\n d\n"},
        {"lines added: the later hunk's numbers move",
         numbered(),
         {{2, 0, {"n1", "n2"}}, {15, 1, {"L15"}}},
         "@@ -1,4 +1,6 @@\n l1\n+n1\n+n2\n l2\n l3\n l4\n"
         "@@ -12,7 +14,7 @@\n l12\n l13\n l14\n-l15\n+L15\n l16\n l17\n l18\n"},
        {"a run replaced a line at a time: its removed lines first",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
         {{4, 1, {"X"}}, {5, 1, {"Y"}}, {6, 1, {"Z"}}},
         "@@ -1,9 +1,9 @@\n a\n b\n c\n-d\n-e\n-f\n+X\n+Y\n+Z\n g\n h\n i\n"},
        {"a new file", {}, {{1, 0, {"a", "b"}}}, "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"one line of one", {"a"}, {{1, 1, {"b"}}}, "@@ -1 +1 @@\n-a\n+b\n"},
    };
    for (const Case& c : cases) {
        // The expected text ends its lines with "\n" whatever the file uses, so a "\r" that
        // reached the output would fail the comparison.
        for (const std::string eol : {"\n", "\r\n", "\r"})
            EXPECT_EQ(diffOf(c.before, c.changes, eol), "--- x.cfg\n+++ y.cfg\n" + c.hunks)
                << c.name;
    }
    EXPECT_EQ(diffOf(numbered(), {}), "");
    // A change that removes nothing and adds nothing counts as none: not even the two name lines
    // are printed.
    EXPECT_EQ(diffOf(numbered(), {{3, 0, {}}}), "");
}

TEST(UnifiedDiff, PrintsTheLinesAsShown) {
    const auto masked = [](std::string_view line) {
        return line.starts_with("secret=") ? std::string("secret=***") : std::string(line);
    };
    // Both lines look alike once masked and must still be printed as a removal and an addition.
    EXPECT_EQ(diffOf({"secret=a"}, {{1, 1, {"secret=b"}}}, "\n", masked),
              "--- x.cfg\n+++ y.cfg\n@@ -1 +1 @@\n-secret=***\n+secret=***\n");
}

// A last line without a line end is a line like the others.
TEST(UnifiedDiff, TakesALastLineWithoutALineEnd) {
    std::string out;
    // 7 is the length of the whole text, four bytes of "a=1\n" and three of "b=2", so the new line
    // goes after the unended one.
    const std::vector<LineChange> changes = {{7, 0, {"c=3"}}};
    WriteUnifiedDiff(
        "f", "f", "a=1\nb=2", changes,
        [](std::string_view line, const DiffSink& print) { print(line); },
        [&](std::string_view piece) { out += piece; });
    EXPECT_EQ(out, "--- f\n+++ f\n@@ -1,2 +1,3 @@\n a=1\n b=2\n+c=3\n");
}

} // namespace
