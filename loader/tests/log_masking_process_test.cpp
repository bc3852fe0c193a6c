// The player's token and the platform's data never reach the loader's log, however the partner
// spells the command text: the real dravik_main.exe is run with each spelling and its own log is
// read back.
#include <windows.h>

#include <gtest/gtest.h>

#include "common_utils.h"
#include "loader_scene.h"
#include "loader_test_env.h"
#include "logger.h"

using loadertest::LoaderScene;
using loadertest::Narrow;

namespace {

// One argument as CommandLineToArgvW gives it back: quoted, its quotation marks escaped and the
// backslashes before them doubled.
std::wstring QuotedArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') {
            out.append(slashes * 2 + 1, L'\\');
        } else {
            out.append(slashes, L'\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

TEST(LoaderLog, TokenAndPzextAreMaskedInEverySpelling) {
    struct Case {
        const char* name;
        std::vector<std::wstring> args;  // each one argument of the command line
        const char* secret;              // what must not be in the log, in any part
        const char* logged;              // the line that must be there
    } cases[] = {
        {"blank after the colon", {L"{\"tokenLogin\":\"1\",\"token\": \"Spell1Tok\"}"}, "Spell1Tok",
         "m_strCmdJson is:"},
        {"leading blank", {L" {\"tokenLogin\":\"1\",\"token\":\"Spell2Tok\"}"}, "Spell2Tok", "m_strCmdJson is:"},
        {"escaped name", {L"{\"tokenLogin\":\"1\",\"tok\\u0065n\":\"Spell3Tok\"}"}, "Spell3Tok",
         "m_strCmdJson is:"},
        {"pzext with blanks", {L"{\"tokenLogin\":\"1\",\"pzext\" : \"Spell4Ext\",\"token\":\"Spell4Tok\"}"},
         "Spell4", "m_strCmdJson is:"},
        {"comment before the member", {L"{\"tokenLogin\":\"1\",/* c */\"token\":\"Spell5Tok\"}"}, "Spell5Tok",
         "m_strCmdJson is:"},
        {"escape inside the value", {L"{\"tokenLogin\":\"1\",\"token\":\"Spell6\\u0054ok\"}"}, "Spell6",
         "m_strCmdJson is:"},
        {"game-exit notice", {L"{\"type\":1,\"token\":\"Spell7Tok\"}"}, "Spell7Tok", "game exit notify:"},
        {"option in an argument that starts with {",
         {L"--source=web", L"{x--token=Spell8Tok", L"--tokenLogin=1"}, "Spell8Tok", "szArgList:"},
        {"option inside a JSON argument", {L"--source=web", L"{\"a\":\"--pzext=Spell9Ext\"}", L"--tokenLogin=1"},
         "Spell9Ext", "szArgList:"},
        {"option after an escaped zero in a JSON argument",
         {L"--source=web", L"{\"a\":\"x\\u0000--token=SpellATok\"}", L"--tokenLogin=1"}, "SpellATok",
         "szArgList:"},
        {"option in a member name of a JSON argument",
         {L"--source=web", L"{\"x--token=SpellBTok\":1}", L"--tokenLogin=1"}, "SpellBTok", "szArgList:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderScene scene;
        std::wstring line;
        for (const std::wstring& arg : c.args) line += (line.empty() ? L"" : L" ") + QuotedArgument(arg);
        const std::wstring logPath = loadertest::TodaysLogPath();
        const size_t before = loadertest::ReadFileBytes(logPath).size();
        DWORD code = scene.RunLoader(line, 30000);
        EXPECT_NE(code, static_cast<DWORD>(STILL_ACTIVE));
        std::string log = loadertest::ReadFileBytes(logPath);
        log = log.size() >= before ? log.substr(before) : log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find(" chars>"), std::string::npos) << log;
        EXPECT_EQ(log.find(c.secret), std::string::npos) << log;
    }
}
