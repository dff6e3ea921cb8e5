// set --diff's hunks, against what GNU diff -U3 prints for the same lines.
#include "cli/UnifiedDiff.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> numbered(std::vector<std::pair<int, std::string>> replaced) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 20; ++i)
        lines.push_back(std::string(1, 'l').append(std::to_string(i)));
    for (const auto& [line, text] : replaced)
        lines[static_cast<std::size_t>(line - 1)] = text;
    return lines;
}

std::string asIs(std::string_view line) {
    return std::string(line);
}

TEST(UnifiedDiff, HunksAsGnuDiffPrintsThem) {
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        std::string hunks; // after the two name lines
    };
    const std::vector<Case> cases = {
        {"seven lines apart: two hunks", numbered({}), numbered({{2, "L2"}, {10, "L10"}}),
         "@@ -1,5 +1,5 @@\n l1\n-l2\n+L2\n l3\n l4\n l5\n"
         "@@ -7,7 +7,7 @@\n l7\n l8\n l9\n-l10\n+L10\n l11\n l12\n l13\n"},
        {"six lines apart: one hunk", numbered({}), numbered({{2, "L2"}, {9, "L9"}}),
         "@@ -1,12 +1,12 @@\n l1\n-l2\n+L2\n l3\n l4\n l5\n l6\n l7\n l8\n-l9\n+L9\n l10\n l11\n"
         " l12\n"},
        {"the first line, and one added at the end",
         {"a", "b", "c", "d", "e"},
         {"A", "b", "c", "d", "e", "f"},
         "@@ -1,5 +1,6 @@\n-a\n+A\n b\n c\n d\n e\n+f\n"},
        {"a line removed",
         {"a", "b", "c", "d"},
         {"a", "c", "d"},
         "@@ -1,4 +1,3 @@\n a\n-b\n c\n d\n"},
        {"a run replaced: its removed lines first",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"},
         {"a", "b", "c", "X", "Y", "Z", "g", "h", "i"},
         "@@ -1,9 +1,9 @@\n a\n b\n c\n-d\n-e\n-f\n+X\n+Y\n+Z\n g\n h\n i\n"},
        {"a new file", {}, {"a", "b"}, "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"one line of one", {"a"}, {"b"}, "@@ -1 +1 @@\n-a\n+b\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnifiedDiff("x.cfg", c.before, "y.cfg", c.after, asIs),
                  "--- x.cfg\n+++ y.cfg\n" + c.hunks)
            << c.name;
    }
    EXPECT_EQ(UnifiedDiff("x", numbered({}), "x", numbered({}), asIs), "");
}

// Lines compare as they are: two lines shown alike are still told apart.
TEST(UnifiedDiff, ComparesTheLinesAndPrintsThemAsShown) {
    const auto masked = [](std::string_view line) {
        return line.starts_with("secret=") ? std::string("secret=***") : std::string(line);
    };
    EXPECT_EQ(UnifiedDiff("f", {"secret=a"}, "f", {"secret=b"}, masked),
              "--- f\n+++ f\n@@ -1 +1 @@\n-secret=***\n+secret=***\n");
}

} // namespace
