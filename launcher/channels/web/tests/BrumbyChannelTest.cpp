// The Brumby channel state: its login page and bridge, the session's age at the game start, the
// launch parameters, the payment page and the game's other requests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "BrumbyChannelState.h"
#include "BrumbySettings.h"
#include "CustomConfig.h"
#include "LogCapture.h"
#include "WebChannelFixture.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"
#include "foundation/tests/message_pump.h"

using namespace GAMELAUNCHER;

namespace {

using webtest::kNow;
using TestChannel = webtest::StartRecordingChannel<BRUMBYChannelState>;

struct BrumbyChannelFixture : webtest::WebChannelFixture<BRUMBYChannelState> {
    // A login from the page with the given "timestamp" answer.
    void Login(const std::string& timestamp, const std::string& userId = "u1") {
        // The token is made from the user id, so user u1 gets "T-u1", the value the payment test
        // looks for in its address. A later route for the same path replaces this answer, which
        // the session age test relies on.
        lb.Route({{"path", "acct/w_login.web"},
                  {"body", R"({"code":1000,"userId":")" + userId + R"(","accessToken":"T-)" + userId +
                               R"(","timestamp":")" + timestamp + R"("})"}});
        webtest::Replies page;
        channel->OnJsCall("onLogin", R"({"username":"Alice","password":"Pw"})", page.Reply());
        // Code 1000 from the service reaches the page as status 0. Waiting for it means that the
        // login has been answered before the test goes on.
        ASSERT_NE(page.Wait(1).find("\"status\":0"), std::string::npos);
    }

  protected:
    void PrepareRun() override {
        // The locale shows up in two forms: "zh-tw" in the login page's address and in the login
        // body, "zh_TW" in the payment address.
        host.webLocale = "zh-tw";
        params->op_id = "3503";
    }
    // The cache lies in this test's own folder; StartGameSessionAge reads USER_INFO_DATA from the
    // same place.
    void Attach(TestChannel& c) override { c.AttachParams(params, dir + L"cache\\"); }
};

}  // namespace

TEST_F(BrumbyChannelFixture, OpensTheLoginPageAndDispatchesItsCommands) {
    // Starts at -1 so that the 0 checked below must have been written by HandleArgs.
    int err = -1;
    ASSERT_TRUE(channel->HandleArgs(&err, nullptr));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(host.Called("ReportHardwareInfo"));
    std::vector<std::string> records = browser.Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], "OpenPage " + webtest::ExeFolderFileUrl() + "res/html/login.html?lang=zh-tw");

    // Command names are matched with their case: "onlogin" is unknown although "onLogin" works.
    // The flag is true for names that cannot be found and false for known commands, with an id,
    // that this channel does not serve.
    ExpectUnservedCommands({
        {"onlogin", true, L"[brumby hall] cannot find js commond: onlogin"},
        {"onCaptchaValidate", true, L"[brumby hall] cannot find js commond: onCaptchaValidate"},
        {"onPhoneLogin", false, L"[brumby hall] error js commond: onPhoneLogin, id:1"},
        {"onScanCodeLogin", false, L"[brumby hall] error js commond: onScanCodeLogin, id:4"},
        {"onVerifyToken", false, L"[brumby hall] error js commond: onVerifyToken, id:5"},
        {"onRealNameVerification", false, L"[brumby hall] error js commond: onRealNameVerification, id:8"},
        {"onQRCodeRequest", false, L"[brumby hall] error js commond: onQRCodeRequest, id:9"},
        {"onMinimize", false, L"[brumby hall] error js commond: onMinimize, id:16"},
    });
    ExpectRealNameAnswer();
    // The sizes 100 and 5000, sent as texts, do not reach the window, which opens at 800x600.
    EXPECT_TRUE(browser.Call("onOpenNewWeb", R"({"url":"https://a/b","width":"100","height":"5000"})"));
    EXPECT_TRUE(Recorded("OpenUrlWindow https://a/b 800x600"));
    EXPECT_TRUE(browser.Call("onClose", ""));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    ExpectStartFailsWithoutBrowserLibrary();
}

TEST_F(BrumbyChannelFixture, IntoGameStatusIntoGameAndAction) {
    auto config = std::make_shared<CustomConfig>();
    channel->SetConfig(config);
    webtest::Replies page;
    // With wnd_visible at 0 no update is wanted, and the page is told to go into the game.
    config->wnd_visible = 0;
    EXPECT_FALSE(channel->NeedGameUpdate());
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"status\":\"into_game\"}\n");
    config->wnd_visible = 1;
    params->ver_code = 5;
    params->update_request_url = lb.Url("upd/client/update");
    // The version offered equals ver_code (5 and 5), yet the listed increment file is enough for
    // the answer "update_game".
    lb.Route({{"path", "upd/client/update"}, {"body", R"({"code":0,"data":{"interior_version":5,"increment_files":[1]}})"}});
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    // Wait counts replies from the start of this page object, so 2 means the second answer, not
    // two more.
    EXPECT_EQ(page.Wait(2), "{\"status\":\"update_game\"}\n");

    LogCapture log;
    // This first call comes before the game is entered: it only logs that it will try later and
    // reports no start. The same call after onIntoGame and EnterGame succeeds and makes the
    // report.
    channel->OnAction();
    EXPECT_TRUE(log.Holds(L"[brumby hall] on action failed then try later. "));
    EXPECT_FALSE(host.Called("ReportStartAndLaunch"));
    // This command gets no reply function, so it has to be handled without answering the page.
    EXPECT_TRUE(channel->OnJsCall("onIntoGame", "", nullptr));
    EXPECT_TRUE(channel->EnterGame());
    EXPECT_TRUE(host.Called("CreateLauncherWindow"));
    channel->OnAction();
    EXPECT_TRUE(log.Holds(L"[brumby hall] on action succ. "));
    EXPECT_TRUE(host.Called("ReportStartAndLaunch"));
    EXPECT_FALSE(host.Called("ReportHardwareInfo")) << "reported when the page opened, not again";
}

