#include <gtest/gtest.h>

#include "ChannelArgs.h"
#include "MaskedAnswer.h"

using GAMELAUNCHER::ChannelArgs;

namespace {
const std::vector<std::wstring> kKeys = {L"--token=", L"--source=", L"--pzext="};

std::wstring Get(const std::map<std::wstring, std::wstring>& m, const std::wstring& k,
                 const std::wstring& none = L"<none>") {
    auto it = m.find(k);
    return it == m.end() ? none : it->second;
}
}  // namespace

TEST(ChannelArgs, PrefixFormCases) {
    struct Case {
        std::vector<std::wstring> args;
        std::wstring token, source;
    } cases[] = {
        {{L"prog.exe", L"--token=abc", L"--source=7"}, L"abc", L"7"},
        {{L"prog.exe", L"--token="}, L"", L"<none>"},                       // empty value is set
        {{L"prog.exe", L"x--token=abc"}, L"<none>", L"<none>"},             // key later in the argument
        {{L"prog.exe", L"--token=a", L"--token=b"}, L"b", L"<none>"},       // the later one wins
        {{L"prog.exe", L"--source=s--token=t"}, L"<none>", L"s--token=t"},  // first matching key only
        {{L"--token=program-itself"}, L"<none>", L"<none>"},                // the program is skipped
        {{L"prog.exe", L"--TOKEN=abc", L"--tokenLogin=1"}, L"<none>", L"<none>"},  // exact, case-sensitive
    };
    for (const Case& c : cases) {
        auto values = ChannelArgs::ReadPrefixForm(c.args, kKeys);
        EXPECT_EQ(Get(values, L"--token="), c.token) << c.args.back();
        EXPECT_EQ(Get(values, L"--source="), c.source) << c.args.back();
    }
}

TEST(ChannelArgs, PairFormCases) {
    auto values =
        ChannelArgs::ReadPairForm({L"prog.exe", L"--token=a=b", L"--winid", L"k=1", L"k=2", L"--WINID=9"});
    EXPECT_EQ(Get(values, L"--token"), L"a=b");  // split at the first "=" only
    EXPECT_EQ(Get(values, L"--winid"), L"");     // no "=": the whole argument is the key
    EXPECT_EQ(Get(values, L"k"), L"2");
    EXPECT_EQ(Get(values, L"--WINID"), L"9");  // a different key: case counts
    EXPECT_EQ(values.count(L"prog.exe"), 0u);
    auto colon = ChannelArgs::ReadPairForm({L"p", L"uid:42:x"}, L':');
    EXPECT_EQ(Get(colon, L"uid"), L"42:x");
}

TEST(ChannelArgs, MaskSecretsKeepsShapeButNotValue) {
    std::vector<std::wstring> secrets = {L"--token=", L"--pzext="};
    EXPECT_EQ(ChannelArgs::MaskSecrets(L"a.exe --token=0123456789abcdef --source=src --pzext=pp", secrets),
              L"a.exe --token=***(16) --source=src --pzext=***(2)");
    EXPECT_EQ(ChannelArgs::MaskSecrets(L"\"c:\\g\\a.exe\" \"--token=a b c\" --x=--token=nomask", secrets),
              L"\"c:\\g\\a.exe\" \"--token=***(5)\" --x=--token=nomask");
    EXPECT_EQ(ChannelArgs::MaskSecrets(L"a.exe --token=", secrets), L"a.exe --token=***(0)");
    EXPECT_EQ(ChannelArgs::MaskSecrets(L"a.exe --tokenLogin=1", secrets), L"a.exe --tokenLogin=1");
}

