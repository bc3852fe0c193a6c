// The MicrosoftZT edition against the double of the ZT SDK library (doubles/zt_sdk_double.cpp):
// the start-up's init handshake, the SDK's events on the UI thread, the payments with the
// privilege gate, the cover window over a game window of the test's own, the desktop shortcut, the
// missing exports and the exit order.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChannelParams.h"
#include "CustomConfig.h"
#include "LogCapture.h"
#include "MicrosoftZTBoxShowWnd.h"
#include "MicrosoftZTChannelState.h"
#include "PartnerDoubleRecord.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "ZtSdkHelper.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "test_env.h"

using namespace GAMELAUNCHER;
using uitest::Pump;

namespace {

const wchar_t kLibrary[] = L"ZtSDKCSharpDLL.dll";

class ZT : public MicrosoftZTChannelState {
  public:
    explicit ZT(ChannelSeams seams, std::wstring folder = sdktest::DoublesFolder(), unsigned limitMs = 5000)
        : MicrosoftZTChannelState(seams), m_folder(std::move(folder)), m_limitMs(limitMs) {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "3282";
        m_spParams->op_app_id = "zt-app-1";
        m_spParams->zt_exit_advertise = "advert-cfg";
        m_spParams->zt_paycallback_id = "cb-7";
        m_spParams->exe_extra_parame = "-zt";
        m_spParams->kyr_server_id = "s-3";
    }
    int privileges = 5;
    bool tokenOpens = true;
    int notices = 0;
    std::wstring desktop;

  protected:
    std::wstring LibraryFolder() const override { return m_folder; }
    unsigned InitLimitMs() const override { return m_limitMs; }
    bool CountPrivileges(int* count) const override {
        *count = tokenOpens ? privileges : 0;
        return tokenOpens;
    }
    std::wstring DesktopFolder() const override { return desktop; }
    void ShowPrivilegeNotice() override { ++notices; }

  private:
    std::wstring m_folder;
    unsigned m_limitMs;
};

// The host that also notes whether each message to the game came on the test's (UI) thread.
class UiThreadHost : public RecordingChannelHost {
  public:
    bool SendToGame(const std::string& json) override {
        if (GetCurrentThreadId() != m_ui) offThread = true;
        return RecordingChannelHost::SendToGame(json);
    }
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const std::string& call : Calls())
            if (call.rfind("SendToGame ", 0) == 0) out.push_back(call.substr(11));
        return out;
    }
    bool offThread = false;

  private:
    DWORD m_ui = GetCurrentThreadId();
};

// One case: the double's record, the application and the shell; the library let go at the end.
struct ZtFixture {
    sdktest::PartnerDoubleRecord record{kLibrary};
    UiThreadHost host;
    RecordingChannelShell shell;
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams().WithHost(host).WithShell(shell.Shell()); }
    ~ZtFixture() {
        ZtSdkHelper::GetInstance().Unload();
        // The double's answer threads hold the library until they are done.
        Pump(50);
    }
    bool Has(const std::string& line) const {
        const auto calls = record.Calls();
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
};

// Pumps the test thread's messages until the predicate holds or ms have passed.
template <typename Pred>
bool PumpUntil(Pred done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Pump(10);
    }
    return true;
}

std::string Styled(int code, const std::string& msg, const std::string& event) {
    return "{\t\"code\" : " + std::to_string(code) + ",\t\"msg\" : \"" + msg + "\",\t\"zt_callback\" : \"" + event +
           "\"}";
}

