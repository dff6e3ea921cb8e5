#pragma once
// A unified diff of two lists of lines, for a person to read: "--- " and "+++ " with the two
// names, then hunks of the changed lines with three lines of context around them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Empty when the lines are the same. The lines are compared as they are and printed as `shown`
// gives them; each line of the result ends with "\n".
std::string UnifiedDiff(std::string_view beforeName, const std::vector<std::string>& before,
                        std::string_view afterName, const std::vector<std::string>& after,
                        const std::function<std::string(std::string_view)>& shown);
