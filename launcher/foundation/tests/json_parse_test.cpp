#include "foundation/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Nesting beyond the JSON library's limit: its reader throws instead of failing.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonParse, TextsFromOutside) {
    const std::string deep = "{\"a\":" + Nested(5000) + "}";
    const struct {
        std::string text;
        bool value;   // ParseJsonValue
        bool object;  // ParseWholeJsonObject
        const char* what;
    } cases[] = {
        {"{\"cmd\":\"x\",\"n\":[1,2]}", true, true, "object"},
        {"{\"cmd\":\"x\"}\n", true, true, "object and the writer's line feed"},
        {"  {\"cmd\":\"\\u00e9\\\"q\\\"\"}  ", true, true, "escapes, blanks around"},
        {"{\"t\":\"\xC3\xA9\xE4\xB8\xAD\"}", true, true, "UTF-8 in a string"},
        {"{\"t\":\"\\u0000\"}", true, true, "an escaped NUL is text, not a NUL byte"},
        {"{\"t\":\"" + std::string(200000, 'x') + "\"}", true, true, "huge"},
        {"[1,2]", true, false, "array"},
        {"\"text\"", true, false, "string"},
        {"{\"a\":1}{\"b\":2}", true, false, "two objects"},
        {"{\"a\":1} tail", true, false, "text after the object"},
        {std::string("{\"a\":1}\0{\"b\":2}", 15), true, false, "NUL between two objects"},
        {std::string("{\"t\":\"a\0b\"}", 11), true, false, "NUL byte inside a string (the library keeps it)"},
        {"{\"t\":\"\xC3\x28\"}", true, false, "not UTF-8"},
        {"{\"t\":\"\xED\xA0\x80\"}", true, false, "surrogate"},
        {"", false, false, "empty"},
        {"{\"a\":", false, false, "cut"},
        {"not json", false, false, "not JSON"},
        {Nested(5000), false, false, "nested deeper than the library's limit"},
        {deep, false, false, "an object holding deep nesting"},
        // One JSON object is strict JSON: what two readers could read differently does not pass.
        {"{\"a\":1,\"a\":2}", true, false, "a duplicate key"},
        {"{\"a\":1 /* c */}", true, false, "a block comment"},
        {"{\"a\":1, // c\n\"b\":2}", true, false, "a line comment"},
        {"{\"a\":1,}", true, false, "a trailing comma"},
        {"\xEF\xBB\xBF{\"a\":1}", true, false, "a byte-order mark"},
        {"{\"t\":\"a\nb\"}", true, false, "a raw line feed in a string"},
        {"{\"t\":\"a\x1f\"}", true, false, "a raw control byte in a string"},
        {"{\"t\":\"a\x7f/b\"}", true, true, "DEL and a slash in a string are text"},
        {"{\"t\":\"\\t\\n\\u001f\\/\"}", true, true, "escaped control characters and slash"},
        {"{\"a\":\"\\\\\",\"b\":1}", true, true, "an escaped backslash ends before the quote"},
        {"\t{\r\n\"a\" : 1\n}\r\n", true, true, "JSON's blanks between tokens"},
        {"{\"a\":1}\x0b", true, false, "a vertical tab after the object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value value(42);
        bool parsed = false;
        EXPECT_NO_THROW(parsed = ParseJsonValue(c.text, &value));
        EXPECT_EQ(parsed, c.value);
        if (!parsed) {
            EXPECT_EQ(value, Json::Value(42)) << "untouched";
        }

        Json::Value object(42);
        EXPECT_NO_THROW(parsed = ParseWholeJsonObject(c.text, &object));
        EXPECT_EQ(parsed, c.object);
        if (parsed) {
            EXPECT_TRUE(object.isObject());
        } else {
            EXPECT_EQ(object, Json::Value(42)) << "untouched";
        }
    }
}

TEST(JsonParse, ValuesAreRead) {
    Json::Value value;
    ASSERT_TRUE(ParseJsonValue("{\"cmd\":\"open\",\"n\":7}\n", &value));
    EXPECT_EQ(value["cmd"].asString(), "open");
    EXPECT_EQ(value["n"].asInt(), 7);
    ASSERT_TRUE(ParseWholeJsonObject("{\"cmd\":\"\\u00e9\"}", &value));
    EXPECT_EQ(value["cmd"].asString(), "\xC3\xA9");
    EXPECT_TRUE(ParseJsonValue("{}", nullptr));
}

TEST(JsonParse, TextMembersOnly) {
    Json::Value value;
    ASSERT_TRUE(ParseJsonValue(R"({"name":"a","n":7,"flag":true,"none":null,"list":["x"],"inner":{"name":"b"}})",
                               &value));
    EXPECT_EQ(JsonString(value, "name"), "a");
    EXPECT_EQ(JsonString(value["inner"], "name"), "b");
    for (const char* key : {"n", "flag", "none", "list", "inner", "missing"}) EXPECT_EQ(JsonString(value, key), "") << key;
    // A value that is no object has no members; reading one never throws.
    for (const Json::Value& other : {value["list"], value["name"], value["n"], Json::Value()})
        EXPECT_EQ(JsonString(other, "name"), "");
}