// A plain window of the test's own that plays the game's main window.
struct GameWindow {
    HWND hwnd = nullptr;
    explicit GameWindow(bool visible) {
        hwnd = CreateWindowExW(0, L"STATIC", L"game", WS_POPUP | (visible ? WS_VISIBLE : 0), 100, 100, 400, 300,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~GameWindow() { DestroyWindow(hwnd); }
    bool Topmost() const { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
};

class MicrosoftZTChannel : public uitest::LauncherWindowsTest {};

}  // namespace

// Any argument after the program ends the start with 104 before the SDK is touched; the program
// alone waits for the SDK's init answer: a "1..." answer passes (also after 3 s), "0", a missing
// library or init export and silence fail with 102, and an answer after the wait changes nothing.
TEST_F(MicrosoftZTChannel, ArgumentsAndTheInitHandshake) {
    struct Case {
        const wchar_t* line;
        const wchar_t* variant;  // library folder below the doubles ("-": a folder without it)
        const wchar_t* init;     // QV_ZT_INIT
        unsigned limitMs;
        int err;
        const wchar_t* logged;
    } cases[] = {
        // clang-format off
        {L"game.exe x", L"", L"100 1", 5000, 104, nullptr},
        {L"game.exe --token=t", L"", L"100 1", 5000, 104, nullptr},
        {L"game.exe", L"", L"3000 1", 20000, 0, nullptr},
        {L"game.exe", L"", L"100 1abc", 5000, 0, nullptr},
        {L"game.exe", L"", L"100 0", 5000, 102, L"ZT Init result --- code: 0; result: 0"},
        {L"game.exe", L"zt_noinit", L"100 1", 5000, 102, L"ZT Init result --- code: -1; result: load init function failed!"},
        {L"game.exe", L"-", L"100 1", 5000, 102, L"ZT Init result --- code: -1; result: load dll is failed!"},
        {L"game.exe", L"", L"never", 400, 102, nullptr},
        {L"game.exe", L"", L"900 1", 300, 102, nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.line) + " " + WideToUtf8(c.variant) + " " + WideToUtf8(c.init));
        ZtFixture f;
        f.record.Set(L"QV_ZT_INIT", c.init);
        LogCapture log;
        const std::wstring folder = std::wstring(c.variant) == L"-" ? Utf8ToWide(qvtest::MakeScratchDir())
                                                                    : sdktest::DoublesFolder(c.variant);
        ZT ch(f.Seams(), folder, c.limitMs);
        int err = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.IsReady(), c.err == 0);
        if (c.err == 104) {
            EXPECT_TRUE(f.record.Calls().empty()) << f.record.Text();
            continue;
        }
        if (c.err == 0) {
            // The answer ends the wait: the limit is never waited out.
            EXPECT_LT(waited, static_cast<long long>(c.limitMs) - 1000);
            const std::vector<std::string> want = {"InitCompleteEvents", "SetupAsync zt-app-1"};
            const auto calls = f.record.Calls();
            ASSERT_GE(calls.size(), 3u) << f.record.Text();
            EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 2), want);
            EXPECT_TRUE(f.Has("LoadZtExitAdvert advert-cfg")) << f.record.Text();
            ch.OnAction();
            EXPECT_TRUE(f.host.Called("ReportHardwareInfo"));
            EXPECT_TRUE(f.host.Called("ReportStartAndLaunch"));
        } else {
            EXPECT_TRUE(log.Holds(L"[microsoft ZT channel state] Microsoft ZT init or callback Failed!")) << log.Dump();
            EXPECT_FALSE(f.Has("LoadZtExitAdvert advert-cfg"));
            // Not ready: only the line, no retry message to the window.
            ch.OnAction();
            EXPECT_FALSE(f.host.Called("ReportStartAndLaunch"));
            EXPECT_FALSE(f.host.Called("Post 0x508 0 0"));
            EXPECT_TRUE(log.Holds(L"[microsoft ZT channel state] on action failed then try later. "));
        }
        if (c.logged) {
            EXPECT_TRUE(log.Holds(std::wstring(L"[microsoft ZT channel state] ") + c.logged)) << log.Dump();
        }
        // A late answer (the double's thread still runs) must not make the failed start ready.
        if (c.limitMs == 300) {
            PumpUntil([&] { return f.Has("callback init -> 0"); }, 3000);
            EXPECT_FALSE(ch.IsInitOk());
        }
    }
}

TEST(MicrosoftZTResultMessage, StyledOnOneLine) {
    EXPECT_EQ(MicrosoftZTChannelState::BuildSdkResultJson("ZT_Login", 0, "{\"uid\":\"7\"}"),
              "{\t\"code\" : 0,\t\"msg\" : \"{\\\"uid\\\":\\\"7\\\"}\",\t\"zt_callback\" : \"ZT_Login\"}");
    EXPECT_EQ(MicrosoftZTChannelState::BuildSdkResultJson("ZT_IsRating", -1, ""),
              "{\t\"code\" : -1,\t\"msg\" : \"\",\t\"zt_callback\" : \"ZT_IsRating\"}");
}

