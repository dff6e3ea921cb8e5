#include "cli/UnifiedDiff.h"

#include <algorithm>
#include <dtl/dtl.hpp>

namespace {

constexpr std::size_t kContext = 3;

struct Edit {
    char mark; // ' ', '-' or '+'
    std::string_view text;
};

// The shortest edit script, each run of changes with its removed lines before its added ones.
std::vector<Edit> editScript(const std::vector<std::string>& before,
                             const std::vector<std::string>& after) {
    const std::vector<std::string_view> a(before.begin(), before.end());
    const std::vector<std::string_view> b(after.begin(), after.end());
    dtl::Diff<std::string_view, std::vector<std::string_view>> diff(a, b, true);
    diff.onHuge();
    diff.compose();
    std::vector<Edit> script;
    for (const auto& [text, info] : diff.getSes().getSequence())
        script.push_back({info.type == dtl::SES_ADD      ? '+'
                          : info.type == dtl::SES_DELETE ? '-'
                                                         : ' ',
                          text});
    for (auto run = script.begin(); run != script.end();) {
        const auto end =
            std::find_if(run, script.end(), [](const Edit& e) { return e.mark == ' '; });
        std::stable_partition(run, end, [](const Edit& e) { return e.mark == '-'; });
        run = end == script.end() ? end : end + 1;
    }
    return script;
}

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

std::string UnifiedDiff(std::string_view beforeName, const std::vector<std::string>& before,
                        std::string_view afterName, const std::vector<std::string>& after,
                        const std::function<std::string(std::string_view)>& shown) {
    const std::vector<Edit> script = editScript(before, after);
    std::vector<std::size_t> changes;
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i].mark != ' ')
            changes.push_back(i);
    }
    if (changes.empty())
        return {};

    std::string out = "--- " + std::string(beforeName) + "\n+++ " + std::string(afterName) + "\n";
    // Lines of each side that come before the edit at `at`.
    std::size_t at = 0, beforeLine = 1, afterLine = 1;
    const auto advance = [&](std::size_t to) {
        for (; at < to; ++at) {
            beforeLine += script[at].mark != '+';
            afterLine += script[at].mark != '-';
        }
    };
    for (std::size_t c = 0; c < changes.size();) {
        // A hunk takes in every later change whose context would touch or overlap its own.
        std::size_t last = c;
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 2 * kContext + 1)
            ++last;
        const std::size_t from = changes[c] > kContext ? changes[c] - kContext : 0;
        const std::size_t to = std::min(script.size(), changes[last] + kContext + 1);
        advance(from);
        std::size_t beforeCount = 0, afterCount = 0;
        for (std::size_t i = from; i < to; ++i) {
            beforeCount += script[i].mark != '+';
            afterCount += script[i].mark != '-';
        }
        out += "@@ " + range('-', beforeLine, beforeCount) + " " +
               range('+', afterLine, afterCount) + " @@\n";
        for (std::size_t i = from; i < to; ++i) {
            out += script[i].mark;
            out += shown(script[i].text);
            out += '\n';
        }
        c = last + 1;
    }
    return out;
}
