// The Pellow hall: the code in the partner's redirect, the code exchange (the loopback server plays
// the partner's service), the whole login through the modal window over the UI kit's fake browser
// with the hall window's records at each way it ends, and the launch keys.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelParams.h"
#include "CustomConfig.h"
#include "ExchangeTestChannel.h"
#include "FakeBrowserBackend.h"
#include "GameHallPellowChannelState.h"
#include "HallMessenger.h"
#include "HallWindowDouble.h"
#include "IELoginWnd.h"
#include "LogCapture.h"
#include "LoginWindowDriver.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "loopback_client.h"

using namespace GAMELAUNCHER;

namespace {

const std::string kKey = PellowRedirectKey();

class Pellow : public logintest::ExchangeTestChannel<GameHallPellowChannelState> {
  public:
    explicit Pellow(ChannelSeams seams = ChannelSeams(), const qvtest::Loopback* lb = nullptr)
        : ExchangeTestChannel(seams, "90", lb, "exchange") {
        m_spConfig->login_page_url = "https://oauth.pellow.example/authorize";
    }

    void SetLoginPage(const std::string& url) { m_spConfig->login_page_url = url; }

  protected:
    std::wstring ReadFileParam() const override { return L"client_v2"; }
};

using Case = logintest::RecordedCase;
using logintest::ParseJson;

}  // namespace

TEST(PellowHall, CodeOfTheRedirect) {
    struct Row {
        std::string address;
        bool found;
        const char* code;
    } rows[] = {
        {kKey + "AB12&state=x", true, "AB12"},
        {kKey + "AB12", true, "AB12"},
        {kKey, true, ""},
        // The key counts only where the address begins: not in the browser's own error page that
        // quotes an address it could not load, nor in any page that carries it further in.
        {"res://ieframe.dll/dnserror.htm#" + kKey + "AB12&s=1", false, ""},
        {"RES://ieframe.dll/navcancl.htm#" + kKey + "AB12", false, ""},
        // Any other page that merely mentions the key is no redirect.
        {"https://evil.example/?next=" + kKey + "EVIL", false, ""},
        {"https://evil.example/" + kKey + "EVIL", false, ""},
        {"https://game.pellow.example/oauth2/5686/?state=1", false, ""},
        {"https://id.pellow.example/login?sid=PlwSess42&token=PlwTok42", false, ""},
        {"https://x", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.address);
        LogCapture log;
        std::string code;
        EXPECT_EQ(YLLoginEventHandler::FindCode(r.address, kKey, code), r.found);
        EXPECT_EQ(code, r.code);
        // Every page is logged once, without its query (the code, a session, a token).
        const size_t query = r.address.find_first_of("?#");
        EXPECT_TRUE(log.Holds(L"[ylgame hall DocumentComplete] from web login(" +
                              Utf8ToWide(r.address.substr(0, query)))) << log.Dump();
        if (query != std::string::npos) {
            EXPECT_FALSE(log.Holds(Utf8ToWide(r.address.substr(query)))) << log.Dump();
            EXPECT_TRUE(log.Holds(L" (query of " + std::to_wstring(r.address.size() - query) + L" bytes)"))
                << log.Dump();
        }
        if (*r.code) {
            EXPECT_FALSE(log.Holds(Utf8ToWide(r.code))) << log.Dump();
        }
    }
}

TEST(PellowHall, LoginPageAddress) {
    EXPECT_EQ(GameHallPellowChannelState::LoginPageAddress("https://oauth.pellow.example/authorize"),
              "https://oauth.pellow.example/authorize?redirectUri=https://game.pellow.example/oauth2/5686/&ylTag=qvgame");
}

