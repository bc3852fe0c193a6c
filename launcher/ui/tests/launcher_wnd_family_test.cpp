// The launcher window of every op_id: class, skin, close action, kept close button, service and
// join buttons; the wait timer, the link notice and the window's end.
#include <memory>

#include "LauncherWndFamily.h"
#include "launcher_windows_fixture.h"

using uitest::Click;
using uitest::ControlVisible;
using uitest::Pump;

namespace {

std::shared_ptr<CustomConfig> Config() {
    auto config = std::make_shared<CustomConfig>();
    config->wnd_title = L"Family";
    config->wnd_close_rc = RECT{526, 6, 554, 34};
    config->wnd_close_rc_given = true;
    config->wnd_mini_rc = RECT{496, 6, 524, 34};
    config->wnd_mini_rc_given = true;
    // The skin places this button at left 24, as WithoutRectanglesTheSkinsButtonsStay checks, so a
    // left of 300 shows that this rectangle was applied.
    config->wnd_btn_service_rc = RECT{300, 60, 396, 92};
    config->wnd_btn_service_rc_given = true;
    config->wnd_btn_joinpalvo_rc = RECT{400, 60, 496, 92};
    config->wnd_btn_joinpalvo_rc_given = true;
    config->service_url = "https://127.0.0.1/service";
    config->join_url = "https://127.0.0.1/join";
    return config;
}

// One row of expectations for an op_id. A false flag is a claim to be met as well, except that
// sideImages counts just where sidePlaced is true.
struct Member {
    int opId;
    const wchar_t* className;
    // Compared as a whole with the text from Joined(), so the order of the calls, the commas and
    // the arguments in "ExitApp 1 1" all matter.
    const wchar_t* closeCalls;  // what a click on "closebtn" asks of the application
    bool keepClose;
    // True when the service button must exist and take the configured rectangle; when false it may
    // be absent or stay elsewhere.
    bool sidePlaced;
    bool sideImages;
};

// Op_ids may share a class, so a failing row is known by its op_id: 3127 and 3844 give one class,
// 3282 and 3283 another. Rows 3127 and 3844 also take the configured rectangle without the button
// images.
const Member kMembers[] = {
    {3833, L"GameHallOstraGlimmoraLauncherWnd", L"AbortAndExit", true, true, true},
    {566, L"GameHallOstraLauncherWnd", L"AbortAndExit", true, true, true},
    {90, L"GameHallPellowLauncherWnd", L"TerminateGame,AbortAndExit", true, true, true},
    {3361, L"GameHallBriscoLauncherWnd", L"TerminateGame,AbortAndExit", true, false, false},
    {3235, L"GameHallQvT3LauncherWnd", L"AbortAndExit", true, true, true},
    {1, L"GameHallTovaniLauncherWnd", L"TerminateGame,AbortAndExit", true, true, true},
    {17, L"TamsinLauncherWnd", L"TerminateGame,AbortAndExit", true, true, true},
    {3281, L"GameHallMobileGameLauncherWnd", L"TerminateGame,AbortAndExit", true, true, true},
    {3036, L"GameHallNimboLauncherWnd", L"ExitApp 1 1", false, true, true},
    {3390, L"GameNimboVer2LauncherWnd", L"ExitApp 1 1", false, false, false},
    {3202, L"GameHallDunmoreLauncherWnd", L"ExitApp 1 1", true, true, true},
    {3503, L"BRUMBYLauncherWnd", L"TerminateGame,AbortAndExit", true, false, false},
    {3501, L"OrvellLauncherWnd", L"TerminateGame,AbortAndExit", true, false, false},
    {3604, L"TovaniPCLauncherWnd", L"TerminateGame,AbortAndExit", true, false, false},
    {3166, L"KelbyLobbyLauncherWnd", L"ExitApp 1 1", false, true, true},
    {3127, L"PalvoLobbyLauncherWnd", L"ExitApp 1 1", true, true, false},
    {3844, L"PalvoLobbyLauncherWnd", L"ExitApp 1 1", true, true, false},
    {3282, L"MicrosoftZTLancherWnd", L"AbortAndExit", false, true, true},
    {3283, L"MicrosoftZTLancherWnd", L"AbortAndExit", false, true, true},
    {2830, L"MicrosoftStoreLancherWnd", L"AbortAndExit", false, true, true},
};

// Turns the recorded calls into one text, so a single comparison checks content, order and the
// absence of extra calls. For example "Register 1282 1283", "Hardware", "Launch" becomes
// "Hardware,Launch", and no calls give an empty text.
std::wstring Joined(const std::vector<std::wstring>& calls) {
    std::wstring out;
    for (const auto& c : calls) {
        // rfind from position 0 can match a prefix alone. The registration made at creation is
        // left out so that the expected texts need not repeat it.
        if (c.rfind(L"Register", 0) == 0) continue;
        if (!out.empty()) out += L",";
        out += c;
    }
    return out;
}

class LauncherWndFamilyTest : public uitest::LauncherWindowsTest {
protected:
    // Builds the window with Config() and pumps for 30 ms so that messages posted during creation
    // are handled before the test looks at it. The tests end the window through DestroyWindow or
    // WM_CLOSE and do not delete the pointer.
    LauncherBaseWnd* Make(int opId, int visible = 1) {
        LauncherBaseWnd* wnd = CreateLauncherWnd(opId, host_);
        EXPECT_NE(wnd, nullptr);
        auto config = Config();
        config->wnd_visible = visible;
        EXPECT_TRUE(wnd->CreateWithConfig(config));
        Pump(30);
        return wnd;
    }
};

// Takes each member through three stages with one window: as created, after a normal progress
// refresh, and failed. The close click comes last because members that hide the button in a normal
// refresh show it again in the failed state.
TEST_F(LauncherWndFamilyTest, EveryMemberByOpId) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.opId);
        // The record is shared by the rows; without this the count of one registration would fail
        // from the second row on.
        record.calls.clear();
        LauncherBaseWnd* wnd = Make(m.opId);
        HWND hwnd = wnd->GetHWND();
        ASSERT_TRUE(::IsWindow(hwnd));
        wchar_t cls[128] = {};
        ::GetClassNameW(hwnd, cls, 128);
        EXPECT_STREQ(cls, m.className);
        EXPECT_EQ(record.Count(L"Register 1282 1283"), 1);
        EXPECT_EQ(wnd->KeepCloseButton(), m.keepClose);
        wchar_t title[64] = {};
        ::GetWindowTextW(hwnd, title, 64);
        EXPECT_STREQ(title, L"Family");
        // The skin has the whole progress area.
        for (const wchar_t* name : {L"lab_progress", L"lab_fg", L"lab_step", L"lab_desc", L"retrybtn", L"directPlayBtn"})
            EXPECT_NE(wnd->FindControl(name), nullptr) << name;
        EXPECT_EQ(wnd->FindControl(L"closebtn")->GetPos().left, 526);

        DuiLib::CControlUI* service = wnd->FindControl(L"servicebtn");
        if (m.sidePlaced) {
            ASSERT_NE(service, nullptr);
            EXPECT_EQ(service->GetPos().left, 300);
            // GetInterface answers by control kind, so null here means that the control is not a
            // button and has no images to read.
            auto* button = static_cast<DuiLib::CButtonUI*>(service->GetInterface(L"Button"));
            ASSERT_NE(button, nullptr);
            std::wstring normal = button->GetNormalImage();
            EXPECT_EQ(normal.find(L"img_main_btn_service") != std::wstring::npos, m.sideImages) << normal;
            if (m.sideImages) {
                // The hot image is the second 96 by 32 cell of a strip, from x 96 to 192, the same
                // size as the configured rectangle (396 - 300 by 92 - 60).
                EXPECT_NE(button->GetHotImage().find(L"source='96,0,192,32'"), std::wstring::npos);
            }
        } else if (service != nullptr) {
            EXPECT_NE(service->GetPos().left, 300);
        }

        wnd->SetProgress(10);  // a normal refresh: the close button hides unless kept
        Pump(30);
        EXPECT_EQ(ControlVisible(*static_cast<DuiLib::WindowImplBase*>(wnd), L"closebtn"), m.keepClose);
        wnd->SetFailed(true);
        Pump(30);
        record.calls.clear();
        Click(hwnd, wnd->FindControl(L"closebtn"));
        EXPECT_EQ(Joined(record.calls), m.closeCalls);
        ::DestroyWindow(hwnd);
        Pump(10);
    }
    EXPECT_EQ(CreateLauncherWnd(4242, host_), nullptr);
}

