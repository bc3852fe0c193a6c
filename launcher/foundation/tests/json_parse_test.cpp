#include "foundation/json_parse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

// Nesting beyond the JSON library's limit: its reader throws instead of failing.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The processor time this thread has used, in milliseconds: unlike the clock on the wall it does
// not grow while a loaded machine runs other work.
double ThreadCpuMs() {
#if defined(_WIN32)
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
#else
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
#endif
}

// n values: an array of n - 1 zeros.
std::string Zeros(size_t n) {
    std::string text = "[";
    for (size_t i = 1; i < n; ++i) text += i == 1 ? "0" : ",0";
    return text + "]";
}

}  // namespace

TEST(JsonParse, TextsFromOutside) {
    const std::string deep = "{\"a\":" + Nested(5000) + "}";
    const struct {
        std::string text;
        bool value;   // ParseJsonValue
        bool object;  // ParseWholeJsonObject
        bool file;    // ParseJsonFile
        const char* what;
    } cases[] = {
        {"{\"cmd\":\"x\",\"n\":[1,2]}", true, true, true, "object"},
        {"{\"cmd\":\"x\"}\n", true, true, true, "object and the writer's line feed"},
        {"  {\"cmd\":\"\\u00e9\\\"q\\\"\"}  ", true, true, true, "escapes, blanks around"},
        {"{\"t\":\"\xC3\xA9\xE4\xB8\xAD\"}", true, true, true, "UTF-8 in a string"},
        {"{\"t\":\"\\u0000\"}", true, true, true, "an escaped NUL is text, not a NUL byte"},
        {"{\"t\":\"" + std::string(200000, 'x') + "\"}", true, true, true, "huge"},
        {"[1,2]", true, false, true, "array"},
        {"\"text\"", true, false, true, "string"},
        {"{\"a\":1}{\"b\":2}", true, false, false, "two objects"},
        {"{\"a\":1} tail", true, false, false, "text after the object"},
        {std::string("{\"a\":1}\0{\"b\":2}", 15), true, false, false, "NUL between two objects"},
        {std::string("{\"t\":\"a\0b\"}", 11), true, false, false, "NUL byte inside a string (the library keeps it)"},
        {"{\"t\":\"\xC3\x28\"}", true, false, true, "not UTF-8"},
        {"{\"t\":\"\xED\xA0\x80\"}", true, false, true, "surrogate"},
        {"", false, false, false, "empty"},
        {"{\"a\":", false, false, false, "cut"},
        {"not json", false, false, false, "not JSON"},
        {Nested(1001), false, false, false, "nested one level past the library's limit"},
        {Nested(1000), true, false, true, "nested as deep as the library reads"},
        {Nested(5000), false, false, false, "nested deeper than the library's limit"},
        {deep, false, false, false, "an object holding deep nesting"},
        // One JSON object is strict JSON: what two readers could read differently does not pass.
        {"{\"a\":1,\"a\":2}", true, false, true, "a duplicate key"},
        {"{\"a\":1 /* c */}", true, false, true, "a block comment"},
        {"{\"a\":1, // c\n\"b\":2}", true, false, true, "a line comment"},
        {"{\"a\":1,}", true, false, false, "a trailing comma"},
        {"[1,2,]", true, false, false, "a trailing comma in an array"},
        {"\xEF\xBB\xBF{\"a\":1}", true, false, true, "a byte-order mark"},
        {"{\"t\":\"a\nb\"}", true, false, true, "a raw line feed in a string"},
        {"{\"t\":\"a\x1f\"}", true, false, true, "a raw control byte in a string"},
        {"{\"t\":\"a\x7f/b\"}", true, true, true, "DEL and a slash in a string are text"},
        {"{\"t\":\"\\t\\n\\u001f\\/\"}", true, true, true, "escaped control characters and slash"},
        {"{\"a\":\"\\\\\",\"b\":1}", true, true, true, "an escaped backslash ends before the quote"},
        {"\t{\r\n\"a\" : 1\n}\r\n", true, true, true, "JSON's blanks between tokens"},
        {"{\"a\":1}\x0b", true, false, false, "a vertical tab after the object"},
        // Numbers in JSON's own form only: what the library also takes, another reader may not.
        {"{\"n\":0,\"m\":-0,\"f\":-12.50e+10,\"g\":1E5,\"h\":[0.5,-1e-3]}", true, true, true, "numbers"},
        {"{\"t\":true,\"f\":false,\"e\":\"1e\",\"z\":null}", true, true, true, "letters that are no number"},
        {"{\"n\":01}", true, false, true, "a leading zero"},
        {"{\"n\":-}", true, false, true, "a minus alone"},
        {"{\"n\":1.}", true, false, true, "a point without digits after it"},
        {"{\"n\":-.5}", true, false, true, "a point without digits before it"},
        {"{\"n\":+1}", true, false, true, "a plus sign"},
        {"{\"n\":1e}", false, false, false, "an exponent without digits"},
        {"{\"n\":[1,-01]}", true, false, true, "a leading zero in an array"},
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

        Json::Value file(42);
        EXPECT_NO_THROW(parsed = ParseJsonFile(c.text, &file));
        EXPECT_EQ(parsed, c.file);
        if (!parsed) {
            EXPECT_EQ(file, Json::Value(42)) << "untouched";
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


// Why a text was refused, for the log: one line, and nothing of the text itself.
TEST(JsonParse, ReasonsForTheLog) {
    const struct {
        std::string text;
        const char* says;  // a part of the reason
    } cases[] = {
        {"", "empty"},
        {"{\"a\":", "Line 1, Column 6"},
        {"{\"token\":\"s3cr3t\" \"b\"", "Line 1, Column 19: "},
        {"{\"pin\":\"s3cr3t\",\"n\":-4e99999}", "is not a number"},
        {Nested(1001), "refused by the reader"},
        {"{\"a\":" + Nested(5000) + "}", "refused by the reader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::string reason = "before";
        EXPECT_FALSE(ParseJsonValue(c.text, nullptr, &reason));
        EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(reason.find("s3cr3t"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("99999"), std::string::npos) << reason;
        std::string fileReason;
        EXPECT_FALSE(ParseJsonFile(c.text, nullptr, &fileReason));
        EXPECT_NE(fileReason.find(c.says), std::string::npos) << fileReason;
    }
    const struct {
        std::string text;
        const char* says;
    } objects[] = {
        {std::string("{\"a\":\"\0\"}", 9), "a NUL byte"},
        {"{\"a\":\"\xC3\x28\"}", "not UTF-8"},
        {"{\"a\":1 /* c */}", "a comment"},
        {"[1]", "not a JSON object"},
        {Nested(1001), "refused by the reader"},
    };
    for (const auto& c : objects) {
        std::string reason;
        EXPECT_FALSE(ParseWholeJsonObject(c.text, nullptr, &reason));
        EXPECT_NE(reason.find(c.says), std::string::npos) << c.says << ": " << reason;
    }
    std::string untouched = "kept";
    EXPECT_TRUE(ParseJsonValue("{}", nullptr, &untouched));
    EXPECT_EQ(untouched, "kept");
}

// A bound on the values counts what the reader would build: the root and one per '[', '{' and ','
// outside strings. Up to the bound a text reads as before; one value more is malformed.
TEST(JsonParse, ABoundOnTheValues) {
    const size_t bound = 100;
    const std::string commas(300, ',');
    const struct {
        std::string text;
        bool value;
        bool object;
        const char* what;
    } cases[] = {
        {Zeros(bound), true, false, "an array at the bound"},
        {Zeros(bound + 1), false, false, "one value more"},
        {"{\"a\":" + Zeros(bound - 1) + "}", true, true, "an object holding an array, at the bound"},
        {"{\"a\":" + Zeros(bound) + "}", false, false, "one value more in an object"},
        {"{\"t\":\"" + commas + "[{\\\"\",\"u\":1}", true, true, "commas and brackets in a string count nothing"},
        {"{\"a\":1}" + commas, true, false, "what follows the first value is not read"},
        {"\"" + commas + "\"", true, false, "a string"},
        {"7" + commas, true, false, "a number"},
        {"[0 /* , */]", false, false, "a comment inside the value"},
        {"/**/[0]", false, false, "a comment before it"},
        {std::string(200, '[') + std::string(200, ']'), false, false, "nesting counts its brackets"},
        {"", false, false, "empty"},
        {std::string("{\"a\":\"x\0,,\"}", 12), true, false, "a NUL in a string"},
        {"{\"a\":\"\xC3\x28,,,\"}", true, false, "not UTF-8 in a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value value(42);
        EXPECT_EQ(ParseJsonValue(c.text, &value, nullptr, bound), c.value);
        if (!c.value) {
            EXPECT_EQ(value, Json::Value(42)) << "untouched";
        }
        Json::Value object(42);
        EXPECT_EQ(ParseWholeJsonObject(c.text, &object, nullptr, bound), c.object);
        if (!c.object) {
            EXPECT_EQ(object, Json::Value(42)) << "untouched";
        }
    }
    // Without a bound the same texts read as they always did.
    EXPECT_TRUE(ParseJsonValue(Zeros(bound + 1), nullptr));
    EXPECT_TRUE(ParseJsonValue("[0 /* , */]", nullptr));
    // A link message of the bound's size still reads.
    EXPECT_TRUE(ParseWholeJsonObject("{\"a\":" + Zeros(kMaxLinkMessageValues - 1) + "}", nullptr, nullptr,
                                     kMaxLinkMessageValues));
    // The log hears why.
    std::string reason;
    EXPECT_FALSE(ParseJsonValue(Zeros(bound + 1), nullptr, &reason, bound));
    EXPECT_EQ(reason, "more values than a message holds");
}

// Ten MiB of small values, the size a partner's frame may have: refused before any value is built,
// so the refusal costs next to nothing (building them takes seconds and hundreds of MiB).
TEST(JsonParse, TenMiBOfSmallValuesAreRefusedAtOnce) {
    const size_t size = 10u << 20;
    std::string zeros = "[";
    zeros.reserve(size + 2);
    while (zeros.size() < size) zeros += "0,";
    zeros += "0]";
    std::string objects = "{\"a\":[";
    objects.reserve(size + 8);
    while (objects.size() < size) objects += "{},";
    objects += "{}]}";
    for (const std::string* text : {&zeros, &objects}) {
        const double before = ThreadCpuMs();
        EXPECT_FALSE(ParseJsonValue(*text, nullptr, nullptr, kMaxLinkMessageValues));
        EXPECT_FALSE(ParseWholeJsonObject(*text, nullptr, nullptr, kMaxLinkMessageValues));
        const double spent = ThreadCpuMs() - before;
        EXPECT_LT(spent, 100.0);
        std::printf("10 MiB of small values refused in %.2f ms of processor time\n", spent);
    }
}

// The members of a checked object, read without building the rest: every form a member and the
// values around it take, the key escaped, values that hold what looks like the key, and a huge
// object whose other values are only walked over.
TEST(JsonParse, ObjectMembersAreReadWithoutTheRest) {
    const struct {
        const char* what;
        std::string text;
        const char* members;  // compact JSON of what is read, null when the text reads as no object
    } cases[] = {
        {"text and integer", R"({"cmd":"boss_key","show":1})", R"({"cmd":"boss_key","show":1})"},
        {"blanks everywhere", "  {\t\"show\" :\r\n-7 ,\"cmd\":\"x\"  }  ", R"({"cmd":"x","show":-7})"},
        {"a number of another form", R"({"show":1.5,"cmd":"x"})", R"({"cmd":"x","show":1.5})"},
        {"literals", R"({"cmd":true,"show":null})", R"({"cmd":true,"show":null})"},
        {"an object and an array stand as empty ones", R"({"cmd":{"a":[1,{"b":2}]},"show":[1,[2]]})",
         R"({"cmd":{},"show":[]})"},
        {"an escaped key", R"({"\u0063md":"x"})", R"({"cmd":"x"})"},
        {"an escaped text", R"({"cmd":"a\"b\\c\u0041"})", R"({"cmd":"a\"b\\cA"})"},
        {"the key inside other values", R"({"x":{"cmd":"no"},"y":"\"cmd\":\"no\"","z":["}",{"cmd":1}],"cmd":"yes"})",
         R"({"cmd":"yes"})"},
        {"not there", R"({"other":1})", "{}"},
        {"empty object", "{}", "{}"},
        {"empty text", "", nullptr},
        {"an array", R"(["cmd","x"])", nullptr},
        {"a key without its value", R"({"cmd":})", nullptr},
        {"no end", R"({"cmd":"x")", nullptr},
        {"a text without its end", R"({"cmd":"x)", nullptr},
    };
    for (const auto& c : cases) {
        Json::Value out;
        const bool read = ReadJsonObjectMembers(c.text, {"cmd", "show"}, &out);
        EXPECT_EQ(read, c.members != nullptr) << c.what;
        if (!read || !c.members) continue;
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        EXPECT_EQ(Json::writeString(compact, out), c.members) << c.what;
    }
    // Ten MiB of values before the member: walked over, none built.
    std::string huge = "{\"v\":[0";
    while (huge.size() < (10u << 20)) huge += ",0";
    huge += "],\"cmd\":\"late\"}";
    Json::Value out;
    const double start = ThreadCpuMs();
    ASSERT_TRUE(ReadJsonObjectMembers(huge, {"cmd"}, &out));
    const double spent = ThreadCpuMs() - start;
    EXPECT_EQ(out["cmd"].asString(), "late");
    std::printf("members of a 10 MiB object read in %.0f ms of processor time\n", spent);
}
