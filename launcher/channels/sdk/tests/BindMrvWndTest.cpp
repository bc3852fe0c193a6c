// The binding window on the shipped skin: the two models, the checks before any request, the
// bodies the service receives, the answer on the window's thread, the countdown and the buttons.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "BindMrvWnd.h"
#include "BindingTestSupport.h"
#include "RecordingChannelShell.h"
#include "launcher_windows_fixture.h"

using namespace GAMELAUNCHER;
using bindtest::Results;
using bindtest::UnionAccountService;
using bindtest::WaitPumping;
using uitest::Click;
using uitest::Pump;

namespace {

const DWORD kStyle = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;
// base64 of {"osdk_user_id":"9"} (made with Python's base64).
const char kTicket[] = "eyJvc2RrX3VzZXJfaWQiOiI5In0=";

// Opens the window for a case and records the results the binder reports. A case picks its binder
// before Open, because the window is built with it; cases that watch the requests swap in one that
// asks the loopback service.
class BindWindowTest : public uitest::LauncherWindowsTest {
  protected:
    // Start hands the binder the values that later show up in the request bodies: 2942 as op_id,
    // 9001 as game_id and tk-1 as ticket. A failed ASSERT here ends just this helper, not the
    // calling case.
    void Open(bool upgradeOnly, const std::string& officialWeb = std::string()) {
        binder->Start(shell.Shell(), nullptr, results.Callback(), "2942", "9001", "tk-1", officialWeb);
        wnd.reset(new BindMrvWnd(*binder, upgradeOnly, officialWeb));
        ASSERT_NE(nullptr, wnd->Create(nullptr, L"BindMrvWnd", kStyle, 0));
        wnd->CenterWindow();
        Pump(100);
    }
    void TearDown() override {
        // A case may have closed the window already, hence the check. The window goes before its
        // C++ object, so no message reaches a deleted object. A case's service is gone by now, but
        // KeptBinder still holds its binder.
        if (wnd && ::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
        uitest::LauncherWindowsTest::TearDown();
    }
    void Type(const wchar_t* account, const wchar_t* password, const wchar_t* again = L"") {
        wnd->FindControl(L"edit_account")->SetText(account);
        wnd->FindControl(L"edit_password")->SetText(password);
        wnd->FindControl(L"edit_passwordagain")->SetText(again);
    }
    std::wstring TextOf(const wchar_t* name) { return wnd->FindControl(name)->GetText(); }
    bool Shown(const wchar_t* name) { return uitest::ControlVisible(*wnd, name); }
    RECT Frame() {
        RECT rc = {};
        ::GetWindowRect(wnd->GetHWND(), &rc);
        return rc;
    }
    // 0 is the form, 1 the page shown after a binding that worked.
    int Page() { return static_cast<DuiLib::CTabLayoutUI*>(wnd->FindControl(L"switch_showbindok"))->GetCurSel(); }

    Results results;
    // The binder the window is opened with: the program's, or the one of the case's service.
    MrvAccountBinder* binder = &MrvAccountBinder::GetInstance();
    // The shell the binding's channel hands the binder.
    RecordingChannelShell shell;
    std::unique_ptr<BindMrvWnd> wnd;
};

}  // namespace

// The check covers the text from end to end, so a trailing space or a second line after a valid
// start is refused. The domain needs a dot with something after it, which fails player@localhost
// and "player@mail."; a name may hold dots and underscores, but a leading dot or a hyphen is
// refused.
TEST(BindMrvWndEmail, WholeTextMustBeAnAddress) {
    const struct {
        const char* account;
        bool ok;
    } cases[] = {
        {"player@mail.example.org", true}, {"first.last.x@a.b.co", true}, {"a_b@c.de", true},
        {"player@localhost", false},        {"player @mail.org", false},   {"player@mail.org ", false},
        {".player@mail.org", false},        {"player@mail.", false},        {"", false},
        {"a@b.c\nx", false},                {"x y@b.cd", false},            {"pl-ayer@mail.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ok, BindMrvWnd::IsEmailAddress(c.account)) << c.account;
}

TEST_F(BindWindowTest, ModelsAndTheirWindowSizes) {
    Open(false);
    EXPECT_TRUE(wnd->IsLoginModel());
    EXPECT_EQ(L"SIGN UP>", TextOf(L"btn_changemodel"));
    EXPECT_FALSE(Shown(L"edit_passwordagain"));
    const RECT login = Frame();
    Type(L"x@y.io", L"123456");
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_changemodel"));
    Pump(50);
    EXPECT_FALSE(wnd->IsLoginModel());
    EXPECT_EQ(L"SIGN UP", TextOf(L"btn_userlogin"));
    EXPECT_EQ(L"LOGIN>", TextOf(L"btn_changemodel"));
    EXPECT_TRUE(Shown(L"edit_passwordagain"));
    EXPECT_EQ(L"", TextOf(L"edit_account")) << "a switch empties the form";
    const RECT signUp = Frame();
    // Sign-up is 40 pixels taller, split evenly: a login frame from 300 to 600 becomes 280 to 620
    // and keeps its centre. Switching back must restore the exact edges, or repeated switches
    // would make the window drift.
    EXPECT_EQ(login.top - 20, signUp.top);
    EXPECT_EQ(login.bottom + 20, signUp.bottom);
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_changemodel"));
    Pump(50);
    EXPECT_TRUE(wnd->IsLoginModel());
    EXPECT_EQ(login.top, Frame().top);
    EXPECT_EQ(login.bottom, Frame().bottom);
}

TEST_F(BindWindowTest, UpgradeOnlyIsASignUpWithoutTheSwitch) {
    Open(true);
    EXPECT_FALSE(wnd->IsLoginModel());
    EXPECT_FALSE(Shown(L"btn_changemodel"));
    EXPECT_TRUE(Shown(L"edit_passwordagain"));
}

TEST_F(BindWindowTest, BadInputNeverLeavesTheWindow) {
    UnionAccountService service;
    binder = &service.Binder();
    Open(false);
    const struct {
        bool signUp;
        const wchar_t* account;
        const wchar_t* password;
        const wchar_t* again;
        const wchar_t* error;
    } cases[] = {
        {false, L"player@localhost", L"123456", L"", L"Please enter a valid email address."},
        {false, L"player@mail.org", L"12345", L"", L"Password must be at least 6 characters."},
        {true, L"player@mail.org", L"123456", L"123457", L"Two passwords do not match."},
    };
    for (const auto& c : cases) {
        // SwitchModel takes 1 for login and 0 for sign-up, and is called just when the window is
        // in the other model: the third row wants sign-up while IsLoginModel is true, so the two
        // are equal and it switches. This must precede Type, because a switch empties the form.
        if (wnd->IsLoginModel() == c.signUp) wnd->SwitchModel(c.signUp ? 0 : 1);
        Type(c.account, c.password, c.again);
        Click(wnd->GetHWND(), wnd->FindControl(L"btn_userlogin"));
        Pump(50);
        EXPECT_EQ(c.error, TextOf(L"label_errormsg"));
        EXPECT_EQ(c.error, wnd->FindControl(L"label_errormsg")->GetToolTip());
    }
    // Requests run on other threads, so one sent by mistake gets time to reach the server before
    // the count is read.
    Pump(300);
    EXPECT_EQ(0u, service.lb.Requests().size());
}

TEST_F(BindWindowTest, LoginPostsItsBodyAndABindingThatWorkedCountsDown) {
    UnionAccountService service;
    binder = &service.Binder();
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("bind")},
                                  {"json", {{"code", 0}, {"data", {{"osdk_ticket", kTicket}}}}}}));
    Open(false);
    Type(L"player@mail.example.org", L"123456");
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_userlogin"));
    // The request runs on a detached thread and its answer is applied on the window's thread,
    // which is this one, so the wait has to keep messages moving.
    ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0; }, 20000));
    nlohmann::json seen = service.lb.RequestsOf(UnionAccountService::Path("bind"));
    ASSERT_EQ(1u, seen.size());
    // The password as the MD5 of "123456" (made with Python's hashlib).
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk-1&is_login=1&user=player%40mail.example.org"
              "&password=e14fcd72fc01736928c70c08a0328de5",
              seen[0]["body"]);
    // The 9 comes out of the base64 ticket in the answer, whose osdk_user_id is 9.
    EXPECT_EQ(std::make_pair(0, std::string("9")), results.Last());
    EXPECT_EQ(1, Page());
    EXPECT_EQ(3, wnd->Countdown());
    EXPECT_TRUE(wnd->IsTimerRunning());
    // The handle is copied because the check after the close needs it. Timer messages are sent by
    // hand and nothing is pumped between them, so no real tick can slip in: 3 becomes 2, then 1,
    // and the third closes the window.
    HWND hwnd = wnd->GetHWND();
    ::SendMessageW(hwnd, WM_TIMER, BindMrvWnd::kCountdownTimer, 0);
    EXPECT_EQ(L"Close (2s)", TextOf(L"btn_closewnd"));
    ::SendMessageW(hwnd, WM_TIMER, BindMrvWnd::kCountdownTimer, 0);
    EXPECT_EQ(L"Close (1s)", TextOf(L"btn_closewnd"));
    ::SendMessageW(hwnd, WM_TIMER, BindMrvWnd::kCountdownTimer, 0);
    Pump(100);
    EXPECT_FALSE(::IsWindow(hwnd)) << "closed at 0";
    EXPECT_EQ(1u, results.Count()) << "the close reports nothing";
}

