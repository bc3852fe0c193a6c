// The Brisco hall: the login address from res\data\xkchannel, the code in the login window's
// pages, the code exchange at the micro-login service (the loopback server plays it), the whole
// login through the modal window over the UI kit's fake browser, the launch keys and the pay
// window.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChannelParams.h"
#include "CustomConfig.h"
#include "ExchangeTestChannel.h"
#include "FakeBrowserBackend.h"
#include "GameHallBriscoChannelState.h"
#include "IELoginWnd.h"
#include "InitDataKey.h"
#include "LinkTestCipher.h"
#include "LogCapture.h"
#include "LoginWindowDriver.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "loopback_client.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

const std::string kPrefix = BriscoLoginPrefix();

// The data file as the publisher writes it: the address, zero-padded, under the build's key.
std::string WriteDataFile(const std::string& name, const std::string& plain) {
    const std::string path = qvtest::MakeScratchDir() + name;
    std::ofstream out(path, std::ios::binary);
    out << linktest::Encrypt(plain, QV_INITDATA_KEY, QV_INITDATA_IV, linktest::Padding::Zero);
    return path;
}

class Brisco : public logintest::ExchangeTestChannel<GameHallBriscoChannelState> {
  public:
    explicit Brisco(ChannelSeams seams = ChannelSeams(), const qvtest::Loopback* lb = nullptr,
                    std::wstring dataFile = std::wstring())
        : ExchangeTestChannel(seams, "3361", lb, ""), m_dataFile(std::move(dataFile)) {
        Params().kyr_server_id = "7";
        Params().merro_sdk_token = "from-init";
    }

  protected:
    std::wstring LoginDataFile() const override { return m_dataFile; }

  private:
    std::wstring m_dataFile;
};

using Case = logintest::RecordedCase;
using logintest::ParseJson;

BOOL CALLBACK CollectPayWindows(HWND hwnd, LPARAM out) {
    wchar_t name[32] = {};
    ::GetClassNameW(hwnd, name, 32);
    if (std::wstring(name) == L"XKPayIEWnd") reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
    return TRUE;
}

}  // namespace

