// The partner-link launcher windows: class and skin per op_id, the wait and connect timers, the
// failures with their exit codes (154, 157, 158), notice or silent exit, and the close button.
#include <memory>

#include "PartnerLinkLauncherWnd.h"
#include "launcher_windows_fixture.h"

using uitest::Click;
using uitest::Pump;

namespace {

struct Partner {
    int opId;
    const wchar_t* className;
    bool connectTimer;
    bool hideOnly;
    bool readyAtStart;
};

const Partner kPartners[] = {
    {3747, L"EpicLauncherWndClass", false, false, true},
    {3861, L"JovixLauncherWndClass", false, false, false},
    {2728, L"MarvaneLauncherWnd", true, true, false},
    {3389, L"DovelLauncherWnd", true, true, false},
    {2942, L"SteamLauncherWnd", true, true, true},
};

// Counts the message 0x511 when it reaches the kit's message filters, and answers it with 77.
struct QuietMessageProbe : DuiLib::IMessageFilterUI {
    LRESULT MessageHandler(UINT msg, WPARAM, LPARAM, bool& handled) override {
        if (msg != 0x511) return 0;
        ++seen;
        handled = true;
        return 77;
    }
    int seen = 0;
};

class PartnerLinkTest : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        host_.partnerConnectTimeoutMs = 400;
    }
    void TearDown() override {
        if (wnd_ != nullptr && ::IsWindow(wnd_->GetHWND())) ::DestroyWindow(wnd_->GetHWND());
        Pump(20);
        LauncherWindowsTest::TearDown();
    }
    PartnerLinkLauncherWnd* Make(int opId, int visible = 1) {
        auto config = std::make_shared<CustomConfig>();
        config->wnd_title = L"Partner";
        config->wnd_visible = visible;
        config->wnd_close_rc = RECT{526, 6, 554, 34};
        config->wnd_close_rc_given = true;
        wnd_ = static_cast<PartnerLinkLauncherWnd*>(CreateLauncherWnd(opId, host_));
        EXPECT_NE(wnd_, nullptr);
        EXPECT_TRUE(wnd_->CreateWithConfig(config));
        Pump(30);
        record.calls.clear();
        return wnd_;
    }
    void Post(UINT msg, WPARAM w = 0) { ::PostMessageW(wnd_->GetHWND(), msg, w, 0); }
    std::wstring Calls() const {
        std::wstring out;
        for (const auto& c : record.calls) out += (out.empty() ? L"" : L",") + c;
        return out;
    }
    PartnerLinkLauncherWnd* wnd_ = nullptr;
};

TEST_F(PartnerLinkTest, EveryPartnerWindowByOpId) {
    for (const Partner& p : kPartners) {
        SCOPED_TRACE(p.opId);
        PartnerLinkLauncherWnd* wnd = Make(p.opId);
        HWND hwnd = wnd->GetHWND();
        wchar_t cls[64] = {};
        ::GetClassNameW(hwnd, cls, 64);
        EXPECT_STREQ(cls, p.className);
        EXPECT_EQ(wnd->IsPartnerReady(), p.readyAtStart);
        // ActionRetry twice arms one wait timer (and one connect timer where there is one).
        ::SendMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
        ::SendMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
        EXPECT_TRUE(wnd->IsWaitTimerRunning());
        EXPECT_EQ(wnd->IsConnectTimerRunning(), p.connectTimer);
        Pump(100);
        // The two that start ready launch at the first tick; the others wait for their link.
        EXPECT_EQ(record.Count(L"Launch"), p.readyAtStart ? 1 : 0);
        // Activate while no game runs: the three hide-only windows hide instead of rising.
        ::ShowWindow(hwnd, SW_SHOW);
        Post(LauncherWndMsg::Activate);
        Pump(30);
        EXPECT_EQ(::IsWindowVisible(hwnd) != FALSE, !p.hideOnly);
        // The close button ends the launcher without the channel-abort report.
        record.calls.clear();
        ::ShowWindow(hwnd, SW_SHOW);
        wnd->SetFailed(true);
        Pump(30);
        Click(hwnd, wnd->FindControl(L"closebtn"));
        Pump(10);
        EXPECT_EQ(record.Count(L"ExitApp 1 1"), 1);
        EXPECT_EQ(record.Count(L"AbortAndExit"), 0);
        // Playing directly is not offered.
        record.calls.clear();
        record.gameExeExists = true;
        wnd->SetFailed(true);
        Pump(30);
        DuiLib::CControlUI* direct = wnd->FindControl(L"directPlayBtn");
        if (direct != nullptr && direct->IsVisible()) Click(hwnd, direct);
        Pump(10);
        EXPECT_EQ(record.Count(L"StartGame"), 0);
        ::DestroyWindow(hwnd);
        Pump(20);
        wnd_ = nullptr;
    }
}

