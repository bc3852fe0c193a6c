#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>

#include "ChannelParams.h"
#include "CustomConfig.h"
#include "GameHallNimboChannelState.h"
#include "LogCapture.h"
#include "PartnerDoubleRecord.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

namespace {

const wchar_t kLibrary[] = L"NimboGameLauncher.dll";

class Nimbo : public GameHallNimboChannelState {
  public:
    explicit Nimbo(ChannelSeams seams, std::wstring folder = sdktest::DoublesFolder(), int answerMs = kAuthAnswerMs)
        : GameHallNimboChannelState(seams), m_folder(std::move(folder)), m_answerMs(answerMs) {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "3036";
    }

  protected:
    std::wstring LibraryFolder() const override { return m_folder; }
    int AuthAnswerLimitMs() const override { return m_answerMs; }

  private:
    std::wstring m_folder;
    int m_answerMs;
};

// Runs the test thread's messages (the library's answer comes back through them) until the log
// holds the text, at most 30 s.
bool PumpUntilLogged(LogCapture& log, const std::wstring& text) {
    const ULONGLONG start = GetTickCount64();
    while (!log.Holds(text) && GetTickCount64() - start < 30000) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return log.Holds(text);
}

// A real top-level game window on the test's thread; it notes the WM_CLOSE it receives.
class GameWindow {
  public:
    explicit GameWindow(bool visible = true, bool enabled = false) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QvNimboTestGame";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"game", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0),
                                   10, 10, 200, 150, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        EnableWindow(m_window, enabled ? TRUE : FALSE);
    }
    ~GameWindow() {
        if (IsWindow(m_window)) DestroyWindow(m_window);
    }
    HWND Handle() const { return m_window; }
    // Runs the thread's messages, so a posted close arrives.
    bool ClosePosted() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return m_closed;
    }
    std::string RecordedAs() const {
        return "window=" + std::to_string(reinterpret_cast<ULONG_PTR>(m_window)) + " class=QvNimboTestGame";
    }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
        if (message == WM_CLOSE) {
            reinterpret_cast<GameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))->m_closed = true;
            return 0;  // stays, so the test can look at it
        }
        return DefWindowProcW(window, message, wp, lp);
    }
    HWND m_window = nullptr;
    bool m_closed = false;
};

}  // namespace

TEST(NimboChannel, ColonArgumentsTable) {
    struct Case {
        const wchar_t* line;
        int err;
        const wchar_t* key;
        const wchar_t* uid;
        const wchar_t* pf;
        const wchar_t* logged;  // a line that must be in the log ("" for none)
    } cases[] = {
        // clang-format off
        {L"hall.exe auth_key:k uid:42 extraInfo:e", 0, L"k", L"42", L"e", L""},
        {L"hall.exe extraInfo:e lang:en uid:42 auth_key:k", 0, L"k", L"42", L"e", L""},
        {L"hall.exe auth_key:k uid:12:34 extraInfo:e", 0, L"k", L"12:34", L"e", L""},
        {L"hall.exe auth_key:k uid:1 extraInfo:e uid:2", 0, L"k", L"2", L"e", L""},
        {L"hall.exe \"auth_key:a b\" uid:42 extraInfo:e", 0, L"a b", L"42", L"e", L""},
        // Too few entries, whatever they hold.
        {L"hall.exe auth_key:k uid:42", 103, L"", L"", L"", L"[Nimbogame lobby channel] args(3) "},
        {L"hall.exe", 103, L"", L"", L"", L"[Nimbogame lobby channel] args(1) "},
        // A key missing, or written otherwise.
        {L"hall.exe auth_key:k UID:42 extraInfo:e", 104, L"", L"", L"", L"[Nimbogame lobby channel] valid cmd args failed."},
        {L"hall.exe auth_key=k uid:42 extraInfo:e", 104, L"", L"", L"", L"[Nimbogame lobby channel] valid cmd args failed."},
        // A key without a value.
        {L"hall.exe auth_key:k uid extraInfo:e", 104, L"k", L"", L"e", L"[Nimbogame hall] params (***(1),,e) is null. "},
        {L"hall.exe auth_key: uid:42 extraInfo:e", 104, L"", L"42", L"e", L"[Nimbogame lobby channel] connect game lobby failed."},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.line));
        LogCapture log;
        Nimbo ch(ChannelSeams{});
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.IsReady(), c.err == 0);
        EXPECT_EQ(ch.UserKey(), c.key);
        EXPECT_EQ(ch.UserId(), c.uid);
        EXPECT_EQ(ch.PfKey(), c.pf);
        if (*c.logged) {
            EXPECT_TRUE(log.Holds(c.logged)) << log.Dump();
        }
        // The hall's key is a login: the command line is logged with it masked.
        EXPECT_FALSE(log.Holds(L"auth_key:k")) << log.Dump();
    }
}