// The SDK answers from its own thread; the game hears each answer from the UI thread, in order,
// with the login's code unchanged and a rating's code 1 only for a text beginning with "1".
TEST_F(MicrosoftZTChannel, SdkAnswersReachTheGameFromTheUiThread) {
    struct Case {
        const wchar_t* rating;  // QV_ZT_RATING
        int ratingCode;
    } cases[] = {{L"100 1abc", 1}, {L"100 0", 0}, {L"100 ", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.rating));
        ZtFixture f;
        f.record.Set(L"QV_ZT_INIT", L"20 1");
        f.record.Set(L"QV_ZT_LOGIN", L"500 {\"token\":\"zt-secret-77\"}");
        f.record.Set(L"QV_ZT_RATING", c.rating);
        f.record.Set(L"QV_ZT_RATING_VIEW", L"900 1");
        LogCapture log;
        ZT ch(f.Seams());
        int err = -1;
        ASSERT_TRUE(ch.HandleArgsFrom(L"game.exe", &err));
        ch.HandleAcMsg("ZT_Login", "{}");
        ch.HandleAcMsg("ZT_IsRating", "{}");
        ch.HandleAcMsg("ZT_RatingView", "{}");
        ASSERT_TRUE(PumpUntil([&] { return f.host.Sent().size() == 3; }, 5000)) << f.record.Text();
        const std::string rating = WideToUtf8(c.rating).substr(WideToUtf8(c.rating).find(' ') + 1);
        const std::vector<std::string> want = {Styled(c.ratingCode, rating, "ZT_IsRating"),
                                               Styled(0, "{\\\"token\\\":\\\"zt-secret-77\\\"}", "ZT_Login"),
                                               Styled(1, "1", "ZT_RatingView")};
        EXPECT_EQ(f.host.Sent(), want);
        EXPECT_FALSE(f.host.offThread);
        EXPECT_TRUE(f.Has("AntiAddictionCloseGameEvent"));
        // The login's text may carry the player's token: only its length is logged.
        EXPECT_TRUE(log.Holds(L"[microsoft ZT channel state] ZT Login result --- code: 0; result: ***(24)"))
            << log.Dump();
        EXPECT_FALSE(log.Holds(L"zt-secret-77"));
    }
}

// A normal payment opens the store once: a second one while it is open is refused (-2) and gives
// the game window back; once the store closed, a payment opens it again. A store-only payment skips
// that test; on a token of more than 10 privileges it shows the notice instead.
TEST_F(MicrosoftZTChannel, PaymentsThePayWindowFlagAndTheStoreOnlyGate) {
    ZtFixture f;
    f.record.Set(L"QV_ZT_INIT", L"20 1");
    LogCapture log;
    ZT ch(f.Seams());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"game.exe", &err));
    auto stores = [&] {
        int n = 0;
        for (const std::string& call : f.record.Calls()) n += call.rfind("OpenZtStore ", 0) == 0;
        return n;
    };
    ch.OpenPayPage("{\"item\":1}");
    EXPECT_EQ(stores(), 1);
    EXPECT_TRUE(ZtSdkHelper::GetInstance().IsPayWindowOpen());
    ch.OpenPayPage("{\"isOnlyMsPay\":1}");  // a number: not store-only
    EXPECT_EQ(stores(), 1);
    EXPECT_TRUE(PumpUntil([&] { return log.Holds(L"ZT_PayInfo code: -2; result: ZT Payment window has been opened."); },
                          2000))
        << log.Dump();
    ch.OpenPayPage("{\"isOnlyMsPay\":\"true\"}");
    EXPECT_EQ(stores(), 1);

    struct Gate {
        int privileges;
        bool tokenOpens;
        bool opens;
    } gates[] = {{10, true, true}, {11, true, false}, {40, false, true}};
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.privileges);
        ch.privileges = g.privileges;
        ch.tokenOpens = g.tokenOpens;
        const int before = stores();
        const int notices = ch.notices;
        ch.OpenPayPage("{\"isOnlyMsPay\":\"1\",\"item\":2}");
        EXPECT_EQ(stores() - before, g.opens ? 1 : 0);
        EXPECT_EQ(ch.notices - notices, g.opens ? 0 : 1);
        // The store-only path leaves the flag as it was.
        EXPECT_TRUE(ZtSdkHelper::GetInstance().IsPayWindowOpen());
    }
    EXPECT_TRUE(log.Holds(L"[microsoft ZT channel state] Windows User Privileg list count: 11"));
    EXPECT_TRUE(f.Has("OpenZtStore {\"isOnlyMsPay\":\"1\",\"item\":2}"));

    // A library loaded afresh has no store open; once its store closes, a payment opens it again.
    f.record.Set(L"QV_ZT_STORE_CLOSE", L"50");
    ZtSdkHelper::GetInstance().Unload();
    ZtSdkHelper::GetInstance().Init("zt-app-1", [](const std::string&, int, const std::string&) { return true; });
    EXPECT_TRUE(ZtSdkHelper::GetInstance().Pay("{\"n\":1}", false));
    ASSERT_TRUE(PumpUntil([&] { return !ZtSdkHelper::GetInstance().IsPayWindowOpen(); }, 3000));
    EXPECT_TRUE(ZtSdkHelper::GetInstance().Pay("{\"n\":2}", false));
    EXPECT_TRUE(f.Has("OpenZtStore {\"n\":2}"));
    PumpUntil([&] { return !ZtSdkHelper::GetInstance().IsPayWindowOpen(); }, 3000);
}

