// The tests' JSON reader, on which the check of whole log lines rests: a line
// cut short or run into another must never pass for a record.

#include "tests/support/JsonReading.h"

#include <gtest/gtest.h>

#include <string>

// Tier of JsonReading: unit

TEST(JsonReading, TakesWholeValuesOnly) {
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {R"({"port":"COM1","blocks":975,"tags":{"lot":"7"},"boardId":null})", true},
        {" {\"a\":[1,-0.5e+3,2E-2,true,false,null],\"b\":{},\"c\":[]} \r", true},
        {R"("text")", true},
        {R"({"port":"COM1","blocks":97)", false},                      // cut short
        {R"({"port":"COM1","bl{"port":"COM2","blocks":975})", false},  // run into another
        {R"({"blocks":9{"port":"COM2"})", false},
        {R"({"port":"COM1"}{"port":"COM2"})", false},
        {R"({"port":"COM1"},)", false},
        {R"({"a":1,})", false},
        {R"({,})", false},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":-})", false},
        {R"({"a":tru})", false},
        {"{\"a\":\"tab\there\"}", false},  // a control character as itself
        {R"({"a":"\x"})", false},
        {R"({"a":"\u00e"})", false},
        {R"({"a":"\ud800"})", false},  // half a surrogate pair
        {R"({"a":"\udc00\ud800"})", false},
        {"{\"a\":\"\xff\"}", false},  // no UTF-8
        {std::string(100, '[') + std::string(100, ']'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        JsonValue value;
        EXPECT_EQ(ReadJson(c.text, value), c.whole) << c.text;
    }
}

TEST(JsonReading, DecodesStringsAndKeepsWhatWasWritten) {
    JsonValue record;
    ASSERT_TRUE(
        ReadJson(R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u001B[2J","n":-1.5e3,"o":{"lot":"4\"2"},"n":7})", record));
    ASSERT_EQ(record.kind, JsonValue::Kind::Object);
    ASSERT_EQ(record.fields.size(), 4u);
    EXPECT_EQ(record.Field("s")->text, "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\x1b[2J");
    EXPECT_EQ(record.fields[1].second.written, "-1.5e3");
    EXPECT_EQ(record.Field("n")->written, "7");  // the last of two
    EXPECT_EQ(record.Field("o")->written, R"({"lot":"4\"2"})");
    EXPECT_EQ(record.Field("o")->Field("lot")->text, "4\"2");
    EXPECT_EQ(record.Field("missing"), nullptr);
}