// The game starts at once while the login is younger than 120 s; otherwise the remembered account
// logs in again first (an automatic login: no cache is written) and the game starts on the UI
// thread after its answer, whatever it was.
TEST_F(BrumbyChannelFixture, StartGameSessionAge) {
    // Leaves Alice and Pw as the remembered account, which the repeated logins below have to use.
    Login("1700001000");
    // "direct" means a start without a login request. "timeoutLine" tells the two reasons for a
    // new login apart: a timestamp of ten or more characters that is too old, or not a number,
    // logs the time-out, while a shorter one logs in again without that line. An age of 119 s
    // still starts directly; 120 s does not.
    struct Case {
        std::string timestamp;
        bool direct;
        bool timeoutLine;
    } cases[] = {
        {std::to_string(kNow - 119), true, false},
        {std::to_string(kNow - 120), false, true},
        {std::to_string(kNow - 119) + "999", true, false},  // milliseconds: the first ten digits
        {std::to_string(kNow + 3600), true, false},         // in the future
        {"abcdefghij", false, true},
        {"170000150", false, false},  // nine characters
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timestamp);
        params->timestamp = c.timestamp;
        // Taken before the start and compared afterwards, which shows that the automatic login
        // left the cache file alone.
        std::string cacheBefore = webtest::FileBytes(dir + L"cache\\USER_INFO_DATA");
        // Set again for each case, so that all ages are counted from the same moment.
        clock.SetUnixSeconds(kNow);
        LogCapture log;
        // The service's answer for the login made again carries a time of "now".
        lb.Route({{"path", "acct/w_login.web"},
                  {"body", R"({"code":1000,"userId":"u2","accessToken":"T2","timestamp":")" + std::to_string(kNow) +
                               R"("})"}});
        nlohmann::json login;
        // A failed ASSERT inside the helper leaves only the helper; this wrapper makes it end the
        // test as well.
        ASSERT_NO_FATAL_FAILURE(StartGameExpecting(c.direct, "acct/w_login.web", &login));
        EXPECT_EQ(log.Holds(L"[brumby hall] login token timeout: "), c.timeoutLine) << log.Dump();
        // A direct start sends no login, so there is no request body or new session to check.
        if (c.direct) continue;
        // The first login was for u1, so u2 here can only come from the answer to the repeated
        // one.
        EXPECT_EQ(channel->startUserId, "u2") << "the new session is stored before the start";
        // The name and password come from the remembered account, and the time is the test clock's
        // now, not the old session's timestamp.
        EXPECT_EQ(login["body"], BrumbyAccountService::LoginBody("Alice", "Pw", "346", "APPKEY",
                                                                 std::to_string(kNow), "zh-tw"));
        EXPECT_EQ(webtest::FileBytes(dir + L"cache\\USER_INFO_DATA"), cacheBefore) << "no cache write";
    }
    // A refused login starts the game all the same, with the session as it was.
    params->user_id = "kept";
    // An empty timestamp forces the login, as in the last case above.
    params->timestamp = "";
    lb.Route({{"path", "acct/w_login.web"}, {"body", R"({"code":5})"}});
    // Earlier cases have already started the game, so the wait below looks for a rise in the count
    // and not for a fixed number.
    int before = channel->starts;
    channel->StartGame(nullptr, params, nullptr);
    // The start is delivered through this thread's message queue, so the test has to pump
    // messages; merely sleeping would never let it happen.
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > before; }, 10000));
    EXPECT_EQ(channel->startUserId, "kept");
}