// The cover window sits 1 x 1 on the centre of the game window, topmost; the login and the
// payment also disable the game window and make it topmost, the rating view does not; the SDK's
// answer hides the cover and gives the game window back. Without a visible game window the cover
// is centred on the screen. The game's end closes it.
TEST_F(MicrosoftZTChannel, CoverWindowOverTheGameWindow) {
    ZtFixture f;
    f.record.Set(L"QV_ZT_INIT", L"20 1");
    f.record.Set(L"QV_ZT_LOGIN", L"never");
    ZT ch(f.Seams());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"game.exe", &err));
    GameWindow game(true);
    ASSERT_NE(game.hwnd, nullptr);
    f.host.gameMainWindow = game.hwnd;

    ch.HandleAcMsg("ZT_Login", "{}");
    HWND cover = ch.CoverWindow();
    ASSERT_NE(cover, nullptr);
    RECT rc{};
    GetWindowRect(cover, &rc);
    EXPECT_EQ(rc.left, 100 + 400 / 2);
    EXPECT_EQ(rc.top, 100 + 300 / 2);
    EXPECT_EQ(rc.right - rc.left, 1);
    EXPECT_EQ(rc.bottom - rc.top, 1);
    EXPECT_TRUE(IsWindowVisible(cover));
    EXPECT_TRUE(GetWindowLongW(cover, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongW(cover, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(IsWindowEnabled(game.hwnd));
    EXPECT_TRUE(game.Topmost());

    ch.OnZTAPICallback("ZT_Login", 0, "{}");
    EXPECT_FALSE(IsWindowVisible(cover));
    EXPECT_TRUE(IsWindowEnabled(game.hwnd));
    EXPECT_FALSE(game.Topmost());

    // The rating view covers the game but leaves it enabled; the same cover window comes back.
    ch.HandleAcMsg("ZT_RatingView", "{}");
    EXPECT_EQ(ch.CoverWindow(), cover);
    EXPECT_TRUE(IsWindowVisible(cover));
    EXPECT_TRUE(IsWindowEnabled(game.hwnd));
    ch.OnZTAPICallback("ZT_RatingView", 0, "1");

    // A refused second payment gives the game window back.
    ch.OpenPayPage("{}");
    EXPECT_FALSE(IsWindowEnabled(game.hwnd));
    ch.OpenPayPage("{}");
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(game.hwnd) != FALSE; }, 2000));
    EXPECT_FALSE(IsWindowVisible(cover));

    // No visible game window: the cover is centred and shown.
    ShowWindow(game.hwnd, SW_HIDE);
    ch.HandleAcMsg("ZT_Login", "{}");
    GetWindowRect(cover, &rc);
    EXPECT_EQ(rc.right - rc.left, 1);
    EXPECT_TRUE(IsWindowVisible(cover));
    EXPECT_TRUE(IsWindowEnabled(game.hwnd));

    ch.OnRevGameClosed();
    Pump(100);
    EXPECT_FALSE(IsWindow(cover));
    EXPECT_EQ(ch.CoverWindow(), nullptr);
    EXPECT_TRUE(f.host.Called("ExitApp 1 1"));
}