// custom.dat {} gives no rectangle: every member keeps the skin's close and minimise buttons (and
// side buttons), and at "Check Failure" the player can still close the window with its button.
TEST_F(LauncherWndFamilyTest, WithoutRectanglesTheSkinsButtonsStay) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.opId);
        record.calls.clear();
        // Make() is not used here because its Config() would supply the rectangles; in this test
        // their flags keep the defaults.
        LauncherBaseWnd* wnd = CreateLauncherWnd(m.opId, host_);
        ASSERT_NE(wnd, nullptr);
        auto config = std::make_shared<CustomConfig>();
        config->service_url = "https://127.0.0.1/service";
        ASSERT_TRUE(wnd->CreateWithConfig(config));
        Pump(30);
        HWND hwnd = wnd->GetHWND();
        ASSERT_TRUE(::IsWindow(hwnd));
        for (const wchar_t* name : {L"closebtn", L"minbtn"}) {
            DuiLib::CControlUI* button = wnd->FindControl(name);
            ASSERT_NE(button, nullptr) << name;
            const RECT rc = button->GetPos();
            EXPECT_EQ(rc.right - rc.left, 28) << name;
            EXPECT_EQ(rc.bottom - rc.top, 28) << name;
            EXPECT_EQ(rc.top, 6) << name;
        }
        EXPECT_EQ(wnd->FindControl(L"closebtn")->GetPos().left, 526);
        EXPECT_EQ(wnd->FindControl(L"minbtn")->GetPos().left, 496);
        if (DuiLib::CControlUI* service = wnd->FindControl(L"servicebtn")) {
            EXPECT_EQ(service->GetPos().left, 24);
            EXPECT_EQ(service->GetPos().right, 120);
        }
        // Failure must bring the close button back even for members whose KeepCloseButton() is
        // false, or the player would have no button to end the launcher.
        wnd->SetFailed(true);
        Pump(30);
        EXPECT_TRUE(ControlVisible(*static_cast<DuiLib::WindowImplBase*>(wnd), L"closebtn"));
        record.calls.clear();
        Click(hwnd, wnd->FindControl(L"closebtn"));
        EXPECT_EQ(Joined(record.calls), m.closeCalls);
        ::DestroyWindow(hwnd);
        Pump(10);
    }
}