// The request left waiting is a page login whose answer would be a valid one for user b2.
TEST_F(BrumbyChannelFixture, ExitStepWithALoginStillWaiting) {
    ExpectExitStepEndsWithRequestStillWaiting("onLogin", R"({"username":"Alice","password":"Pw"})",
                                              "acct/w_login.web",
                                              R"({"code":1000,"userId":"b2","accessToken":"T-b2","timestamp":"1"})");
}

TEST_F(BrumbyChannelFixture, LaunchParameters) {
    // The fields are set through a reference to the object the channel was given, so
    // BuildGameParams sees them without a further call.
    ChannelParams& p = *params;
    p.test = 1;
    p.game_type = 2;
    p.exe_name = "g.exe";
    p.op_game_id_other = "other-1";
    p.merro_sdk_appsecret = "SEC";
    p.kyr_server_id = "k";
    // "%41" is an encoded "A". The user id is decoded only inside the login JSON, where it reads
    // "uAb"; user_id and the token keep "u%41b".
    Login("1700001400", "u%41b");
    // The whole text is compared, so a field added, renamed or left out fails here. Keys come in
    // alphabetical order, unset texts go out as "", game_type and test are numbers, and a newline
    // ends the text. The login data is itself JSON held in a string, hence the doubled escaping.
    // op_game_id_other leaves under the name other_opgameid.
    EXPECT_EQ(channel->BuildGameParams(),
              "{\"account_system_id\":\"sys\",\"anti_addict_url\":\"" + p.anti_addict_url +
                  "\",\"app_id\":\"\",\"collect_url\":\"\",\"conf_id\":\"\",\"device_id\":\"dev1\",\"device_name\":\"\","
                  "\"exe_extra_parame\":\"\",\"exe_name\":\"g.exe\",\"game_id\":\"g1\",\"game_name\":\"\","
                  "\"game_root_path\":\"\",\"game_type\":2,\"kyr_pay_url\":\"\",\"kyr_server_id\":\"k\",\"lang\":\"\","
                  "\"main_domain\":\"\",\"merro_sdk_appid\":\"346\",\"merro_sdk_appkey\":\"APPKEY\","
                  "\"merro_sdk_appsecret\":\"SEC\",\"merro_sdk_loginRSAJsonData\":\"{\\\"accessToken\\\":\\\"T-u%41b\\\","
                  "\\\"timestamp\\\":\\\"1700001400\\\",\\\"userId\\\":\\\"uAb\\\"}\",\"merro_sdk_url\":\"" +
                  p.merro_sdk_url +
                  "\",\"op_app_id\":\"\",\"op_game_id\":\"\",\"op_game_name\":\"\",\"op_id\":\"3503\",\"op_name\":\"\","
                  "\"os\":\"Windows 10\",\"other_opgameid\":\"other-1\",\"package_id\":\"\",\"role_url\":\"\","
                  "\"scheme_id\":\"\",\"screen_resolution\":\"\",\"sdk_id\":\"\",\"sdk_version\":\"\",\"sguid\":\"\","
                  "\"srv_url\":\"\",\"test\":1,\"user_id\":\"u%41b\",\"xsdk_app_id\":\"\",\"xsdk_key\":\"\"}\n");
}