// The value is read as the channel reads the argument: quotation marks anywhere in it, the key's
// own included, and the program's quoted path with its backslashes.
TEST(ChannelArgs, MaskSecretsFollowsTheSplittingOfQuotes) {
    std::vector<std::wstring> secrets = {L"--token=", L"key="};
    struct Case {
        const wchar_t* line;
        const wchar_t* shown;
    } cases[] = {
        {L"a.exe --token=\"S3 C\" x=1", L"a.exe --token=\"***(4)\" x=1"},
        {L"a.exe --to\"ken=S3\" x", L"a.exe --to\"ken=***(2)\" x"},           // the key itself quoted
        {L"a.exe \"--token=\"S3 C", L"a.exe \"--token=\"***(2) C"},          // closing mark after the key
        {L"a.exe --token=\"\" key=", L"a.exe --token=***(0)\"\" key=***(0)"},  // empty values
        {L"\"c:\\key=\\a.exe\" key=\\\\\"S\\\"", L"\"c:\\key=\\a.exe\" key=***(3)"},
        {L"a.exe x\"key=S\"", L"a.exe x\"key=S\""},                             // not at the start
        {L"a.exe key=\"S3\\\\\"CR1T uid=7", L"a.exe key=***(7) uid=7"},       // the value closes a quote: written anew
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelArgs::MaskSecrets(c.line, secrets), c.shown) << c.line;
}

TEST(ChannelArgs, MaskAfterMarkerHidesTheSecretInsideAnArgument) {
    struct Case {
        const wchar_t* line;
        const wchar_t* shown;
    } cases[] = {
        {L"\"c:\\g\\a.exe\"  \"tovanidesktop://start/flag=AB12 cd\" x=1",
         L"\"c:\\g\\a.exe\"  \"tovanidesktop://start/flag=***(7)\" x=1"},
        {L"a.exe TovaniDesktop:/flag=abc=1 /flag=q", L"a.exe TovaniDesktop:/flag=***(5) /flag=***(1)"},
        {L"a.exe /flag= next", L"a.exe /flag=***(0) next"},
        {L"a.exe /FLAG=abc", L"a.exe /FLAG=abc"},
        {L"a.exe TovaniDesktop:/flag=\"AB 12\" x=1", L"a.exe TovaniDesktop:/flag=\"***(5)\" x=1"},
        {L"a.exe TovaniDesktop:/flag=A\"B /flag=C\"D", L"a.exe TovaniDesktop:/flag=***(11)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChannelArgs::MaskAfterMarker(c.line, L"/flag="), c.shown) << c.line;
}

// Answers and messages are logged as they arrived, only the named members' values masked, whatever
// their type, spacing, escapes, depth or size.
TEST(MaskJsonMembers, MasksNamedValuesInTheTextAsItArrived) {
    const std::string huge(20000, 'T');
    const std::string deep = std::string(500, '[') + R"({"k":"v"})" + std::string(500, ']');
    struct Case {
        std::string body, shown;
    } cases[] = {
        {R"({"k":"abc","n":1})", R"j({"k":"***(3)","n":1})j"},
        {R"({ "n" : 1 , "k" :	"a\"b\\c" })", R"j({ "n" : 1 , "k" :	"***(5)" })j"},     // spacing kept, escapes read
        {R"({"d":{"k":{"x":[1,"}"]},"y":"k"}})", R"j({"d":{"k":"***(13)","y":"k"}})j"},  // an object, a name as value
        {R"([{"k":7},{"k":null},{"k":""}])", R"j([{"k":"***(1)"},{"k":"***(4)"},{"k":"***(0)"}])j"},
        {R"({"x":"\"k\":\"v\"","K":"v"})", R"({"x":"\"k\":\"v\"","K":"v"})"},        // inside a string, other case
        {R"({"k\u0020":"v","\u006b":"w"})", R"j({"k\u0020":"v","\u006b":"***(1)"})j"},  // the name's escapes read
        {R"({"k":")" + huge + R"("})", R"j({"k":"***(20000)"})j"},
        {deep, std::string(500, '[') + R"j({"k":"***(1)"})j" + std::string(500, ']')},
        {"", ""},
        {"no json k", "***(9)"},
        // The channels' reader takes comments: a text that holds one is masked whole.
        {R"({"data":{/*"*/"k":"abcd"}})", "***(26)"},
        {R"({"k" :/**/ "abcd"})", "***(18)"},
        {"{\"k\"://x\n\"abcd\"}", "***(16)"},
        {R"({"x":1} // "k":"abcd")", "***(21)"},
        {R"({"url":"http://h/p","k":"abcd"})", R"j({"url":"http://h/p","k":"***(4)"})j"},  // "/" in a string
    };
    for (const Case& c : cases)
        EXPECT_EQ(GAMELAUNCHER::MaskJsonMembers(c.body, {"k"}), c.shown) << c.body.substr(0, 80);
}