// The library's answer decides the game window's fate: 2 keeps it (enabled, focused, in front),
// 1 enables and focuses it and then closes it, anything else closes it as it is.
TEST(NimboChannel, AuthenticationResultsOnARealWindow) {
    struct Case {
        const wchar_t* result;
        bool enabled;
        bool closed;
    } cases[] = {{L"2", true, false}, {L"1", true, true}, {L"0", false, true}, {L"-7", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.result));
        sdktest::PartnerDoubleRecord record(kLibrary, true);
        record.Set(L"QV_NIMBO_AUTH_RESULT", c.result);
        RecordingChannelHost host;
        LogCapture log;
        GameWindow game;
        host.gameMainWindow = game.Handle();
        Nimbo ch(ChannelSeams().WithHost(host));
        ch.OnChannelNotify();
        EXPECT_TRUE(PumpUntilLogged(log, L"[Nimbo gamehall] user auth res(" + std::wstring(c.result) + L")"))
            << log.Dump();
        EXPECT_EQ(IsWindowEnabled(game.Handle()) != FALSE, c.enabled);
        EXPECT_EQ(game.ClosePosted(), c.closed);
        ASSERT_EQ(record.Calls().size(), 1u) << record.Text();
        EXPECT_EQ(record.Calls()[0].rfind("ZK_UserAuthentic " + game.RecordedAs() + " visible=1 enabled=0", 0), 0u)
            << record.Text();
    }
}

// Without a window from the game bridge, the first visible ownerless window of the game's process
// is the one authenticated.
TEST(NimboChannel, FindsTheGameWindowWhenTheBridgeHasNone) {
    sdktest::PartnerDoubleRecord record(kLibrary, true);
    record.Set(L"QV_NIMBO_GAME_PID", std::to_wstring(GetCurrentProcessId()));
    RecordingChannelHost host;
    host.gameProcessId = GetCurrentProcessId();
    GameWindow game(true, true);
    GameWindow hidden(false, true);  // newer, so first in the order, but not visible
    LogCapture log;
    Nimbo ch(ChannelSeams().WithHost(host));
    ch.OnChannelNotify();
    ASSERT_TRUE(PumpUntilLogged(log, L"[Nimbo gamehall] user auth res(2)")) << log.Dump();
    ASSERT_EQ(record.Calls().size(), 1u) << record.Text();
    EXPECT_EQ(record.Calls()[0], "ZK_UserAuthentic " + game.RecordedAs() + " visible=1 enabled=1 own=1 -> 2");
}