TEST_F(LauncherWndFamilyTest, PalvoLobbyButtonsOpenTheirUrls) {
    LauncherBaseWnd* wnd = Make(3127);
    HWND hwnd = wnd->GetHWND();
    Click(hwnd, wnd->FindControl(L"servicebtn"));
    Click(hwnd, wnd->FindControl(L"joinbtn"));
    EXPECT_EQ(record.Count(L"Open https://127.0.0.1/service"), 1);
    EXPECT_EQ(record.Count(L"Open https://127.0.0.1/join"), 1);
    ::DestroyWindow(hwnd);
}

TEST_F(LauncherWndFamilyTest, RetryAndDirectPlayInTheFailedState) {
    record.gameExeExists = true;
    LauncherBaseWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    wnd->SetFailed(true);
    Pump(30);
    // Direct play is clicked first, while no launch has been recorded, to show that it starts the
    // game without one; the retry after it must then bring exactly one launch.
    Click(hwnd, wnd->FindControl(L"directPlayBtn"));
    EXPECT_EQ(record.Count(L"StartGame"), 1);
    EXPECT_EQ(record.Count(L"Launch"), 0);
    Click(hwnd, wnd->FindControl(L"retrybtn"));
    EXPECT_EQ(record.Count(L"Launch"), 1);
    Pump(30);
    EXPECT_FALSE(ControlVisible(*static_cast<DuiLib::WindowImplBase*>(wnd), L"retrybtn"));
    ::DestroyWindow(hwnd);
}

// This member launches when it has both a connect result of 1 and a retry. Here the result arrives
// first and must be remembered until the retry; the second retry must not add another launch.
TEST_F(LauncherWndFamilyTest, WaitTimerStartsTheLaunchOnceWhenReady) {
    LauncherBaseWnd* wnd = Make(3127);
    HWND hwnd = wnd->GetHWND();
    ::PostMessageW(hwnd, LauncherWndMsg::ConnectResult, 1, 0);
    Pump(120);
    EXPECT_EQ(record.Count(L"Launch"), 0);  // nothing until a retry arms the timer
    ::PostMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
    ::PostMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
    Pump(200);
    EXPECT_EQ(record.Count(L"Launch"), 1);
    EXPECT_EQ(Joined(record.calls), L"Hardware,Launch");  // the lobby reports the hardware first
    // The timer has to stop with the launch, or a later tick could ask for it again.
    EXPECT_FALSE(static_cast<ChannelLauncherWnd*>(wnd)->IsWaitTimerArmed());
    ::DestroyWindow(hwnd);
}