TEST(PellowHall, CodeExchangeAnswers) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    const std::string chain = R"({"loginResultJson":{"logininfo":{"account":"a1"}}})";
    struct Row {
        const char* what;
        std::string answer;
        bool ok;
        const char* account;
        std::string ylMsg;
    } rows[] = {
        {"code 1", R"({"code":1,"data":)" + chain + "}", true, "a1", chain + "\n"},
        {"no code", R"({"data":)" + chain + "}", true, "a1", chain + "\n"},
        {"code as a text is not judged", R"({"code":"0","data":)" + chain + "}", true, "a1", chain + "\n"},
        {"code 0", R"({"code":0,"data":)" + chain + "}", false, "", ""},
        {"no loginResultJson", R"({"code":1,"data":{"other":2}})", false, "", "{\"other\":2}\n"},
        {"account not a text", R"({"code":1,"data":{"loginResultJson":{"logininfo":{"account":[]}}}})", false, "",
         "{\"loginResultJson\":{\"logininfo\":{\"account\":[]}}}\n"},
        {"data not an object", R"({"code":1,"data":"a1"})", false, "", ""},
        {"no JSON", "<html>busy</html>", false, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(lb.Route({{"path", "exchange"}, {"body", r.answer}}));
        Case c;
        Pellow ch(c.Seams(), &lb);
        EXPECT_EQ(ch.ExchangeLoginCode("AB12"), r.ok);
        EXPECT_EQ(ch.Params().yl_account, r.account);
        EXPECT_EQ(ch.Params().yl_msg, r.ylMsg);
        // The answer is logged whatever the result, its login data masked.
        EXPECT_TRUE(c.log.Holds(L"[yl game hall] from web login ret data(")) << c.log.Dump();
        EXPECT_FALSE(c.log.Holds(L"logininfo")) << c.log.Dump();
    }
    Case c;
    Pellow ch(c.Seams(), &lb);
    ch.ExchangeLoginCode("a&b=1");
    EXPECT_EQ(lb.RequestsOf("exchange?server_id=1&op_id=90&game_id=9001&code=a%26b%3D1").size(), 1u)
        << lb.Requests().dump();
    Pellow refused(c.Seams());
    refused.Params().main_domain = lb.RefusedUrl("exchange");
    EXPECT_FALSE(refused.ExchangeLoginCode("AB12"));
}

// The redirect carries the code percent-encoded: the service receives it encoded once, as the
// partner issued it, and without the address's fragment.
TEST(PellowHall, RedirectCodeReachesTheServiceEncodedOnce) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    ASSERT_TRUE(lb.Route({{"path", "exchange"}, {"body", "{\"code\":0}"}}));
    for (const auto& c : logintest::kRedirectCodes) {
        SCOPED_TRACE(c.redirect);
        Case log;
        std::string code;
        ASSERT_TRUE(YLLoginEventHandler::FindCode(kKey + c.redirect, kKey, code));
        EXPECT_EQ(code, c.code);
        Pellow ch(log.Seams(), &lb);
        ch.ExchangeLoginCode(code);
        const std::string path = "exchange?server_id=1&op_id=90&game_id=9001&code=" + std::string(c.sent);
        EXPECT_EQ(lb.RequestsOf(path).size(), 1u) << lb.Requests().dump();
    }
}

class PellowLogin : public uitest::LauncherWindowsTest {
  protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        DuiLib::CFakeBrowserBackend::Install();
        PellowHallMessenger::GetInstance().Reset();
        PellowHallMessenger::GetInstance().ResetLoginWindow();
    }
    void TearDown() override {
        PellowHallMessenger::GetInstance().ResetLoginWindow();
        PellowHallMessenger::GetInstance().Reset();
        DuiLib::CFakeBrowserBackend::Uninstall();
        LauncherWindowsTest::TearDown();
    }
};