TEST_F(BrumbyChannelFixture, PaymentPage) {
    Login("1700001400");
    // Of the game's values only the role name changes on its way into the address: "Big Bob"
    // becomes "Big%20Bob", while "r&1" and "x=y" go in as they are.
    channel->OpenPayPage(R"({"server_id":"s1","role_id":"r&1","role_name":"Big Bob","product_id":"p9","extra":"x=y",)"
                         R"("role_level":50})");
    std::string url = std::string(QV_BRUMBY_PAY_URL) +
                      "/web/page/payment.app?userId=u1&gameCode=346&serverCode=s1&roleId=r&1&roleName=Big%20Bob"
                      "&accessToken=T-u1&timestamp=1700001400&productId=p9&extra=x=y&gameLanguage=zh_TW&roleLevel=0&from=";
    EXPECT_TRUE(Recorded("OpenPayWindow " + url + " 1024x768"));
    // Game values that are not texts, or no object at all: the page opens with them empty.
    channel->OpenPayPage(R"(["x"])");
    // User id, token and timestamp are still filled, since they come from the login and not from
    // the game's request.
    EXPECT_TRUE(Recorded("OpenPayWindow " + std::string(QV_BRUMBY_PAY_URL) +
                         "/web/page/payment.app?userId=u1&gameCode=346&serverCode=&roleId=&roleName=&accessToken=T-u1"
                         "&timestamp=1700001400&productId=&extra=&gameLanguage=zh_TW&roleLevel=0&from= 1024x768"));
}

TEST_F(BrumbyChannelFixture, GameRequestsAndTheEndOfTheGame) {
    // Each row holds the request, the kind of opening, the expected window and the expected shell
    // call; two empty texts mean that nothing opens. Kind 1 opens a launcher window, kind 0 hands
    // the address to the shell unchanged. Sizes count only as numbers: "900" and "700" as texts
    // give 1000x600. Local files, bare paths, other schemes and a url that is no text open
    // nothing.
    ExpectOpenUrl({
        {R"({"url":"https://w/1","width":"900","height":"700"})", 1, "OpenUrlWindow https://w/1 1000x600",
         ""},
        {R"({"url":"https://w/2","width":900,"height":700})", 1, "OpenUrlWindow https://w/2 900x700", ""},
        {R"({"url":"https://w/a%20b"})", 0, "", "openUrl https://w/a%20b"},
        {R"({"url":"file:///c:/windows/notepad.exe"})", 0, "", ""},
        {R"({"url":"file:///c:/windows/notepad.exe"})", 1, "", ""},
        {R"({"url":"c:\\windows\\notepad.exe"})", 1, "", ""},
        {R"({"url":"ms-settings:privacy"})", 1, "", ""},
        {R"({"url":5})", 1, "", ""},
    });
    // The end of the game also closes the windows opened on its behalf.
    channel->OnNotifyExit();
    EXPECT_TRUE(Recorded("CloseAllWindows"));

    ExpectRestartUnlessConfigSaysNo();

    // The launch time-out keeps the status as it was.
    params->launch_status = 12;
    // 23 differs from the 12 set before, so an overwritten status would show.
    channel->SetStatus(23);
    EXPECT_EQ(params->launch_status, 12);

    host.ClearCalls();
    // The openUrl call recorded above would otherwise break the check below that the shell was not
    // used.
    shell.ClearCalls();
    channel->OnRevKickedOut();
    // Being kicked out first asks the user with a box; the game is closed and the launcher left
    // once it is answered.
    ASSERT_EQ(host.Boxes().size(), 1u);
    // The answer is matched as text, so "cancle" has to keep this spelling.
    ASSERT_TRUE(host.AnswerLastBox(L"cancle"));
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(host.Called("CloseGame 1"));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
}