TEST_F(LauncherWndFamilyTest, KelbyIsReadyFromTheStart) {
    LauncherBaseWnd* wnd = Make(3166);
    ::PostMessageW(wnd->GetHWND(), LauncherWndMsg::ActionRetry, 0, 0);
    // No ConnectResult was posted, so the retry alone must lead to the launch, unlike for 3127 in
    // the test above.
    Pump(150);
    EXPECT_EQ(record.Count(L"Launch"), 1);
    ::DestroyWindow(wnd->GetHWND());
}

TEST_F(LauncherWndFamilyTest, LinkFailuresShowTheNoticeThatEndsTheLauncher) {
    LauncherBaseWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    // Connected, then closed in the same slice while the window waits (a lobby that accepts and
    // closes at once): no launch, the start is refused with the notice and its exit code.
    ::PostMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
    ::PostMessageW(hwnd, LauncherWndMsg::ConnectResult, 1, 0);
    ::PostMessageW(hwnd, LauncherWndMsg::Disconnected, 1, 0);
    // All three messages are in the queue before the loop runs, and Windows hands out posted
    // messages ahead of WM_TIMER, so the window learns of the disconnect before its wait timer can
    // launch.
    Pump(150);
    EXPECT_EQ(record.Count(L"Launch"), 0);
    EXPECT_EQ(Joined(record.calls), L"ExitCode 158,MessageBox");
    EXPECT_FALSE(static_cast<ChannelLauncherWnd*>(wnd)->IsWaitTimerArmed());

    ::PostMessageW(hwnd, LauncherWndMsg::Disconnected, 0, 0);
    ::PostMessageW(hwnd, LauncherWndMsg::ConnectResult, 0, 0);
    Pump(30);
    // The disconnect with 0 and the failed connect result each add a notice to the first: 1 + 2 =
    // 3, with an exit code each time.
    ASSERT_EQ(record.boxes.size(), 3u);
    EXPECT_EQ(record.Count(L"ExitCode 158"), 3);
    const MsgBoxParams& box = record.boxes[0];
    EXPECT_EQ(box.title, L"Notice");
    EXPECT_EQ(box.content, L"Please restart the game. Cause: disconnected");
    EXPECT_EQ(box.applyText, L"OK");
    EXPECT_EQ(box.skin, L"XML_MSGBOX");
    EXPECT_EQ(box.parent, ::GetDesktopWindow());
    std::wstring reply;
    // The boxes are recorded, not shown, so the test gives the player's answer itself through the
    // callback, with the tag the box was given. "cancle" is what the real box answers for its
    // cancel and close buttons.
    box.callback(L"cancle", L"", reply, box.tag);
    EXPECT_EQ(record.Count(L"ExitApp 1 0"), 1);

    ::PostMessageW(hwnd, LauncherWndMsg::StopGame, 0, 0);
    Pump(30);
    EXPECT_EQ(record.Count(L"CloseGame"), 1);
    EXPECT_EQ(record.boxes.size(), 4u);
    ::DestroyWindow(hwnd);
}

TEST_F(LauncherWndFamilyTest, ALinkThatBreaksAfterTheLaunchEndsNothing) {
    for (int opId : {3127, 3604}) {
        SCOPED_TRACE(opId);
        record.calls.clear();
        record.boxes.clear();
        LauncherBaseWnd* wnd = Make(opId);
        HWND hwnd = wnd->GetHWND();
        ::PostMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
        ::PostMessageW(hwnd, LauncherWndMsg::ConnectResult, 1, 0);
        // This wait is the difference from the link failure test: the launch is made before the
        // disconnect arrives, and from then on the same message must bring no notice and no exit
        // code.
        Pump(150);
        ASSERT_EQ(record.Count(L"Launch"), 1);
        // The game is being updated or runs: the window has nothing to say about the link.
        ::PostMessageW(hwnd, LauncherWndMsg::Disconnected, 1, 0);
        Pump(30);
        EXPECT_EQ(record.Count(L"MessageBox"), 0);
        EXPECT_EQ(record.Count(L"ExitCode 158"), 0);
        ::DestroyWindow(hwnd);
        Pump(20);
    }
}