// The SDK's anti-addiction stop closes the game window when there is one, else ends the launcher.
TEST_F(MicrosoftZTChannel, AntiAddictionStop) {
    RecordingChannelHost host;
    ZT ch(ChannelSeams().WithHost(host));
    GameWindow game(true);
    host.gameMainWindow = game.hwnd;
    ch.OnZTAPICallback("ZT_antiAddiction_CloseGame", 0, "age");
    EXPECT_TRUE(host.Called("Post 0x10 0 0"));
    EXPECT_FALSE(host.Called("ExitApp 1 1"));
    host.gameMainWindow = nullptr;
    ch.OnZTAPICallback("ZT_antiAddiction_CloseGame", 0, "age");
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
}

// The library with only its init exports: every other operation reports its event with code -1
// instead of calling a missing export, and the exit still lets the library go.
TEST_F(MicrosoftZTChannel, MissingExportsAreReportedNotCalled) {
    ZtFixture f;
    f.record.Set(L"QV_ZT_INIT", L"20 1");
    LogCapture log;
    ZT ch(f.Seams(), sdktest::DoublesFolder(L"zt_initonly"));
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"game.exe", &err));
    ch.HandleAcMsg("ZT_Login", "{}");
    ch.HandleAcMsg("ZT_IsRating", "{}");
    ch.HandleAcMsg("ZT_RatingView", "{}");
    ch.HandleAcMsg("ZT_ShowBubble", "{}");
    ch.OpenPayPage("{}");
    ASSERT_TRUE(PumpUntil([&] { return f.host.Sent().size() == 3; }, 3000));
    const std::vector<std::string> want = {Styled(-1, "load login function is failed!", "ZT_Login"),
                                           Styled(0, "load is rating function failed!", "ZT_IsRating"),
                                           Styled(0, "load rating view function failed!", "ZT_RatingView")};
    EXPECT_EQ(f.host.Sent(), want);
    ASSERT_TRUE(PumpUntil([&] { return log.Holds(L"ZT_PayInfo code: -1; result: load pay function failed!"); }, 2000))
        << log.Dump();
    EXPECT_TRUE(log.Holds(L"HandleAcMsg action: ZT_ShowBubble, isOpenZtBubble return false!"));
    EXPECT_FALSE(ZtSdkHelper::GetInstance().IsPayWindowOpen());
    ch.OnNotifyExit();
    EXPECT_TRUE(f.Has("unloaded")) << f.record.Text();
}

// At exit the advert comes first, then the library goes; a second unload does nothing.
TEST_F(MicrosoftZTChannel, ExitAdvertBeforeTheLibraryGoes) {
    ZtFixture f;
    f.record.Set(L"QV_ZT_INIT", L"20 1");
    ZT ch(f.Seams());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"game.exe", &err));
    // The double's init thread lets go of its hold on the library first.
    ASSERT_TRUE(PumpUntil([&] { return f.Has("callback init -> 0"); }, 2000));
    Pump(100);
    ch.OnNotifyExit();
    const auto calls = f.record.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "OpenExitAdvert");
    EXPECT_EQ(calls.back(), "unloaded");
    EXPECT_FALSE(ZtSdkHelper::GetInstance().Unload());
    EXPECT_FALSE(ZtSdkHelper::GetInstance().Login());
}

