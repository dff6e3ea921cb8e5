// The command line's JSON writer: the text every --json output is made of.
#include "cli/Json.h"

#include "config/Windows1252.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

TEST(Json, StringsAreEscapedAndAlwaysValidUtf8) {
    const struct {
        std::string utf8;
        std::string json;
    } cases[] = {
        {"say \"hi\" \\", R"("say \"hi\" \\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x0b\x1b\x1f", R"("\u0001\u000b\u001b\u001f")"},
        // DEL and the C1 controls too (U+0080-U+009F), which terminals obey as C0 ones are.
        {"\x7f", R"("\u007f")"},
        {"\xC2\x80\xC2\x9B[2J\xC2\x9F", R"("\u0080\u009b[2J\u009f")"},
        {"\xC2\xA0\xC2\xBF", "\"\xC2\xA0\xC2\xBF\""}, // the first characters past them stay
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

// A value of the file, Windows-1252 text of any length: converted and escaped as it is written,
// a piece at a time, it gives the text a string of its UTF-8 form gives, as one value among
// others.
TEST(Json, AWindows1252TextIsWrittenAsTheStringOfItsUtf8) {
    std::string text;
    while (text.size() < 100'000)
        text += "\x80\"\x01 caf\xE9 \\ ";
    const auto object = [](Json value) {
        return Json::Object().add("k", std::move(value)).add("n", Json::Number(1));
    };
    const Json expected = Json::Array().push(object(Json::String(Utf8FromWindows1252(text))));
    const Json written = Json::Array().push(object(Json::Windows1252(text)));
    for (const Json::Layout layout : {Json::Layout::Lines, Json::Layout::Compact}) {
        EXPECT_EQ(written.text(layout), expected.text(layout));
        std::ostringstream out;
        written.write(out, layout);
        EXPECT_EQ(out.str(), expected.text(layout));
    }
}

// Windows-1252's unassigned bytes are C1 controls once converted: escaped as well.
TEST(Json, AWindows1252TextEscapesTheC1ControlsItConvertsTo) {
    EXPECT_EQ(Json::Windows1252("a\x81\x8D\x7F\x80").text(Json::Layout::Compact),
              "\"a\\u0081\\u008d\\u007f\xE2\x82\xAC\"");
}

// A text made as it is written: the string of its pieces put together, made once per write.
TEST(Json, AStreamedTextIsTheStringOfItsPieces) {
    int made = 0;
    const Json streamed = Json::Object().add("diff", Json::Streamed([&](const Json::Sink& sink) {
                                                 ++made;
                                                 sink("-a\x1B[31m\n");
                                                 sink("+\xC2\x9B\"b\"\n");
                                             }));
    const std::string expected = Json::Object()
                                     .add("diff", Json::String("-a\x1B[31m\n+\xC2\x9B\"b\"\n"))
                                     .text(Json::Layout::Lines);
    EXPECT_EQ(streamed.text(Json::Layout::Lines), expected);
    EXPECT_EQ(made, 1);
}

} // namespace
