// The command line's JSON writer: the text every --json output is made of.
#include "cli/Json.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, StringsAreEscapedAndAlwaysValidUtf8) {
    const struct {
        std::string utf8;
        std::string json;
    } cases[] = {
        {"say \"hi\" \\", R"("say \"hi\" \\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Bytes that start no character: a path need not be UTF-8.
        {"a\xFF"
         "b\xC3",
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json::String(c.utf8).text(Json::Layout::Compact), c.json) << c.utf8;
}

// Keys stay in the order they were added; the outer value has a member a line, a value that
// holds only scalars stays on one line.
TEST(Json, LayoutsKeepTheOrderOfTheMembers) {
    Json value = Json::Object();
    value.add("zeta", Json::Number(-5))
        .add("alpha", Json::Array()
                          .push(Json::Object().add("k", Json::String("v")).add("n", Json::Null()))
                          .push(Json::Bool(true)))
        .add("empty", Json::Array())
        .add("flat", Json::Object().add("b", Json::Bool(false)).add("a", Json::StringOrNull("")));
    EXPECT_EQ(value.text(Json::Layout::Compact),
              R"({"zeta":-5,"alpha":[{"k":"v","n":null},true],"empty":[],)"
              R"("flat":{"b":false,"a":null}})");
    EXPECT_EQ(value.text(Json::Layout::Lines), "{\n"
                                               "  \"zeta\": -5,\n"
                                               "  \"alpha\": [\n"
                                               "    {\"k\": \"v\", \"n\": null},\n"
                                               "    true\n"
                                               "  ],\n"
                                               "  \"empty\": [],\n"
                                               "  \"flat\": {\"b\": false, \"a\": null}\n"
                                               "}");
}

} // namespace
