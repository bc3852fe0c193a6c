/*
 * Checks the text that the loader makes of its arguments, and the form of that text that may reach
 * the log. BuildCommandText gets argument lists with the program's path first, and its JSON is
 * compared as text or parsed back by ParseText. MaskSecrets gets raw and JSON texts and must hide
 * the token and pzext values while the rest stays readable.
 */
#include "cmd_param.h"

#include <gtest/gtest.h>

#include "json_text.h"
#include "loader_test_env.h"

using loadertest::Narrow;

namespace {

// A text that does not parse marks the test as failed but still returns, so the caller's checks
// run on whatever json then holds.
Json::Value ParseText(const CommandText& text) {
    Json::Value json;
    EXPECT_TRUE(ParseJsonText(Narrow(text), json)) << Narrow(text);
    return json;
}

}  // namespace

// With at most two arguments the last one is the text as it stands, unless it holds --installed=,
// which gives JSON even alone: x--installed=7 becomes installed 7. No arguments give an empty
// text.
TEST(CommandText, FewArgumentsStayRaw) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring expected;
    } cases[] = {
        {{L"C:\\game\\dravik_main.exe"}, L"C:\\game\\dravik_main.exe"},
        {{L"C:\\game\\dravik_main.exe", L"--token=abc"}, L"--token=abc"},
        {{L"C:\\game\\dravik_main.exe", L"{type:1}"}, L"{type:1}"},
        {{L"C:\\game\\dravik_main.exe", L"--installed=1"}, L"{\"installed\":\"1\"}\n"},
        {{L"C:\\game\\dravik_main.exe", L"x--installed=7"}, L"{\"installed\":\"7\"}\n"},
        {{}, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildCommandText(c.args), c.expected);
}

// Members come out in name order, not argument order, each value a string, with one line feed at
// the end. The argument unknown holds no option and leaves no member.
TEST(CommandText, ManyArgumentsBecomeCompactJson) {
    CommandText text =
        BuildCommandText({L"C:\\game\\dravik_main.exe", L"--source=PZ", L"--tokenLogin=1", L"--token=T0",
                          L"--pzext=E", L"--winid=123", L"--gameMgrId=456", L"--typeMode=1", L"--installed=1",
                          L"--instGamePath=C:\\g", L"--cacheGamePath=C:\\c", L"unknown"});
    EXPECT_EQ(text,
              L"{\"cacheGamePath\":\"C:\\\\c\",\"gameMgrId\":\"456\",\"instGamePath\":\"C:\\\\g\","
              L"\"installed\":\"1\",\"pzext\":\"E\",\"source\":\"PZ\",\"token\":\"T0\",\"tokenLogin\":\"1\","
              L"\"typeMode\":\"1\",\"winid\":\"123\"}\n");
}

TEST(CommandText, FirstOptionOfAnArgumentWinsAndLaterDuplicatesReplace) {
    Json::Value json = ParseText(BuildCommandText(
        {L"prog--typeMode=9", L"x--token=abc", L"--source=a--token=b", L"--pzext=1", L"--pzext=2"}));
    EXPECT_EQ(json["typeMode"].asString(), "9");  // the program's path is scanned too
    EXPECT_EQ(json["token"].asString(), "abc");
    // An argument gives one option, whose value runs to the argument's end, so --token=b stays
    // part of source and does not replace abc.
    EXPECT_EQ(json["source"].asString(), "a--token=b");
    EXPECT_EQ(json["pzext"].asString(), "2");
    EXPECT_FALSE(json.isMember("tokenLogin"));
}

TEST(CommandText, ValuesOutsideTheAnsiCodePageSurvive) {
    std::wstring path = L"D:\\\u6e38\u620f\\\u0434\u0430\u043d\u043d\u044b\u0435";
    Json::Value json = ParseText(BuildCommandText({L"prog", L"--instGamePath=" + path, L"--token=t"}));
    EXPECT_EQ(loadertest::Wide(json["instGamePath"].asString()), path);
}

TEST(CommandText, ExtractOptionFindsTheOptionAnywhere) {
    Json::Value json(Json::objectValue);
    EXPECT_FALSE(ExtractCmdOption(L"--Token=x", json, L"--token=", "token"));  // case-sensitive
    // An option with nothing after its equals sign counts as found and stores an empty string.
    EXPECT_TRUE(ExtractCmdOption(L"ab--token=", json, L"--token=", "token"));
    EXPECT_EQ(json["token"].asString(), "");
}

// In JSON the mask gives the length of the decoded value: p, an escaped quote and q count 3. After
// a marker the raw rest counts, so bc with the quote and brace behind it gives 4. JSON is written
// anew, hence the sorted members and missing comments, and of two token members the later one
// counts.
TEST(CommandText, SecretsAreMaskedForTheLog) {
    struct Case {
        const wchar_t* text;
        const wchar_t* logged;
    } cases[] = {
        {L"--token=secret", L"--token=<6 chars>"},
        {L"x--pzext=abc def", L"x--pzext=<7 chars>"},
        {L"--tokenLogin=1", L"--tokenLogin=1"},
        {L"{type:1}", L"{type:1}"},
        {L"{x--token=abc", L"{x--token=<3 chars>"},
        // The compact form as the loader writes it, its line feed kept.
        {L"{\"pzext\":\"p\\\"q\",\"source\":\"PZ\",\"token\":\"T0\",\"tokenLogin\":\"1\"}\n",
         L"{\"pzext\":\"<3 chars>\",\"source\":\"PZ\",\"token\":\"<2 chars>\",\"tokenLogin\":\"1\"}\n"},
        // Every spelling that the reader takes.
        {L"{\"token\" : \"abcd\"}", L"{\"token\":\"<4 chars>\"}"},
        {L"  {\"token\":\"abcd\"}", L"{\"token\":\"<4 chars>\"}"},
        {L"{\"tok\\u0065n\":\"abcd\"}", L"{\"token\":\"<4 chars>\"}"},
        {L"{\"token\":\"a\\u0062cd\"}", L"{\"token\":\"<4 chars>\"}"},
        {L"{/*\"*/\"pzext\" :/**/ \"abcd\"} // end", L"{\"pzext\":\"<4 chars>\"} <7 chars>"},
        {L"{\"a\":1 /* \"token\":\"abcd\" */}", L"{\"a\":1}"},
        {L"{\"token\":\"abcd\"} --pzext=efg", L"{\"token\":\"<4 chars>\"} <12 chars>"},
        {L"[{\"pzext\":\"abcd\"}]", L"[{\"pzext\":\"<4 chars>\"}]"},
        {L"{\"token\":12345}", L"{\"token\":\"<5 chars>\"}"},
        {L"{\"token\":\"a\",\"token\":\"bcd\"}", L"{\"token\":\"<3 chars>\"}"},
        {L"{\"x\":{\"token\":\"abcd\"}}", L"{\"x\":{\"token\":\"<4 chars>\"}}"},
        // From the first marker on, whatever it stands in: the rest of the line is hidden.
        {L"{\"source\":\"a--token=bc\"}", L"{\"source\":\"a--token=<4 chars>"},
        {L"{\"a\":\"x\\u0000--token=bc\"}", L"{\"a\":\"x\\u0000--token=<4 chars>"},
        {L"{\"x--pzext=ab\":1,\"y\":2}", L"{\"x--pzext=<12 chars>"},
        {L"{\"a\":\"\\u002d-token=bc\"}", L"{\"a\":\"--token=<4 chars>"},
        {L"{\"type\":1,\"game_id\":42}", L"{\"game_id\":42,\"type\":1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.text), c.logged) << Narrow(c.text);
}
