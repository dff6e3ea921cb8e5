#include "config/ConfigRules.h"

#include <algorithm>
#include <limits>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string replaceFirst(std::string text, std::string_view placeholder, std::string_view by) {
    if (const auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), by);
    return text;
}

} // namespace

SaturatedDecimal ReadSaturatedDecimal(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range: the value is then
    // taken as the nearest limit.
    constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    while (at < text.size() && isDigit(text[at])) {
        if (magnitude <= kCap)
            magnitude = magnitude * 10 + (text[at] - '0');
        ++at;
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        value = std::numeric_limits<std::int32_t>::min();
    return {static_cast<std::int32_t>(value), at};
}

namespace {

// The integer text rule on all of `text`, and whether the value read is the number written
// (no more than 32 bits).
struct RuleValue {
    std::optional<std::int32_t> value;
    bool exact = false;
};

RuleValue applyIntegerTextRule(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    const std::size_t first = at;
    const SaturatedDecimal number = ReadSaturatedDecimal(text.substr(at));
    const std::string_view written = text.substr(at, number.length);
    at += number.length;

    // A zero that does not start with the digit 0 is no number: an empty box, "+0", "-", "x".
    if (number.value == 0 && (first == text.size() || text[first] != '0'))
        return {};
    while (at < text.size() && isBlank(text[at]))
        ++at;
    if (at != text.size())
        return {};
    // The digits without sign and leading zeros, against the value's own.
    std::string_view digits = written.substr(written.find_first_not_of("+-"));
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    std::string own = std::to_string(number.value);
    if (own.front() == '-')
        own.erase(0, 1);
    return {number.value, digits == own};
}

} // namespace

std::optional<std::int32_t> ParseIntegerText(std::string_view boxText) {
    return applyIntegerTextRule(boxText.substr(0, kIntegerTextMaxChars)).value;
}

TypedInteger ReadTypedInteger(std::string_view text) {
    using Fault = TypedInteger::Fault;
    const RuleValue whole = applyIntegerTextRule(text);
    const std::optional<std::int32_t> stored = ParseIntegerText(text);
    if (!whole.value || !stored)
        return {Fault::NotAnInteger, 0};
    if (!whole.exact)
        return {Fault::Beyond32Bits, *stored};
    if (*stored != *whole.value)
        return {Fault::PastFormsLength, *stored};
    return {Fault::None, *stored};
}

std::string FormatRangeRefusal(IntLimits limits) {
    return replaceFirst(replaceFirst(kRangeRefusalTemplate, "%1", std::to_string(limits.lower)),
                        "%2", std::to_string(limits.upper));
}