TEST_F(PartnerLinkTest, ReadyWindowLaunchesOnceAndStopsBothTimers) {
    Make(2942);  // Steam: ready at start, with a connect timer
    Post(LauncherWndMsg::ActionRetry);
    Pump(700);  // past the 400 ms connect time-out
    EXPECT_EQ(Calls(), L"Launch");
    EXPECT_FALSE(wnd_->IsWaitTimerRunning());
    EXPECT_FALSE(wnd_->IsConnectTimerRunning());
}

TEST_F(PartnerLinkTest, MarvaneWaitsForTheLinkAndTheToken) {
    Make(2728);
    Post(LauncherWndMsg::ActionRetry);
    Post(LauncherWndMsg::ConnectResult, 1);
    Pump(150);
    EXPECT_EQ(record.Count(L"Launch"), 0);
    Post(LauncherWndMsg::TokenResult, 1);
    Pump(150);
    EXPECT_EQ(Calls(), L"Launch");
    Pump(500);
    EXPECT_EQ(Calls(), L"Launch");  // no connect time-out after the launch
}

TEST_F(PartnerLinkTest, FailuresSetTheirExitCodeBeforeTheNotice) {
    struct Case {
        const char* what;
        int opId;
        std::vector<std::pair<UINT, WPARAM>> posts;
        DWORD wait;
        const wchar_t* calls;
        const wchar_t* cause;
    } cases[] = {
        {"connect time-out", 3389, {{LauncherWndMsg::ActionRetry, 0}}, 700, L"ExitCode 157,MessageBox",
         L"connection timed out"},
        {"connect failed", 3747, {{LauncherWndMsg::ConnectResult, 0}}, 50, L"ExitCode 158,MessageBox", L"disconnected"},
        {"link lost", 3861,
         {{LauncherWndMsg::ConnectResult, 1}, {LauncherWndMsg::Disconnected, 1}}, 50, L"ExitCode 158,MessageBox",
         L"disconnected"},
        // Closed before the login: the start ends as a lost link does, rather than waiting hidden.
        {"closed before the login", 3861, {{LauncherWndMsg::Disconnected, 0}}, 50, L"ExitCode 158,MessageBox",
         L"disconnected"},
        {"token refused", 2728,
         {{LauncherWndMsg::ActionRetry, 0}, {LauncherWndMsg::TokenResult, 0}}, 50, L"ExitCode 154,MessageBox",
         L"disconnected"},
        {"game stopped", 2942, {{LauncherWndMsg::StopGame, 0}}, 50, L"CloseGame,ExitCode 158,MessageBox",
         L"disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record.boxes.clear();
        Make(c.opId);
        for (const auto& post : c.posts) Post(post.first, post.second);
        Pump(c.wait);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_FALSE(wnd_->IsWaitTimerRunning());
        EXPECT_FALSE(wnd_->IsConnectTimerRunning());
        if (c.cause != nullptr) {
            ASSERT_EQ(record.boxes.size(), 1u);
            const MsgBoxParams& box = record.boxes[0];
            EXPECT_EQ(box.content, std::wstring(L"Please restart the game. Cause: ") + c.cause);
            EXPECT_EQ(box.title, L"Notice");
            EXPECT_EQ(box.applyText, L"OK");
            EXPECT_EQ(box.skin, L"XML_MSGBOX");
            EXPECT_EQ(box.parent, ::GetDesktopWindow());
            // Any answer ends the launcher without a report.
            record.calls.clear();
            std::wstring reply;
            box.callback(L"cancle", L"", reply, 0);
            EXPECT_EQ(Calls(), L"ExitApp 1 0");
        }
        ::DestroyWindow(wnd_->GetHWND());
        Pump(20);
        wnd_ = nullptr;
    }
}

TEST_F(PartnerLinkTest, InvisibleWindowExitsSilentlyButDovelStillWarnsOnALostLink) {
    Make(3747, 0);
    Post(LauncherWndMsg::ConnectResult, 0);
    Pump(50);
    EXPECT_EQ(Calls(), L"ExitCode 158,ExitApp 1 0");
    EXPECT_TRUE(record.boxes.empty());
    ::DestroyWindow(wnd_->GetHWND());
    Pump(20);

    // Dovel: the notice belongs to the game's window when there is one.
    HWND game = ::CreateWindowExW(0, L"STATIC", L"game", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    record.gameWindow = game;
    Make(3389, 0);
    Post(LauncherWndMsg::ConnectResult, 1);
    Post(LauncherWndMsg::Disconnected, 1);
    Pump(50);
    EXPECT_EQ(Calls(), L"ExitCode 158,MessageBox");
    ASSERT_EQ(record.boxes.size(), 1u);
    EXPECT_EQ(record.boxes[0].parent, game);
    ::DestroyWindow(wnd_->GetHWND());
    Pump(20);

    // A client that closes before the login (or was never there) is warned of the same way, the
    // connect time-out no longer running.
    record.boxes.clear();
    Make(3389, 0);
    Post(LauncherWndMsg::ActionRetry);
    Post(LauncherWndMsg::Disconnected, 0);
    Pump(50);
    EXPECT_EQ(Calls(), L"ExitCode 158,MessageBox");
    EXPECT_FALSE(wnd_->IsConnectTimerRunning());
    ASSERT_EQ(record.boxes.size(), 1u);
    EXPECT_EQ(record.boxes[0].parent, game);
    Pump(600);  // past the 400 ms time-out: nothing more
    EXPECT_EQ(Calls(), L"ExitCode 158,MessageBox");
    ::DestroyWindow(game);
}

// A window nobody sees arms the connect timer whatever its partner (Epic and Jovix have none when
// shown): a login that never comes ends the start with 157 instead of a hidden launcher for ever.
TEST_F(PartnerLinkTest, EveryUnseenWindowBoundsItsWaitForThePartner) {
    for (const Partner& p : kPartners) {
        SCOPED_TRACE(p.opId);
        Make(p.opId, 0);
        ::SendMessageW(wnd_->GetHWND(), LauncherWndMsg::ActionRetry, 0, 0);
        EXPECT_TRUE(wnd_->IsConnectTimerRunning());
        if (!p.readyAtStart) {
            const DWORD began = ::GetTickCount();
            while (Calls().find(L"ExitApp") == std::wstring::npos && ::GetTickCount() - began < 20000) Pump(20);
            EXPECT_EQ(Calls(), L"ExitCode 157,ExitApp 1 0");
        }
        ::DestroyWindow(wnd_->GetHWND());
        Pump(20);
        wnd_ = nullptr;
    }
}

TEST_F(PartnerLinkTest, AfterTheLaunchOnlyALinkThatWasUpCounts) {
    Make(3389);
    Post(LauncherWndMsg::ActionRetry);
    Post(LauncherWndMsg::ConnectResult, 1);
    Pump(150);
    ASSERT_EQ(Calls(), L"Launch");
    // The channel cleared its login as the game ended; the link's close then ends nothing.
    Post(LauncherWndMsg::Disconnected, 0);
    Pump(50);
    EXPECT_EQ(Calls(), L"Launch");
    EXPECT_TRUE(record.boxes.empty());
    Post(LauncherWndMsg::Disconnected, 1);
    Pump(50);
    EXPECT_EQ(Calls(), L"Launch,ExitCode 158,MessageBox");
}

TEST_F(PartnerLinkTest, JovixTakesTheSecondInstanceAndTheQuietMessage) {
    Make(3861);
    ::PostMessageW(wnd_->GetHWND(), LauncherWndMsg::InstanceArgs, record.HandOutInstanceArgs("--token=abc"),
                   kInstanceParamBlockSize);
    // The quiet message ends in the window: the kit's message filters never see it.
    QuietMessageProbe probe;
    wnd_->GetPaintManager().AddMessageFilter(&probe);
    EXPECT_EQ(::SendMessageW(wnd_->GetHWND(), 0x511, 0, 0), 0);
    EXPECT_EQ(0, probe.seen);
    Pump(50);
    EXPECT_EQ(Calls(), L"Jovix --token=abc");
    EXPECT_TRUE(record.boxes.empty());
    wnd_->GetPaintManager().RemoveMessageFilter(&probe);
}

// A partner window without the quiet message (Steam) passes it on.
TEST_F(PartnerLinkTest, OtherPartnersPassTheQuietMessageOn) {
    Make(2942);
    QuietMessageProbe probe;
    wnd_->GetPaintManager().AddMessageFilter(&probe);
    EXPECT_EQ(::SendMessageW(wnd_->GetHWND(), 0x511, 0, 0), 77);
    EXPECT_EQ(1, probe.seen);
    wnd_->GetPaintManager().RemoveMessageFilter(&probe);
}

}  // namespace