TEST_F(BindWindowTest, SignUpBodyAndARefusalStaysInTheForm) {
    UnionAccountService service;
    binder = &service.Binder();
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("bind")},
                                  {"json", {{"code", 141250}, {"msg", "Account exists."}}}}));
    Open(false);
    wnd->SwitchModel(0);
    Type(L"x@y.io", L"12345678", L"12345678");
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_userlogin"));
    // A refusal shows the service's own msg in the form and is not reported as a result, so the
    // wait watches the label instead of the results.
    ASSERT_TRUE(WaitPumping([&] { return TextOf(L"label_errormsg") == L"Account exists."; }, 20000));
    nlohmann::json seen = service.lb.RequestsOf(UnionAccountService::Path("bind"));
    ASSERT_EQ(1u, seen.size());
    // Sign-up adds nick_name, which repeats the account, and password_re, the hash of the second
    // entry.
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk-1&is_login=0&user=x%40y.io"
              "&password=254a4a79ca1f096b3712674ad1bdebda&nick_name=x%40y.io"
              "&password_re=254a4a79ca1f096b3712674ad1bdebda",
              seen[0]["body"]);
    EXPECT_EQ(0, Page());
    EXPECT_EQ(0u, results.Count());
    EXPECT_TRUE(::IsWindow(wnd->GetHWND()));
}