// The whole login from the hall's start, for each way it ends: the start's result, the exit code,
// the reports, the notice box and the records the hall window received.
TEST_F(PellowLogin, ModalWindowToTheExchangeAndTheHall) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready());
    const std::wstring redirect = Utf8ToWide(kKey + "AB12&state=1");
    const std::string ok = R"({"code":1,"data":{"loginResultJson":{"logininfo":{"account":"a1"}}}})";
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
        bool box;
        size_t hallRecords;  // kind-1 records the hall received
        size_t exchanges;
    } rows[] = {
        {"code and account", logintest::Step::Pages, {L"https://oauth.pellow.example/authorize", redirect}, ok, true, 0,
         true, 999, {"report 80301|from web login|"}, false, 0, 1},
        {"close button", logintest::Step::CloseButton, {}, ok, false, 104, false, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, false, 1, 0},
        {"closed otherwise", logintest::Step::SystemClose, {}, ok, true, 0, false, 999, {}, false, 0, 0},
        {"a page quoting the key", logintest::Step::PagesThenClose,
         {Utf8ToWide("https://evil.example/?next=" + kKey + "EVIL")}, ok, true, 0, false, 999, {}, false, 0, 0},
        {"the redirect in a frame", logintest::Step::PagesThenClose,
         {L"https://oauth.pellow.example/authorize", L"frame:" + redirect}, ok, true, 0, false, 999, {}, false, 0, 0},
        {"exchange refused", logintest::Step::Pages, {redirect}, R"({"code":0})", false, 104, true, 159,
         {"report 80301|from web login|", "report 80302|from web close|"}, true, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(lb.Route({{"path", "exchange"}, {"body", r.answer}}));
        const size_t before = lb.Requests().size();
        PellowHallMessenger::GetInstance().ResetLoginWindow();
        Case c;
        HallWindowDouble hall;
        Pellow ch(c.Seams(), &lb);
        int err = -1;
        bool result = false;
        {
            logintest::LoginWindowDriver driver(L"YLLoginWnd", r.step, r.pages);
            result = ch.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=TOKEN-77 --source=S1", &err);
            EXPECT_FALSE(driver.TimedOut());
            EXPECT_TRUE(driver.Played());
            EXPECT_EQ(driver.Navigations(),
                      std::vector<std::wstring>{Utf8ToWide(GameHallPellowChannelState::LoginPageAddress(
                          "https://oauth.pellow.example/authorize"))});
        }
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(ch.IsReady(), r.ready);
        EXPECT_EQ(c.host.exitCode, r.exitCode);
        EXPECT_EQ(c.Reports(), r.reports);
        EXPECT_EQ(c.host.Boxes().size(), r.box ? 1u : 0u);
        EXPECT_EQ(lb.Requests().size() - before, r.exchanges);
        hall.WaitForRecords(r.hallRecords, 2000);
        const std::vector<HallWindowDouble::Record> records = hall.Records();
        ASSERT_EQ(records.size(), r.hallRecords);
        for (const HallWindowDouble::Record& rec : records) {
            EXPECT_EQ(rec.kind, 1);
            EXPECT_EQ(rec.text, L"1");
        }
        EXPECT_FALSE(c.log.Holds(L"AB12")) << c.log.Dump();
        EXPECT_FALSE(c.log.Holds(L"TOKEN-77")) << c.log.Dump();
        if (r.result && r.ready) {
            // The login code is the hall user; the account and the login data come from the exchange.
            Json::Value launch = ParseJson(ch.BuildGameParams());
            EXPECT_EQ(launch["user_id"].asString(), "AB12");
            EXPECT_EQ(launch["user_key"].asString(), "");
            EXPECT_EQ(launch["yl_account"].asString(), "a1");
            EXPECT_EQ(launch["yl_msg"].asString(), "{\"loginResultJson\":{\"logininfo\":{\"account\":\"a1\"}}}\n");
            EXPECT_EQ(launch["exe_extra_parame"].asString(), "-x");
            // At the game's verification the hall gets the token, at exit the end.
            ch.OnGameVerified();
            ch.OnNotifyExit();
            ASSERT_TRUE(hall.WaitForRecords(2, 2000));
            EXPECT_EQ(hall.Records()[0].kind, 2);
            EXPECT_EQ(hall.Records()[0].text, L"TOKEN-77");
            EXPECT_EQ(hall.Records()[1].kind, 1);
        }
    }
}

// Without a login page that is a web address there is no login to wait for: no window opens and
// the start ends as a failed login does, with its notice and the hall's record.
TEST_F(PellowLogin, WithoutALoginPageTheStartEndsWithTheNotice) {
    for (const char* page : {"", "C:\\pages\\login.html"}) {
        SCOPED_TRACE(page);
        PellowHallMessenger::GetInstance().ResetLoginWindow();
        Case c;
        HallWindowDouble hall;
        Pellow ch(c.Seams());
        ch.SetLoginPage(page);
        int err = -1;
        EXPECT_FALSE(ch.HandleArgsFrom(L"hall.exe --winid=" + hall.WinIdText() + L" --token=T", &err));
        EXPECT_EQ(err, 104);
        EXPECT_FALSE(PellowHallMessenger::GetInstance().HasLoginWindow()) << "no login window";
        EXPECT_EQ(c.host.exitCode, 159);
        EXPECT_EQ(c.Reports(), std::vector<std::string>{"report 80302|from web close|"});
        EXPECT_EQ(c.host.Boxes().size(), 1u);
        EXPECT_TRUE(c.log.Holds(L"[yl game hall] login page refused, not a web address")) << c.log.Dump();
        ASSERT_TRUE(hall.WaitForRecords(1, 2000));
        EXPECT_EQ(hall.Records()[0].kind, 1);
    }
}

// The frame is kept once made: a second login in the same process opens no window.
TEST_F(PellowLogin, LoginRunsOnce) {
    Case c;
    {
        logintest::LoginWindowDriver driver(L"YLLoginWnd", logintest::Step::SystemClose);
        Pellow first(c.Seams());
        int err = -1;
        EXPECT_TRUE(first.HandleArgsFrom(L"hall.exe", &err));
        EXPECT_TRUE(driver.Played());
    }
    EXPECT_TRUE(PellowHallMessenger::GetInstance().HasLoginWindow());
    logintest::LoginWindowDriver driver(L"YLLoginWnd", logintest::Step::SystemClose, {}, 1500);
    Pellow second(c.Seams());
    int err = -1;
    EXPECT_TRUE(second.HandleArgsFrom(L"hall.exe", &err));
    uitest::Pump(200);
    EXPECT_FALSE(driver.Played());
    EXPECT_EQ(logintest::FindFrame(L"YLLoginWnd"), nullptr);
}
