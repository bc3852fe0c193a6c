/*
 * Drives the Ostra Glimmora hall channel through its public calls and checks what comes out:
 * parsed fields, log text, launch JSON, a started process and recorded shell calls. HandleArgsFrom
 * comes first in most paths, because it stores the token, source and pzext and decides readiness,
 * which the launch text and the pay page then depend on. The exit notice and URL opening are
 * exercised without it. File checks work in a scratch folder, and the shell is replaced by a
 * recorder, so no real window or browser opens.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "ChannelFactory.h"
#include "ChannelRegistrations.h"
#include "GameHallOstraGlimmoraChannelState.h"
#include "LauncherWndFamily.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/exe_location.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {
// Inherits the channel's constructors and lets a test swap in its own parameter block, which
// BuildGameParams then reads.
class Glimmora : public GameHallOstraGlimmoraChannelState {
  public:
    using GameHallOstraGlimmoraChannelState::GameHallOstraGlimmoraChannelState;
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

std::wstring Wide(const std::string& s) { return Utf8ToWide(s); }

// Reads at most 1 MiB as UTF-16. A leading FF FE mark is dropped when present, so text written
// without one, as the exit recorder writes it, reads the same. An odd last byte is lost in the
// division. The exit test polls with this and takes an empty result as "not written yet".
std::wstring ReadUtf16File(const std::wstring& path) {
    std::string bytes = ReadFileHead(path, 1 << 20);
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) bytes.erase(0, 2);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

}  // namespace

TEST(GlimmoraChannel, ArgumentFormsAndErrors) {
    // The rows fix the parsing rules: the last of two equal arguments wins, names are
    // case-sensitive, and "--token=" inside another value starts no new argument. A missing or
    // empty token gives 102, yet a source on the same line is still kept.
    struct Case {
        const wchar_t* line;
        bool ok;
        int err;
        const wchar_t* token;
        const wchar_t* source;
        const wchar_t* pzext;
    } cases[] = {
        {L"dravik.exe --token=t1 --source=s1 --pzext=p1", true, 0, L"t1", L"s1", L"p1"},
        {L"dravik.exe --winid=5 --tokenLogin=1 --token=t2 --typeMode=2", true, 0, L"t2", L"", L""},
        {L"dravik.exe --token=a --token=b", true, 0, L"b", L"", L""},
        {L"dravik.exe --token=", false, 102, L"", L"", L""},
        {L"dravik.exe", false, 102, L"", L"", L""},
        {L"dravik.exe --source=abc--token=xyz", false, 102, L"", L"abc--token=xyz", L""},
        {L"dravik.exe --TOKEN=up", false, 102, L"", L"", L""},
        {L"\"c:\\game dir\\dravik.exe\" \"--token=with blank\"", true, 0, L"with blank", L"", L""},
    };
    for (const Case& c : cases) {
        Glimmora ch;
        // Starts at -1 so that a success has to write 0 itself.
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.ok) << c.line;
        EXPECT_EQ(err, c.err) << c.line;
        EXPECT_EQ(ch.IsReady(), c.ok) << c.line;
        EXPECT_EQ(ch.Token(), c.token) << c.line;
        EXPECT_EQ(ch.Source(), c.source) << c.line;
        EXPECT_EQ(ch.Pzext(), c.pzext) << c.line;
    }
}

TEST(GlimmoraChannel, SecretsAreMaskedInTheLog) {
    std::wstring dir = Wide(qvtest::MakeScratchDir());
    std::wstring log = dir + L"\\launcher.log";
    OpenLog(true, true, (log).c_str());
    Glimmora ch;
    int err = 0;
    EXPECT_TRUE(ch.HandleArgsFrom(L"dravik.exe --token=SECRETTOKEN123 --source=src1 --pzext=PZSECRET", &err));
    OpenLog(true, false, nullptr);
    std::wstring text = ReadUtf16File(log);
    // A masked value shows only its length: SECRETTOKEN123 has 14 characters and PZSECRET has 8.
    // The source stays readable, and a blank follows the last argument too.
    EXPECT_NE(text.find(L"[ostragame lobby channel] handle args:dravik.exe --token=***(14) --source=src1 "
                        L"--pzext=***(8) "),
              std::wstring::npos)
        << WideToUtf8(text);
    EXPECT_EQ(text.find(L"SECRETTOKEN123"), std::wstring::npos);
    EXPECT_EQ(text.find(L"PZSECRET"), std::wstring::npos);
}

TEST(GlimmoraChannel, LaunchTextIsExactForFixedInputs) {
    auto p = std::make_shared<ChannelParams>();
    p->test = 1;
    p->game_type = 2;
    p->op_id = "3833";
    p->acc_system_id = "acc";
    p->op_game_id = "og";
    p->op_game_name = "ogn";
    p->op_app_id = "oa";
    p->app_id = "ap";
    p->op_name = "on";
    p->sguid = "{G}";
    p->device_id = "dev";
    p->device_name = "PC";
    p->lang = "en";
    p->game_id = "g1";
    p->game_name = "\xE6\xB8\xB8\xE6\x88\x8F";  // two CJK characters
    p->exe_name = "game.exe";
    p->game_root_path = "C:\\Games\\x\\";
    p->sdk_id = "sd";
    p->conf_id = "cf";
    p->scheme_id = "sc";
    p->package_id = "pk";
    p->xsdk_app_id = "xa";
    p->xsdk_key = "xk";
    p->os = "Windows 10";
    p->sdk_version = "1.2.6.1001";
    p->screen_resolution = "1920*1080";
    p->main_domain = "md";
    p->collect_url = "http://127.0.0.1/c";
    p->srv_url = "su";
    p->role_url = "ru";
    p->anti_addict_url = "aa";
    Glimmora ch;
    ch.SetParams(p);
    int err = 0;
    // Two layers of escaping meet here. On the command line \" stands for a plain quote, so the
    // token is t, U+1F600, quote, q; the JSON below then escapes that quote again and writes the
    // emoji as the surrogate pair d83d de00.
    ASSERT_TRUE(ch.HandleArgsFrom(L"dravik.exe --token=t\U0001F600\\\"q --source=7 --pzext=z", &err));
    const std::string expected =
        "{\"account_system_id\":\"acc\",\"anti_addict_url\":\"aa\",\"app_id\":\"ap\","
        "\"collect_url\":\"http://127.0.0.1/"
        "c\",\"conf_id\":\"cf\",\"device_id\":\"dev\",\"device_name\":\"PC\","
        "\"exe_name\":\"game.exe\",\"game_id\":\"g1\",\"game_name\":\"\\u6e38\\u620f\","
        "\"game_root_path\":\"C:\\\\Games\\\\x\\\\\",\"game_type\":2,\"lang\":\"en\",\"main_domain\":\"md\","
        "\"merro_sdk_appid\":\"7\",\"merro_sdk_appsecret\":\"z\",\"merro_sdk_token\":"
        "\"t\\ud83d\\ude00\\\"q\","
        "\"op_app_id\":\"oa\",\"op_game_id\":\"og\",\"op_game_name\":\"ogn\",\"op_id\":\"3833\",\"op_name\":"
        "\"on\","
        "\"os\":\"Windows 10\",\"package_id\":\"pk\",\"role_url\":\"ru\",\"scheme_id\":\"sc\","
        "\"screen_resolution\":\"1920*1080\",\"sdk_id\":\"sd\",\"sdk_version\":\"1.2.6.1001\",\"sguid\":\"{G}"
        "\","
        "\"srv_url\":\"su\",\"test\":1,\"xsdk_app_id\":\"xa\",\"xsdk_key\":\"xk\"}\n";
    EXPECT_EQ(ch.BuildGameParams(), expected);
}

TEST(GlimmoraChannel, ExitStartsOwnStemMainWithTheNotice) {
    std::wstring dir = Wide(qvtest::MakeScratchDir()) + L"\\";
    // The recorder takes the place of game_main.exe, the name derived from game.exe. No game.exe
    // is created, since only its path matters.
    ASSERT_TRUE(
        CopyFileW((GetExeDirectory() + L"hall_exit_recorder.exe").c_str(), (dir + L"game_main.exe").c_str(), FALSE));
    Glimmora ch;
    ASSERT_TRUE(ch.NotifyExitFrom(dir + L"game.exe"));
    std::wstring record;
    // The child runs on its own time, so this waits up to 300 times 100 ms, about 30 seconds. The
    // recorder renames a finished temporary file into place, so a half-written record is not seen.
    for (int i = 0; i < 300 && record.empty(); ++i) {
        Sleep(100);
        record = ReadUtf16File(dir + L"exit_record.txt");
    }
    ASSERT_FALSE(record.empty()) << "the loader double did not run";
    std::wstring commandLine = record.substr(0, record.find(L'\n'));
    std::wstring cwd = record.substr(record.find(L'\n') + 1);
    cwd = cwd.substr(0, cwd.find(L'\n'));
    EXPECT_NE(commandLine.find(L"game_main.exe"), std::wstring::npos) << WideToUtf8(commandLine);
    // The notice is the last 10 characters of the raw command line, its quotes unescaped.
    EXPECT_EQ(commandLine.substr(commandLine.size() - 10), L"{\"type\":1}") << WideToUtf8(commandLine);
    // The two folders may differ in a trailing separator or in case, so neither counts in the
    // comparison.
    auto bare = [](std::wstring p) {
        while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
        return p;
    };
    EXPECT_EQ(_wcsicmp(bare(cwd).c_str(), bare(dir).c_str()), 0) << WideToUtf8(cwd);
}

TEST(GlimmoraChannel, ExitNoticeFailuresAreLoggedNotFatal) {
    std::wstring dir = Wide(qvtest::MakeScratchDir()) + L"\\";
    Glimmora ch;
    EXPECT_FALSE(ch.NotifyExitFrom(L"launcher.exe"));       // no folder
    EXPECT_FALSE(ch.NotifyExitFrom(dir + L"launcher"));     // no extension
    EXPECT_FALSE(ch.NotifyExitFrom(dir + L"missing.exe"));  // no missing_main.exe beside it
}

TEST(GlimmoraChannel, RegisteredForItsOpId) {
    // Registration has to come before the factories are asked for the id.
    RegisterChannelStates();
    std::unique_ptr<ChannelState> state(ChannelStateFactory::Create("3833"));
    EXPECT_NE(dynamic_cast<GameHallOstraGlimmoraChannelState*>(state.get()), nullptr);
    EXPECT_EQ(ChannelStateFactory::NameOf("3833"), "GAMELAUNCHER::GameHallOstraGlimmoraChannelState");
    RegisterLauncherWindows();
    std::unique_ptr<LauncherBaseWnd> wnd(LauncherWndFactory::Create("3833", LauncherWndHost::None()));
    EXPECT_NE(dynamic_cast<GameHallOstraGlimmoraLauncherWnd*>(wnd.get()), nullptr);
}

namespace {
// The shell's callbacks hold this object's address, so it must outlive each channel using the
// shell and must not be copied; the tests declare it first for that reason.
struct PayRecorder {
    std::vector<std::wstring> pages;
    std::vector<std::wstring> opened;
    ChannelShell shell;
    PayRecorder() {
        shell.openPayWindow = [this](HWND, const std::wstring& url) { pages.push_back(url); };
        shell.openUrl = [this](const std::wstring& url) { opened.push_back(url); };
    }
};
}  // namespace

TEST(GlimmoraChannel, PayPageOnlyWhenReadyAndOnePopUpPerUrl) {
    PayRecorder rec;
    Glimmora idle(ChannelSeams().WithShell(rec.shell));
    idle.OpenPayPage(R"({"url":"https://pay.example/x"})");
    EXPECT_TRUE(rec.pages.empty()) << "not ready: no pop-up";

    Glimmora ch(ChannelSeams().WithShell(rec.shell));
    int err = 0;
    ASSERT_TRUE(ch.HandleArgsFrom(L"dravik.exe --token=t", &err));
    // The channel is ready by now, so only the parameters can hold the page back: an empty,
    // missing or non-string url, or text that is not JSON.
    for (const char* params : {R"({"url":""})", R"({"other":"x"})", "not json", R"({"url":7})"})
        ch.OpenPayPage(params);
    EXPECT_TRUE(rec.pages.empty());
    ch.OpenPayPage(R"({"url":"https://pay.example/\u652f?a=1%20"})");
    ch.OpenPayPage(R"({"url":"https://pay.example/\u652f?a=1%20"})");
    ASSERT_EQ(rec.pages.size(), 2u);
    EXPECT_EQ(rec.pages[0], L"https://pay.example/\u652f?a=1%20");  // not decoded
}

TEST(GlimmoraChannel, OpenUrlGoesToTheShellInEveryMode) {
    PayRecorder rec;
    Glimmora ch(ChannelSeams().WithShell(rec.shell));
    // Unlike the pay page, this url is percent-decoded, %3A%2F%2F becoming "://", and no token is
    // needed.
    for (int mode : {0, 1, 2}) ch.OpenUrl(R"({"url":"https%3A%2F%2Fexample.com%2Fnews"})", mode);
    EXPECT_EQ(rec.opened, std::vector<std::wstring>(3, L"https://example.com/news"));
}