TEST_F(BindWindowTest, UpgradeGoesToItsOwnCall) {
    UnionAccountService service;
    binder = &service.Binder();
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("upgrade")},
                                  {"json", {{"code", 0}, {"data", {{"mrv_account", "mrv-9"}}}}}}));
    Open(true);
    Type(L"x@y.io", L"123456", L"123456");
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_userlogin"));
    ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0; }, 20000));
    EXPECT_EQ(std::make_pair(0, std::string("mrv-9")), results.Last());
    // This body has no is_login, nick_name or password_re, although the second password was typed.
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk-1&user=x%40y.io&password=e14fcd72fc01736928c70c08a0328de5",
              service.lb.RequestsOf(UnionAccountService::Path("upgrade"))[0]["body"]);
}

TEST_F(BindWindowTest, CloseDuringTheCountdownAndCloseTheGame) {
    Open(false);
    // Feeding the answer in directly needs no service, and the countdown still starts at 3.
    wnd->OnBindAnswer(0, "9");
    Pump(100);
    ASSERT_EQ(3, wnd->Countdown());
    HWND hwnd = wnd->GetHWND();
    Click(hwnd, wnd->FindControl(L"btn_closewnd"));
    Pump(100);
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(-1, wnd->Countdown());
    EXPECT_EQ(1u, results.Count());
    // A late answer for a window that is gone is dropped.
    wnd->OnBindAnswer(0, "10");
    Pump(50);
    EXPECT_EQ(1u, results.Count());

    Open(false);
    hwnd = wnd->GetHWND();
    Click(hwnd, wnd->FindControl(L"btn_closegame"));
    Pump(100);
    EXPECT_FALSE(::IsWindow(hwnd));
    // Closing the game is reported as a result, unlike closing the window, which left the count at
    // 1 above.
    EXPECT_EQ(std::make_pair(-100, std::string("close game.")), results.Last());
}

