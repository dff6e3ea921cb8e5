#pragma once
// Writing JSON text. Our objects keep their keys in the file's order, which a JSON library's
// sorted object would not.

#include <string>
#include <string_view>

// `utf8` as a JSON string, quotes included: quote, backslash and control characters escaped.
std::string JsonString(std::string_view utf8);