TEST(BriscoHall, LoginAddressFromTheDataFile) {
    const std::string address = kPrefix + "?lang=en&t=1";
    struct Row {
        const char* what;
        const char* name;   // the file in the scratch folder
        const char* plain;  // its address before enciphering; null: no file, "": an empty file
        std::string expected;
        const wchar_t* line;
    } rows[] = {
        {"the prefix, a query and zero padding", "xk-ok", address.c_str(), address, nullptr},
        {"another host", "xk-other", "https://login.elsewhere.example/client/game/app/1/chan/210?x=1", "about:blank",
         L"[game hall] get xk web url valid: "},
        {"no file", "xk-none", nullptr, "about:blank", L"[game hall] read xk web url null!"},
        {"an empty file", "xk-empty", "", "about:blank", L"[game hall] read xk web url null!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        LogCapture log;
        std::string path = qvtest::MakeScratchDir() + r.name;
        if (r.plain != nullptr && *r.plain) path = WriteDataFile(r.name, r.plain);
        else if (r.plain != nullptr) std::ofstream(path, std::ios::binary).flush();
        EXPECT_EQ(GameHallBriscoChannelState::ReadLoginUrlFrom(Utf8ToWide(path)), r.expected);
        if (r.line) {
            EXPECT_TRUE(log.Holds(r.line)) << log.Dump();
        }
    }
}

TEST(BriscoHall, CodeOfTheLoginPages) {
    struct Row {
        std::string address;
        bool found;
        const char* code;
    } rows[] = {
        {kPrefix + "?code=AB12&state=x", true, "AB12"},
        {kPrefix + "?code=AB12", true, "AB12"},
        // The parameter named exactly "code", not the first "code=" of the address.
        {kPrefix + "?xcode=5&code=7", true, "7"},
        {kPrefix + "?a=1&code=9#frag", true, "9"},
        {kPrefix + "?code=", true, ""},
        {kPrefix + "?xcode=5", false, ""},
        {kPrefix, false, ""},
        // Pages of other hosts are never looked at, whatever they hold.
        {"https://evil.example/?code=AB12", false, ""},
        {"https://evil.example/?u=" + kPrefix + "?code=AB12", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        LogCapture log;
        std::string code;
        EXPECT_EQ(XKLoginEventHandler::FindCode(r.address, kPrefix, code), r.found);
        EXPECT_EQ(code, r.code);
        // The page is logged without its code.
        if (r.found && *r.code) {
            EXPECT_FALSE(log.Holds(Utf8ToWide(r.code) + L"&")) << log.Dump();
        }
    }
    LogCapture log;
    std::string code;
    XKLoginEventHandler::FindCode(kPrefix + "?code=SECRET77&x=1", kPrefix, code);
    EXPECT_TRUE(log.Holds(L"[xkgame hall DocumentComplete] web login end:")) << log.Dump();
    EXPECT_FALSE(log.Holds(L"SECRET77")) << log.Dump();
}

// Each answer of the micro-login service: the exchange's result and what the channel keeps.
TEST(BriscoHall, CodeExchangeAnswers) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    struct Row {
        const char* what;
        Json::Value answer;  // null: a body that is no JSON
        int result;
        const char* token;
        const char* account;
        const char* ylMsg;
        const char* page;
    } rows[] = {
        {"ok with token", ParseJson(R"({"code":0,"data":{"token":"K9","login_data":{"loginResultJson":{"logininfo":{"account":"a1"}}}}})"),
         0, "K9", "a1", "{\"loginResultJson\":{\"logininfo\":{\"account\":\"a1\"}}}\n", ""},
        {"ok without token", ParseJson(R"({"code":0,"data":{"login_data":{"loginResultJson":{"logininfo":{"account":"a1"}}}}})"),
         0, "from-init", "a1", "{\"loginResultJson\":{\"logininfo\":{\"account\":\"a1\"}}}\n", ""},
        {"code as a text", ParseJson(R"({"code":"0","data":{"token":"K9","login_data":{"loginResultJson":{"logininfo":{"account":"a1"}}}}})"),
         1, "from-init", "", "", ""},
        {"token without login data", ParseJson(R"({"code":0,"data":{"token":"K9"}})"), 1, "K9", "", "", ""},
        {"account not a text", ParseJson(R"({"code":0,"data":{"login_data":{"loginResultJson":{"logininfo":{"account":5}}}}})"),
         1, "from-init", "", "{\"loginResultJson\":{\"logininfo\":{\"account\":5}}}\n", ""},
        {"page to open", ParseJson(R"({"code":211155,"data":"https://pages.test/bind?u=1"})"), 211155, "from-init", "", "",
         "https://pages.test/bind?u=1"},
        {"page as a number", ParseJson(R"({"code":211155,"data":5})"), 1, "from-init", "", "", ""},
        {"other code", ParseJson(R"({"code":7,"data":{}})"), 1, "from-init", "", "", ""},
        {"no JSON", Json::Value(), 1, "from-init", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Case c;
        if (r.answer.isNull()) {
            ASSERT_TRUE(lb.Route({{"path", "micro-login"}, {"body", "<html>busy</html>"}}));
        } else {
            ASSERT_TRUE(lb.Route({{"path", "micro-login"}, {"body", Json::FastWriter().write(r.answer)},
                                  {"headers", {{"Content-Type", "application/json"}}}}));
        }
        Brisco ch(c.Seams(), &lb);
        std::string page;
        EXPECT_EQ(ch.ExchangeLoginCode("AB12", page), r.result);
        EXPECT_EQ(ch.Params().merro_sdk_token, r.token);
        EXPECT_EQ(ch.Params().yl_account, r.account);
        EXPECT_EQ(ch.Params().yl_msg, r.ylMsg);
        EXPECT_EQ(page, r.page);
        EXPECT_FALSE(c.log.Holds(L"K9")) << c.log.Dump();
        if (r.result != 0) {
            EXPECT_TRUE(c.log.Holds(L"[game hall] from web login ret data(")) << c.log.Dump();
        }
    }
    // The values are form-encoded: a code holding "&" cannot add a query member.
    Case c;
    Brisco ch(c.Seams(), &lb);
    std::string page;
    ch.ExchangeLoginCode("a&b=1", page);
    EXPECT_EQ(lb.RequestsOf("micro-login?op_id=3361&game_id=9001&server_id=7&code=a%26b%3D1").size(), 1u)
        << lb.Requests().dump();
    // An answer nested past the JSON library's limit is one that does not parse: a failed exchange,
    // with the reason in the log.
    {
        Case deep;
        const std::string nested = std::string(1001, '[') + std::string(1001, ']');
        ASSERT_TRUE(lb.Route({{"path", "micro-login"}, {"body", R"({"code":0,"data":)" + nested + "}"}}));
        Brisco nestedCh(deep.Seams(), &lb);
        EXPECT_EQ(nestedCh.ExchangeLoginCode("AB12", page), 1);
        EXPECT_TRUE(
            deep.log.Holds(L"[game hall] the exchange's answer does not parse: refused by the reader"))
            << deep.log.Dump();
    }
    // Nothing listens: a failed exchange.
    Brisco refused(c.Seams());
    refused.Params().main_domain = lb.RefusedUrl("");
    EXPECT_EQ(refused.ExchangeLoginCode("AB12", page), 1);
}

// The redirect carries the code percent-encoded: the service receives it encoded once, as the
// partner issued it, and without the address's fragment.
TEST(BriscoHall, RedirectCodeReachesTheServiceEncodedOnce) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "micro-login"}, {"body", "{\"code\":7}"}}));
    for (const auto& c : logintest::kRedirectCodes) {
        SCOPED_TRACE(c.redirect);
        Case log;
        std::string code, page;
        ASSERT_TRUE(XKLoginEventHandler::FindCode(kPrefix + "?code=" + c.redirect, kPrefix, code));
        EXPECT_EQ(code, c.code);
        Brisco ch(log.Seams(), &lb);
        ch.ExchangeLoginCode(code, page);
        const std::string path =
            "micro-login?op_id=3361&game_id=9001&server_id=7&code=" + std::string(c.sent);
        EXPECT_EQ(lb.RequestsOf(path).size(), 1u) << lb.Requests().dump();
    }
}