// The shortcut to the Store app's alias is made once: with the alias present and no mark it is
// made and the mark written; with the mark it is not made again; without the alias nothing is
// made and the reason is logged.
TEST_F(MicrosoftZTChannel, DesktopShortcutMadeOnce) {
    const std::wstring scratch = Utf8ToWide(qvtest::MakeScratchDir());
    const std::wstring appData = scratch + L"\\appdata";
    const std::wstring aliases = appData + L"\\Microsoft\\WindowsApps";
    const std::wstring desktop = scratch + L"\\desktop";
    const std::wstring root = scratch + L"\\root\\";
    for (const std::wstring& dir : {appData, appData + L"\\Microsoft", aliases, desktop, root})
        CreateDirectoryW(dir.c_str(), nullptr);
    std::ofstream(WideToUtf8(aliases + L"\\Demo Game.exe")).put('x');
    wchar_t saved[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", saved, MAX_PATH);
    SetEnvironmentVariableW(L"LOCALAPPDATA", appData.c_str());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    RecordingChannelHost host;
    host.rootDirectory = root;
    const std::wstring ini = root + L"hardConfig.ini";
    const std::wstring link = desktop + L"\\Demo Game.lnk";
    LogCapture log;
    ZT ch(ChannelSeams().WithHost(host));
    ch.desktop = desktop;

    WritePrivateProfileStringW(L"ZTData", L"DesktopLink", L"2", ini.c_str());
    ch.CreateDesktopLink(L"Demo Game");
    EXPECT_TRUE(PathFileExistsW(link.c_str()));
    EXPECT_EQ(GetPrivateProfileIntW(L"ZTData", L"DesktopLink", 0, ini.c_str()), 1u);

    DeleteFileW(link.c_str());
    ch.CreateDesktopLink(L"Demo Game");
    EXPECT_FALSE(PathFileExistsW(link.c_str()));

    DeleteFileW(ini.c_str());
    ch.CreateDesktopLink(L"Other Game");
    EXPECT_FALSE(PathFileExistsW((desktop + L"\\Other Game.lnk").c_str()));
    EXPECT_EQ(GetPrivateProfileIntW(L"ZTData", L"DesktopLink", 0, ini.c_str()), 0u);
    EXPECT_TRUE(log.Holds(L"[microsoft ZT channel state] game link file path not exist: "
                          L"%localappdata%\\Microsoft\\WindowsApps\\Other Game.exe"))
        << log.Dump();

    CoUninitialize();
    SetEnvironmentVariableW(L"LOCALAPPDATA", saved[0] ? saved : nullptr);
}

// The privilege notice: topmost, two refusals give two boxes, a broadcast leaves a box as it is,
// its apply button opens the partner's support site and closes that box only.
TEST_F(MicrosoftZTChannel, PrivilegeNoticeBoxes) {
    RecordingChannelShell shell;
    MicrosoftZTBoxShowWnd* first = MicrosoftZTBoxShowWnd::ShowBox(shell.Shell());
    MicrosoftZTBoxShowWnd* second = MicrosoftZTBoxShowWnd::ShowBox(shell.Shell());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HWND one = first->GetHWND();
    HWND two = second->GetHWND();
    Pump(50);
    wchar_t cls[64] = {};
    GetClassNameW(one, cls, 64);
    EXPECT_STREQ(cls, L"MicrosoftZTBoxShowClass");
    EXPECT_TRUE(GetWindowLongW(one, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SendMessageW(one, ShowHideAllMsg(), 0, 0);
    SendMessageW(one, HideWndMsg(), 0, 0);
    Pump(50);
    EXPECT_TRUE(IsWindowVisible(one));

    uitest::Click(one, first->FindControl(L"btn_apply"));
    Pump(100);
    EXPECT_FALSE(IsWindow(one));
    EXPECT_TRUE(IsWindow(two));
    EXPECT_TRUE(shell.Called("openUrl " + std::string(MicrosoftZTBoxShowWnd::SupportSiteAddress())));
    uitest::Click(two, second->FindControl(L"btn_cancle"));
    Pump(100);
    EXPECT_FALSE(IsWindow(two));
}

// The launch text: the common keys and the edition's own three, from the run configuration.
TEST_F(MicrosoftZTChannel, LaunchKeysAndWindowSettings) {
    RecordingChannelHost host;
    ZT ch(ChannelSeams().WithHost(host));
    const std::string text = ch.BuildGameParams();
    for (const char* member : {"\"exe_extra_parame\":\"-zt\"", "\"kyr_server_id\":\"s-3\"", "\"zt_paycallback_id\":\"cb-7\""})
        EXPECT_NE(text.find(member), std::string::npos) << member << " in " << text;
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":0,\"login_page_url\":\"https://x.test/\"}"));
    EXPECT_FALSE(ch.NeedGameUpdate());
    ZT other(ChannelSeams().WithHost(host));
    ASSERT_TRUE(other.LoadResourceFrom("{\"wnd_visible\":\"0\"}"));  // a text: not read
    EXPECT_TRUE(other.NeedGameUpdate());
}