// The window is top-level: any program can post kAnswerMessage with any value (a broadcast too, which
// a test must not send). The window applies only the answers of its own requests; a forged one is
// neither applied nor freed.
TEST_F(BindWindowTest, AnswerMessagesOfOtherProgramsAreIgnored) {
    Open(false);
    struct LikeAnAnswer {
        int code;
        std::string text;
    };
    // The case keeps ownership throughout: had the window freed the pointer, reading the text
    // below would touch freed memory and the release at the end would free it twice.
    auto forged = std::make_unique<LikeAnAnswer>(LikeAnAnswer{0, "forged"});
    const HWND hwnd = wnd->GetHWND();
    std::thread other([&] {
        ::PostMessageW(hwnd, BindMrvWnd::kAnswerMessage, 0, reinterpret_cast<LPARAM>(forged.get()));
        ::PostMessageW(hwnd, BindMrvWnd::kAnswerMessage, 0x10, 0x10);
        ::PostMessageW(hwnd, BindMrvWnd::kAnswerMessage, 0, 0x10000000);
    });
    // After the join all three messages are in the queue before pumping starts. Two of them carry
    // a bare number as lParam, with no object behind it to read.
    other.join();
    Pump(100);
    EXPECT_TRUE(::IsWindow(hwnd));
    EXPECT_EQ(0, wnd->Countdown()) << "no binding was applied";
    EXPECT_EQ(0u, results.Count());
    EXPECT_EQ("forged", forged->text) << "not freed";
    // The window's own answers still arrive.
    wnd->OnBindAnswer(0, "9");
    Pump(100);
    EXPECT_EQ(3, wnd->Countdown());
    EXPECT_EQ(std::make_pair(0, std::string("9")), results.Last());
}

TEST_F(BindWindowTest, LoginTroubleOpensTheOfficialSiteOrTheMakersOwn) {
    Open(false, "https://game.example.org/help");
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_loginfailed"));
    EXPECT_TRUE(shell.Called("openUrl https://game.example.org/help"));
    ::DestroyWindow(wnd->GetHWND());
    // The previous window is destroyed before this call, because Open deletes the object behind
    // it.
    Open(false);
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_loginfailed"));
    EXPECT_TRUE(shell.Called("openUrl " + MrvAccountBinder::DefaultWebAddress()));
    // The configured address reaches the browser as one argument.
    ::DestroyWindow(wnd->GetHWND());
    Open(false, "https://game.example.org/help me\" --x");
    Click(wnd->GetHWND(), wnd->FindControl(L"btn_loginfailed"));
    // Each space became %20 and the quote %22; left raw, the quote could end the argument and let
    // --x start another.
    EXPECT_TRUE(shell.Called("openUrl https://game.example.org/help%20me%22%20--x"));
}