TEST_F(LauncherWndFamilyTest, SystemCloseDoesNothingAndTheEndQuitsTheLoop) {
    LauncherBaseWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    ::PostMessageW(hwnd, LauncherWndMsg::ActionRetry, 0, 0);
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(hwnd));
    // The retry is posted and still in the queue, while SC_CLOSE was sent straight to the window
    // procedure, so a second entry here could come only from the close.
    EXPECT_TRUE(record.calls.size() == 1u);  // only the registration
    Pump(20);
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);  // the application's exit closes it
    EXPECT_FALSE(::IsWindow(hwnd));
    MSG msg;
    // Takes WM_QUIT out of the queue by its message filter; its wParam is the exit code given to
    // PostQuitMessage, 0 here.
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(LauncherWndFamilyTest, HideOnlyMembersStayHidden) {
    for (int opId : {3390, 3604}) {
        LauncherBaseWnd* wnd = Make(opId);
        HWND hwnd = wnd->GetHWND();
        wnd->ShowLauncher(false);
        wnd->ShowLauncher(true);
        EXPECT_FALSE(::IsWindowVisible(hwnd));
        ::DestroyWindow(hwnd);
    }
}

// A window the player never sees gives up waiting after the connect time-out: nothing else would
// ever end the wait of a channel whose login gave no answer (a web page that never called back
// behind a window configured invisible), and the hidden launcher would keep the instance lock.
TEST_F(LauncherWndFamilyTest, AWindowThatIsNotShownWaitsNoLongerThanTheConnectTimeOut) {
    // Set before the windows are made, and short enough for the 800 ms pump below to pass it.
    host_.partnerConnectTimeoutMs = 400;
    // A window configured invisible (visible 0) ends silently with ExitApp; 3604, configured
    // visible but hidden by its class, opens the notice instead; a shown window goes on waiting.
    struct Case {
        const char* what;
        int opId;
        int visible;
        std::vector<UINT> posts;
        const wchar_t* calls;
        const wchar_t* notice;  // the notice's text, null for none
    } cases[] = {
        // clang-format off
        {"Tamsin configured invisible: silent end", 17, 0, {LauncherWndMsg::ActionRetry}, L"ExitCode 157,ExitApp 1 0",
         nullptr},
        {"Brisco configured invisible", 3361, 0, {LauncherWndMsg::ActionRetry}, L"ExitCode 157,ExitApp 1 0", nullptr},
        {"TovaniPC never shows itself: the notice", 3604, 1, {LauncherWndMsg::ActionRetry},
         L"ExitCode 157,MessageBox", L"Please restart the game. Cause: connection timed out"},
        {"a visible window waits for the player", 17, 1, {LauncherWndMsg::ActionRetry}, L"", nullptr},
        {"ready in time", 3604, 1, {LauncherWndMsg::ActionRetry, LauncherWndMsg::ConnectResult}, L"Launch", nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record.boxes.clear();
        LauncherBaseWnd* wnd = Make(c.opId, c.visible);
        HWND hwnd = wnd->GetHWND();
        record.calls.clear();
        // ConnectResult needs 1 in wParam to mean connected; with 0 it would bring the disconnect
        // notice.
        for (UINT msg : c.posts) ::PostMessageW(hwnd, msg, msg == LauncherWndMsg::ConnectResult ? 1 : 0, 0);
        Pump(800);  // twice the time-out
        EXPECT_EQ(Joined(record.calls), c.calls);
        // Holds for every row: after a time-out, after a launch and for the shown window, no
        // connect timer may be left armed.
        EXPECT_FALSE(static_cast<ChannelLauncherWnd*>(wnd)->IsConnectTimerArmed());
        if (c.notice == nullptr) {
            EXPECT_TRUE(record.boxes.empty());
        } else {
            ASSERT_EQ(record.boxes.size(), 1u);
            EXPECT_EQ(record.boxes[0].content, c.notice);
        }
        ::DestroyWindow(hwnd);
        Pump(20);
    }
}

// This member is built directly, without the factory. The system's close must ask for ExitApp,
// where 3833 ignores it; the record can be checked without pumping because SendMessage returns
// after the message has been handled.
TEST_F(LauncherWndFamilyTest, CommonMemberExitsOnSystemClose) {
    auto* wnd = new CommonLauncherWnd(host_);
    ASSERT_TRUE(wnd->CreateWithConfig(Config()));
    HWND hwnd = wnd->GetHWND();
    ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(record.Count(L"ExitApp 1 1"), 1);
    ::DestroyWindow(hwnd);
}

}  // namespace