// Without the library, or without its authentication export, the game may not run: its window is
// closed as the game bridge found it. The library's other exports still work.
TEST(NimboChannel, WithoutTheLibraryOrItsExportTheGameWindowIsClosed) {
    struct Case {
        const wchar_t* folder;
        const char* atExit;  // what the library recorded for ZK_OpenNimboGame at exit
    } cases[] = {{L"no_such_folder", ""}, {L"nimbo_noauth", "ZK_OpenNimboGame\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.folder));
        sdktest::PartnerDoubleRecord record(kLibrary, true);
        RecordingChannelHost host;
        LogCapture log;
        GameWindow game;
        host.gameMainWindow = game.Handle();
        Nimbo ch(ChannelSeams().WithHost(host), sdktest::DoublesFolder(c.folder));
        int err = -1;
        ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe auth_key:k uid:42 extraInfo:e", &err));
        ch.OnChannelNotify();
        EXPECT_TRUE(game.ClosePosted());
        EXPECT_FALSE(IsWindowEnabled(game.Handle()));
        EXPECT_TRUE(log.Holds(L"[Nimbo gamehall] user auth res(0)")) << log.Dump();
        ch.OnNotifyExit();
        EXPECT_EQ(record.Text(), c.atExit);
    }
}

// A hall library that never answers the authentication holds neither the window thread (the call
// returns at once) nor the game's end: its silence counts as a refusal, the game window is closed,
// and the launcher's end does not wait for the library.
TEST(NimboChannel, AHallLibraryThatNeverAnswersHoldsNeitherTheWindowThreadNorTheEnd) {
    sdktest::PartnerDoubleRecord record(kLibrary, true);
    record.Set(L"QV_NIMBO_AUTH_RESULT", L"hang");
    RecordingChannelHost host;
    LogCapture log;
    GameWindow game;
    host.gameMainWindow = game.Handle();
    Nimbo ch(ChannelSeams().WithHost(host), sdktest::DoublesFolder(), 500);
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe auth_key:k uid:42 extraInfo:e", &err));
    const ULONGLONG asked = GetTickCount64();
    ch.OnChannelNotify();
    EXPECT_LT(GetTickCount64() - asked, 10000u) << "the window thread waited for the library";
    EXPECT_TRUE(PumpUntilLogged(log, L"[Nimbo gamehall] the hall's library gave no answer to the game's "
                                     L"authentication within 500 ms (it did not answer in time): counted as a refusal."))
        << log.Dump();
    EXPECT_TRUE(game.ClosePosted());
    EXPECT_FALSE(IsWindowEnabled(game.Handle()));
    EXPECT_EQ(0u, record.Text().find("ZK_UserAuthentic " + game.RecordedAs())) << record.Text();
    // The end: the hung library is not called again, and the end does not wait for it.
    const ULONGLONG ending = GetTickCount64();
    ch.OnNotifyExit();
    EXPECT_LT(GetTickCount64() - ending, 10000u);
    EXPECT_EQ(std::string::npos, record.Text().find("ZK_OpenNimboGame")) << record.Text();
}

TEST(NimboChannel, PayPagesAndTheHallAtExitOnlyWhenReady) {
    sdktest::PartnerDoubleRecord record(kLibrary, true);
    RecordingChannelHost host;
    RecordingChannelShell shell;
    Nimbo ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    ch.OpenPayPage(R"({"url":"https://pay.test/a"})");
    ch.OnNotifyExit();
    EXPECT_TRUE(record.Calls().empty()) << record.Text();

    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe auth_key:k uid:42 extraInfo:e", &err));
    const char* ignored[] = {R"({"url":""})", R"({"url":5})", "not json", R"(["https://pay.test/x"])",
                             R"({"link":"https://pay.test/x"})", R"({"url":"file:///c:/windows/notepad.exe"})",
                             R"({"url":"c:\windows\notepad.exe"})", R"({"url":"\\host\share\pay.html"})",
                             R"({"url":"ms-settings:privacy"})", R"({"url":"http:/pay.test/x"})"};
    for (const char* params : ignored) ch.OpenPayPage(params);
    EXPECT_TRUE(record.Calls().empty()) << record.Text();
    // The address goes to the hall as the game gave it, undecoded.
    ch.OpenPayPage(R"({"url":"https://pay.test/p?a=1%26b&c=d+e"})");
    ch.OnNotifyExit();
    EXPECT_EQ(record.Text(), "ZK_OpenPayUrl https://pay.test/p?a=1%26b&c=d+e\nZK_OpenNimboGame\n");
    EXPECT_TRUE(shell.Calls().empty());
}

TEST(NimboChannel, WebPagesAndLaunchKeys) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    Nimbo ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe auth_key:k%31 uid:42 extraInfo:e", &err));
    ch.OpenUrl(R"({"url":"https://page.test/a"})", 1);
    EXPECT_TRUE(shell.Calls().empty());
    ch.OpenUrl(R"({"url":"https://page.test/b%20c"})", 0);
    EXPECT_TRUE(shell.Called("openUrl https://page.test/b%20c"));

    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    EXPECT_EQ(launch["user_id"].asString(), "42");
    EXPECT_EQ(launch["user_key"].asString(), "k%31");
    EXPECT_EQ(launch["pf_key"].asString(), "e");
    EXPECT_EQ(launch["pf"].asString(), "Nimbogame");
    EXPECT_EQ(launch["op_id"].asString(), "3036");
    EXPECT_FALSE(ch.NeedGameUpdate());
}