class BriscoLogin : public uitest::LauncherWindowsTest {
  protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        DuiLib::CFakeBrowserBackend::Install();
    }
    void TearDown() override {
        DuiLib::CFakeBrowserBackend::Uninstall();
        LauncherWindowsTest::TearDown();
    }
};

// The whole login, from the data file through the modal window to the exchange, for each way it
// can end: what the start returns, the exit code, the reports, the shell and the notice box.
TEST_F(BriscoLogin, ModalWindowToTheExchange) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    const std::wstring file = Utf8ToWide(WriteDataFile("xkchannel-login", kPrefix + "?from=launcher"));
    const std::wstring codePage = Utf8ToWide(kPrefix + "?code=AB12&state=1");
    const std::string ok = R"({"code":0,"data":{"token":"K9","login_data":{"loginResultJson":{"logininfo":{"account":"a1"}}}}})";
    struct Row {
        const char* what;
        logintest::Step step;
        std::vector<std::wstring> pages;
        std::string answer;
        bool result;
        int err;
        bool ready;
        int exitCode;
        std::vector<std::string> reports;
        const char* opened;  // the shell's open, or ""
        bool box;
        size_t exchanges;
    } rows[] = {
        {"code and account", logintest::Step::Pages, {L"https://login.brisco.example/other", codePage}, ok, true, 0,
         true, 999, {"report 80301|from web login|"}, "", false, 1},
        {"close button", logintest::Step::CloseButton, {}, ok, false, 102, false, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, "", false, 0},
        {"closed otherwise", logintest::Step::SystemClose, {}, ok, true, 0, false, 999, {}, "", false, 0},
        // The frame is top-level: any program can post its code message. A code it did not hand
        // itself is never taken (nor freed): no exchange, and the frame closes as without a code.
        {"code message of another program", logintest::Step::ForeignCodeThenClose, {}, ok, true, 0, false, 999,
         {}, "", false, 0},
        {"page without a code", logintest::Step::PagesThenClose, {Utf8ToWide(kPrefix + "?xcode=5")}, ok, true, 0,
         false, 999, {}, "", false, 0},
        {"code in a frame", logintest::Step::PagesThenClose, {L"https://login.brisco.example/other", L"frame:" + codePage},
         ok, true, 0, false, 999, {}, "", false, 0},
        {"page to open", logintest::Step::Pages, {codePage}, R"({"code":211155,"data":"https://pages.test/bind"})",
         false, 102, true, 159, {"report 80301|from web login|", "report 80302|from web close|"},
         "openUrl https://pages.test/bind", false, 1},
        {"page with a quotation mark", logintest::Step::Pages, {codePage},
         R"({"code":211155,"data":"https://pages.test/bind?a=\" --x"})", false, 102, true, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, "openUrl https://pages.test/bind?a=%22%20--x",
         false, 1},
        {"page that is no web address", logintest::Step::Pages, {codePage},
         R"({"code":211155,"data":"file:///c:/windows/system32/calc.exe"})", false, 102, true, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, "", false, 1},
        {"exchange refused", logintest::Step::Pages, {codePage}, R"({"code":5,"data":{}})", false, 102, true, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, "", true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(lb.Route({{"path", "micro-login"}, {"body", r.answer}}));
        const size_t before = lb.Requests().size();
        Case c;
        Brisco ch(c.Seams(), &lb, file);
        int err = -1;
        bool result = false;
        {
            logintest::LoginWindowDriver driver(L"XKLoginWnd", r.step, r.pages);
            result = ch.HandleArgsFrom(L"game.exe --token=ignored", &err);
            EXPECT_FALSE(driver.TimedOut());
            EXPECT_TRUE(driver.Played());
            EXPECT_EQ(driver.Navigations(), std::vector<std::wstring>{Utf8ToWide(kPrefix + "?from=launcher")});
            if (r.step == logintest::Step::Pages) {
                // The first page shows the browser window over the frame, 651 and 210 pixels in.
                EXPECT_TRUE(driver.BrowserVisible());
                EXPECT_EQ(driver.BrowserRect().left - driver.FrameRect().left, 651);
                EXPECT_EQ(driver.BrowserRect().top - driver.FrameRect().top, 210);
                EXPECT_EQ(driver.BrowserRect().right - driver.BrowserRect().left, 761);
                EXPECT_EQ(driver.BrowserRect().bottom - driver.BrowserRect().top, 444);
            }
        }
        EXPECT_EQ(logintest::FindFrame(L"XKLoginWnd"), nullptr) << "the frame is gone";
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(ch.IsReady(), r.ready);
        EXPECT_EQ(ch.IsFailed(), !r.result);
        EXPECT_EQ(c.host.exitCode, r.exitCode);
        EXPECT_EQ(ch.Params().sembra_url, kPrefix + "?from=launcher");
        std::string opened;
        for (const std::string& call : c.shell.Calls())
            if (call.compare(0, 8, "openUrl ") == 0) opened = call;
        EXPECT_EQ(c.Reports(), r.reports);
        EXPECT_EQ(opened, r.opened);
        const std::vector<MsgBoxParams> boxes = c.host.Boxes();
        EXPECT_EQ(boxes.size(), r.box ? 1u : 0u);
        if (r.box && !boxes.empty()) {
            EXPECT_EQ(boxes[0].skin, L"XML_MSGBOX");
            EXPECT_TRUE(boxes[0].cancelText.empty());
        }
        EXPECT_EQ(lb.Requests().size() - before, r.exchanges);
        EXPECT_FALSE(c.log.Holds(L"AB12")) << c.log.Dump();
        if (r.ready && r.result) {
            // The account, not the login code, is the game's user.
            Json::Value launch = ParseJson(ch.BuildGameParams());
            EXPECT_EQ(launch["user_id"].asString(), "a1");
            EXPECT_EQ(launch["yl_account"].asString(), "a1");
            EXPECT_EQ(launch["yl_msg"].asString(), "{\"loginResultJson\":{\"logininfo\":{\"account\":\"a1\"}}}\n");
            EXPECT_EQ(launch["merro_sdk_token"].asString(), "K9");
            EXPECT_EQ(launch["exe_extra_parame"].asString(), "-x");
            EXPECT_FALSE(launch.isMember("user_key")) << "no hall user block";
        }
    }
}

// The frame keeps its place and size on a double click on its title bar, and the browser window
// follows it when it moves.
TEST_F(BriscoLogin, FrameCarriesTheBrowserWindow) {
    auto* frame = new XKLoginWnd();
    ASSERT_NE(frame->Create(nullptr, L"Demo Game", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 1600, 700), nullptr);
    const HWND hwnd = frame->GetHWND();
    frame->Open(kPrefix, nullptr);
    ASSERT_NE(DuiLib::CFakeBrowserBackend::Last(), nullptr);
    DuiLib::CFakeBrowserBackend::Last()->FireDocumentComplete(L"https://login.brisco.example/");
    // The login page stays on the web, and gets no window of the control's own.
    bool cancel = false;
    DuiLib::CFakeBrowserBackend::Last()->FireBeforeNavigate2(L"file://fileserver/share/login.html", &cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    DuiLib::CFakeBrowserBackend::Last()->FireNewWindow3(L"file:///C:/", L"https://login.brisco.example/", &cancel);
    EXPECT_TRUE(cancel);
    uitest::Pump(100);
    ::SetWindowPos(hwnd, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    uitest::Pump(100);
    HWND browser = logintest::FindOwned(hwnd, L"XKLoginWnd");
    ASSERT_NE(browser, nullptr);
    RECT f{}, b{};
    ::GetWindowRect(hwnd, &f);
    ::GetWindowRect(browser, &b);
    EXPECT_EQ(b.left - f.left, 651);
    EXPECT_EQ(b.top - f.top, 210);
    EXPECT_TRUE(::IsWindowVisible(browser));
    ::SendMessageW(hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(f.left + 100, f.top + 10));
    uitest::Pump(50);
    EXPECT_FALSE(::IsZoomed(hwnd));
    RECT after{};
    ::GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, f.left);
    EXPECT_EQ(after.right, f.right);
    ::DestroyWindow(hwnd);  // the frame and the browser window delete themselves
    uitest::Pump(50);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u);
}

// A pay request after the login opens one pay window per call over the game's window, with the
// page as given; before the login, without a usable address or with no web address, none.
TEST_F(BriscoLogin, PayWindows) {
    Case c;
    Brisco ch(c.Seams());
    ch.OpenPayPage(R"({"url":"https://pay.test/order?id=1"})");
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u) << "not logged in";
    CORVEXDLL::tagPFUserInfo user;
    user.user_id = "AB12";
    ch.OnWebLoginResult(0, "close", user);
    ASSERT_TRUE(ch.IsReady());
    ch.OpenPayPage(R"({"url":""})");
    ch.OpenPayPage("not json");
    ch.OpenPayPage(R"({"url":"file:///c:/windows/win.ini"})");
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u);
    ch.OpenPayPage(R"({"url":"https://pay.test/order?id=1%202"})");
    ch.OpenPayPage(R"({"url":"https://pay.test/order?id=2"})");
    uitest::Pump(50);
    ASSERT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 2u);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::Last()->Navigations(),
              std::vector<std::wstring>{L"https://pay.test/order?id=2"});
    // The pay page stays on the web, and gets no window of the control's own.
    bool cancel = false;
    DuiLib::CFakeBrowserBackend::Last()->FireFrameBeforeNavigate2(L"\\\\fileserver\\share", &cancel);
    EXPECT_TRUE(cancel);
    cancel = false;
    DuiLib::CFakeBrowserBackend::Last()->FireNewWindow3(L"file:///C:/", L"https://pay.test/order?id=2", &cancel);
    EXPECT_TRUE(cancel);
    std::vector<HWND> windows;
    ::EnumThreadWindows(::GetCurrentThreadId(), CollectPayWindows, reinterpret_cast<LPARAM>(&windows));
    ASSERT_EQ(windows.size(), 2u);
    RECT rc{};
    ::GetWindowRect(windows[0], &rc);
    EXPECT_EQ(rc.right - rc.left, 700);
    EXPECT_EQ(rc.bottom - rc.top, 500);
    for (HWND w : windows) ::DestroyWindow(w);
    uitest::Pump(50);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u);
}

// The frame's buttons: the close button hands the callback (1, "close", an empty record) and
// closes the frame; the minimise button minimises it without a result.
TEST_F(BriscoLogin, FrameButtons) {
    auto* frame = new XKLoginWnd();
    ASSERT_NE(frame->Create(nullptr, L"Demo Game", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 1600, 700), nullptr);
    const HWND hwnd = frame->GetHWND();
    std::vector<std::string> results;
    frame->Open(kPrefix, [&results](const int& code, const std::string& text, const CORVEXDLL::tagPFUserInfo& info) {
        results.push_back(std::to_string(code) + " " + text + " [" + info.user_id + "]");
        return true;
    });
    uitest::Pump(100);
    uitest::Click(hwnd, frame->FindControl(L"minBtn"));
    uitest::Pump(100);
    EXPECT_TRUE(results.empty());
    ::ShowWindow(hwnd, SW_RESTORE);
    uitest::Pump(50);
    uitest::Click(hwnd, frame->FindControl(L"closeBtn"));
    uitest::Pump(200);
    EXPECT_EQ(results, std::vector<std::string>{"1 close []"});
    EXPECT_FALSE(::IsWindow(hwnd));
}
