// The Orvell channel state: the login page and its commands, the session's age at the game start,
// the launch text, the pay page and the game's requests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "CustomConfig.h"
#include "LogCapture.h"
#include "OrvellChannelState.h"
#include "WebChannelFixture.h"
#include "ads_reporter.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"
#include "foundation/tests/message_pump.h"

using namespace GAMELAUNCHER;

namespace {

using webtest::kNow;
using TestChannel = webtest::StartRecordingChannel<OrvellChannelState>;

// The reporter belongs to the fixture and is passed on by pointer in Settings. One test looks at
// the process-wide reporter instead.
struct OrvellChannelFixture : webtest::WebChannelFixture<OrvellChannelState> {
    // Without campaign data: the logins of these tests report no ads event.
    AdsReporter ads;

    // Every channel of these tests gets its cache below the test's own folder, so accounts
    // remembered by one test do not come from the user's real cache.
    OrvellAccountSettings Settings() {
        OrvellAccountSettings s;
        s.cacheFolder = dir + L"cache\\";
        s.rootDirectory = dir;
        s.requestLimitSeconds = 10;
        s.ads = &ads;
        return s;
    }
    // Logs in without a request by handing a ready answer to the service. For the default u1 this
    // gives session id S-u1 and session key SK-u1, which the signature checks rely on. An ASSERT
    // here leaves the helper only.
    void Login(const std::string& loginTs, const std::string& uuid = "u1") {
        ASSERT_TRUE(channel->Service()->HandleLoginResult(kOrvellLogin, webtest::LoginAnswer(uuid, loginTs)));
    }

  protected:
    // The locale shows up as lang=en in the login page's address, and op_id in the pay link, the
    // ads query and the launch text.
    void PrepareRun() override {
        host.webLocale = "en";
        params->op_id = "3501";
    }
    void Attach(TestChannel& c) override { c.AttachParams(params, Settings()); }
    // Waits up to 20 s for the account requests, so that none is still running when the channel's
    // state is looked at or taken down.
    void Settle(TestChannel& c) override { c.Service()->Tasks().WaitIdle(20000); }
};

}  // namespace

// Goes through the login page's life in order: opening, commands, closing. The commands need the
// page that HandleArgs opens, so that step must come first and succeed.
TEST_F(OrvellChannelFixture, OpensTheLoginPageAfterTheConfigurationAndAnswersItsCommands) {
    int err = -1;
    ASSERT_TRUE(channel->HandleArgs(&err, nullptr));
    EXPECT_EQ(err, 0);
    EXPECT_NE(channel->LoginWindow(), nullptr);
    EXPECT_TRUE(host.Called("ReportHardwareInfo"));
    EXPECT_TRUE(Recorded("OpenPage " + webtest::ExeFolderFileUrl() + "res/html/login.html?lang=en"));
    // The configuration request runs in the background, so the count is read only once the tasks
    // are idle.
    ASSERT_TRUE(channel->Service()->Tasks().WaitIdle(20000));
    EXPECT_EQ(lb.RequestsOf("acct/sdk/v4/config").size(), 1u) << "the configuration is asked when the page opens";

    // A known command that this channel does not serve is logged with its id. Names are compared
    // with their case: "onlogin" is logged as not found, although onLogin exists.
    ExpectUnservedCommands({
        {"onScanCodeLogin", false, L"[orvell hall] error js commond: onScanCodeLogin, id:4"},
        {"onPhoneLogin", false, L"[orvell hall] error js commond: onPhoneLogin, id:1"},
        {"onMinimize", false, L"[orvell hall] error js commond: onMinimize, id:16"},
        {"onlogin", true, L"[orvell hall] cannot find js commond: onlogin"},
        {"onQRCodeRequest", false, L"[orvell hall] error js commond: onQRCodeRequest, id:9"},
    });
    ExpectRealNameAnswer();
    EXPECT_TRUE(browser.Call("onOpenNewWeb", R"({"url":"https://a/b","width":"100","height":"5000"})"));
    // The window opens at 800x600; neither the 100 nor the 5000 that the page asked for is used.
    EXPECT_TRUE(Recorded("OpenUrlWindow https://a/b 800x600"));
    EXPECT_TRUE(browser.Call("onGetAutoLoginStatus", ""));
    // Remembering the login is on as long as no setting turns it off, so auto_login is 1.
    EXPECT_TRUE(browser.WaitForReply("{\"auto_login\":1,\"status\":0}", 1000));
    EXPECT_TRUE(browser.Call("onSet", ""));
    EXPECT_TRUE(browser.Call("onClose", ""));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
    channel->OnNotifyExit();
    EXPECT_TRUE(Recorded("CloseAllWindows"));

    ExpectStartFailsWithoutBrowserLibrary();
}

// The run's ads reporter learns the registry key, op_id, game and device when the page opens.
TEST_F(OrvellChannelFixture, HandsTheAdsReporterItsParameters) {
    std::wstring key = L"qvtest_orvell_ads_" + std::to_wstring(GetCurrentProcessId());
    // The folder name in the parameters decides which key below Software\Microsoft the reporter
    // reads.
    params->merro_sdk_flodername = key;
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + key + L"\\adsdata").c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // Sizes are given in bytes with the terminating zero: L"A1" takes 3 * 2 = 6, L"1" takes 4, and
    // the empty strings further down take 2.
    RegSetValueExW(h, L"ad_id", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"A1"), 6);
    RegSetValueExW(h, L"source_type", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 4);
    RegCloseKey(h);
    int err = 0;
    ASSERT_TRUE(channel->HandleArgs(&err, nullptr));
    // This is the one reporter of the whole process, not the fixture's own. What it learns here
    // outlasts the test, hence the clean-up at the end.
    AdsReporter& run = AdsReporter::GetInstance();
    EXPECT_TRUE(run.HasAdSource());
    // q carries the ad_id and uuid carries the device id; the account is the argument itself.
    EXPECT_EQ(run.BuildQuery("acc"), "&q=A1&account=acc&uuid=dev1&opid=3501&ext=&device_id=dev1&game_id=g1");
    // The process's reporter forgets the campaign again.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + key + L"\\adsdata").c_str(), 0,
                            KEY_ALL_ACCESS, &h),
              ERROR_SUCCESS);
    RegSetValueExW(h, L"ad_id", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
    RegSetValueExW(h, L"source_type", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), 2);
    RegCloseKey(h);
    // The reporter notices the emptied values without a new SetParams, so it looks at the registry
    // again when asked.
    EXPECT_FALSE(run.HasAdSource());
    // Clears the parameters before the key is deleted, so that the shared reporter does not keep
    // pointing at it in later tests.
    run.SetParams(L"", "", "", "");
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + key).c_str());
}

// Shows how the page's question about an update is answered, and that the game entry is a step of
// its own that OnAction waits for.
TEST_F(OrvellChannelFixture, IntoGameStatusAndIntoGame) {
    auto config = std::make_shared<CustomConfig>();
    channel->SetConfig(config);
    webtest::Replies page;
    // With wnd_visible at 0 there is no update to wait for, so the page is told to enter the game.
    config->wnd_visible = 0;
    EXPECT_FALSE(channel->NeedGameUpdate());
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"status\":\"into_game\"}\n");
    config->wnd_visible = 1;
    // The version equals the server's interior_version 5, so it is the non-empty increment_files
    // list that makes this an update.
    params->ver_code = 5;
    params->update_request_url = lb.Url("upd/client/update");
    lb.Route({{"path", "upd/client/update"}, {"body", R"({"code":0,"data":{"interior_version":5,"increment_files":["a"]}})"}});
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    EXPECT_EQ(page.Wait(2), "{\"status\":\"update_game\"}\n");

    // Called before onIntoGame, OnAction must not launch. The same call after it does, which ties
    // the launch to the page's command.
    channel->OnAction();
    EXPECT_FALSE(host.Called("ReportStartAndLaunch"));
    EXPECT_TRUE(channel->OnJsCall("onIntoGame", "", nullptr));
    EXPECT_TRUE(channel->EnterGame());
    EXPECT_TRUE(host.Called("CreateLauncherWindow"));
    channel->OnAction();
    EXPECT_TRUE(host.Called("ReportStartAndLaunch"));
    EXPECT_FALSE(host.Called("ReportHardwareInfo")) << "reported when the page opened, not again";
}

// The game starts at once only on the first start of the process within 120 s of the login;
// otherwise after the session check, on the UI thread, whatever the check answered.
TEST_F(OrvellChannelFixture, StartGameSessionAge) {
    // The check answers with a login time one second before the test clock, so a refreshed session
    // can be told from every loginTs in the table.
    lb.Route({{"path", "acct/sdk/v6/verify"}, {"body", webtest::LoginAnswer("u1", "1700001499")}});
    // direct means that the game starts without a session check; timeoutLogged means that the log
    // names the login as too old.
    struct Case {
        const char* loginTs;
        bool secondStart;
        bool direct;
        bool timeoutLogged;
    } cases[] = {
        {"1700001381", false, true, false},     // 119 s
        {"1700001381999", false, true, false},  // milliseconds: the first ten digits
        {"1700001381", true, false, false},     // a second start checks
        {"1700001380", false, false, true},     // 120 s
        {"1700001380000", false, false, true},
        {"170000150", false, false, false},  // nine characters
        {"", false, false, false},
    };
    // The clock stands at 1700001500: 1700001381 is 119 s old and starts at once, while 1700001380
    // is exactly 120 s old and is checked. A text shorter than ten characters is also checked, but
    // without the time-out line in the log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loginTs);
        // A new process state makes the next start count as the first one again; otherwise only
        // the first case could start directly.
        processState = WebChannelProcessState();
        Login(c.loginTs);
        // Uses up the first start and logs in again with the same 119 s, so the check that follows
        // can only come from the start being the second one.
        if (c.secondStart) {
            channel->StartGame(nullptr, params, nullptr);
            ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > 0; }, 5000));
            Login(c.loginTs);
        }
        LogCapture log;
        // Read before the start, because the check's answer changes the session's sequence.
        std::string sequence = channel->Service()->Session().m_strSequence;
        nlohmann::json verify;
        // The helper's own ASSERTs would only leave the helper, so the macro is needed to stop
        // this test as well.
        ASSERT_NO_FATAL_FAILURE(StartGameExpecting(c.direct, "acct/sdk/v6/verify", &verify));
        EXPECT_EQ(log.Holds(L"[orvell hall] login token timeout: " + Utf8ToWide(c.loginTs)), c.timeoutLogged);
        if (c.direct) continue;
        // The session check sends the current sequence plus one, unlike quick login, which sends
        // the cached value as it is.
        EXPECT_EQ(webtest::Field(verify, "sequence"), std::to_string(std::stoi(sequence) + 1));
        EXPECT_EQ(webtest::Field(verify, "sessionId"), "S-u1");
        EXPECT_TRUE(webtest::SignedWith(verify, "SK-u1"));
        // The check's answer has refreshed the session before the start.
        EXPECT_EQ(channel->Service()->Session().m_strLoginTs, "1700001499");
    }
    // A failed check still starts the game.
    processState = WebChannelProcessState();
    params->merro_sdk_url = lb.RefusedUrl("acct");
    Login("");
    // The counter already holds the starts of the cases above, so only an increase proves this
    // one.
    int before = channel->starts;
    channel->StartGame(nullptr, params, nullptr);
    // The start comes through the UI thread's message queue, so the test has to pump messages
    // while it waits.
    EXPECT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > before; }, 10000));
}

// Compares the whole launch text, because the game reads it as one JSON document: a missing, added
// or renamed key would show here.
TEST_F(OrvellChannelFixture, LaunchParameters) {
    ChannelParams& p = *params;
    p.test = 1;
    p.game_type = 2;
    p.exe_name = "g.exe";
    p.merro_sdk_appsecret = "SEC";
    p.kyr_server_id = "k";
    ASSERT_TRUE(channel->Service()->HandleLoginResult(
        kOrvellLogin,
        R"({"status":0,"data":{"uuid":"u%201","sessionId":"s","token":"T1","childrenAccount":"c%26d","loginTs":"1700001490"}})"));
    // The login data is JSON text inside a JSON string, hence the doubled escaping. Inside it the
    // percent codes are decoded, "u%201" to "u 1" and "c%26d" to "c&d", while user_id keeps
    // "u%201". game_type and test are numbers, and the text ends with a newline.
    EXPECT_EQ(channel->BuildGameParams(),
              "{\"account_system_id\":\"sys\",\"anti_addict_url\":\"" + p.anti_addict_url +
                  "\",\"app_id\":\"\",\"collect_url\":\"\",\"conf_id\":\"\",\"device_id\":\"dev1\",\"device_name\":\"\","
                  "\"exe_extra_parame\":\"\",\"exe_name\":\"g.exe\",\"game_id\":\"g1\",\"game_name\":\"\","
                  "\"game_root_path\":\"\",\"game_type\":2,\"kyr_pay_url\":\"\",\"kyr_server_id\":\"k\",\"lang\":\"\","
                  "\"main_domain\":\"\",\"merro_sdk_appid\":\"346\",\"merro_sdk_appkey\":\"APPKEY\","
                  "\"merro_sdk_appsecret\":\"SEC\",\"merro_sdk_loginRSAJsonData\":"
                  "\"{\\\"account\\\":\\\"u 1\\\",\\\"childrenAccount\\\":\\\"c&d\\\",\\\"loginTs\\\":\\\"1700001490\\\","
                  "\\\"token\\\":\\\"T1\\\"}\",\"merro_sdk_url\":\"" +
                  p.merro_sdk_url +
                  "\",\"op_app_id\":\"\",\"op_game_id\":\"\",\"op_game_name\":\"\",\"op_id\":\"3501\",\"op_name\":\"\","
                  "\"os\":\"Windows 10\",\"package_id\":\"\",\"role_url\":\"\",\"scheme_id\":\"\","
                  "\"screen_resolution\":\"\",\"sdk_id\":\"\",\"sdk_version\":\"\",\"sguid\":\"\",\"srv_url\":\"\","
                  "\"test\":1,\"user_id\":\"u%201\",\"xsdk_app_id\":\"\",\"xsdk_key\":\"\"}\n");
}

// The pay link is signed by a ticket over app_id, sequence and sessionId. The same game request
// therefore gives a different link each time.
TEST_F(OrvellChannelFixture, PayPageWithTicketAndSequence) {
    Login("1700001490");
    params->pay_url = "https://pay.example/top";
    const std::string game =
        R"({"product_id":"p1","server_id":"9","server_name":"S 1","role_id":"r","role_name":"A & B","extra":"x=1"})";
    channel->OpenPayPage(game);
    // The same request again: only the sequence, now 2, and with it the ticket may differ.
    channel->OpenPayPage(game);
    // Tickets: MD5 of "app_id=346&sequence=N&sessionId=S-u1" + "SK-u1", made outside the code.
    const std::string tail = "&game_id=g1&product_id=p1&op_id=3501&server_id=9&server_name=S 1&role_id=r"
                             "&role_name=A & B&extra=x=1&is_sdk=1 1024x768";
    EXPECT_TRUE(Recorded("OpenPayWindow https://pay.example/top?app_id=346&sequence=1&sessionId=S-u1"
                         "&ticket=0466c408dbdbdc16dbf7126aca1e345e" + tail));
    EXPECT_TRUE(Recorded("OpenPayWindow https://pay.example/top?app_id=346&sequence=2&sessionId=S-u1"
                         "&ticket=5ec29efea9bc6309d2da3cf63d470243" + tail));
    EXPECT_EQ(channel->PaySequence(), 2);

    // No session and no pay_url: the default top-up page, the ticket over the empty session.
    TestChannel fresh(Seams(), processState);
    // A second channel that never logged in, so its session is empty. Empty and unreadable game
    // requests must still be taken.
    fresh.AttachParams(params, Settings());
    fresh.OpenPayPage("");
    fresh.OpenPayPage("");
    fresh.OpenPayPage("not json");
    params->pay_url.clear();
    // Builds the link directly with sequence 3. The game text cannot be parsed, so its fields stay
    // in the link with empty values, and the cleared pay_url selects the default page.
    std::string url = OrvellPayUrl(*params, OrvellSession(), 3, "not json");
    EXPECT_EQ(url.substr(url.find('?')),
              "?app_id=346&sequence=3&sessionId=&ticket=fbc7382fe3592f7d24ed6c3ca8cfb8dc&game_id=g1&product_id="
              "&op_id=3501&server_id=&server_name=&role_id=&role_name=&extra=&is_sdk=1");
    // Starts comparing at "://", which leaves the scheme open.
    EXPECT_EQ(url.substr(url.find("://")), "://topup.orvell.example/chooseCharacter" + url.substr(url.find('?')));
}

// Covers what the running game asks of the launcher: opening addresses, status changes, a restart,
// and being kicked out by another login.
TEST_F(OrvellChannelFixture, GameRequests) {
    // The number picks the target: with 1 the address opens in a launcher window, with 0 in the
    // system browser through the shell. Widths given as strings are not used and the window falls
    // back to 1000x600. File paths, other schemes, a percent-encoded drive path and a url that is
    // not a string open nothing.
    ExpectOpenUrl({
        {R"({"url":"https://w/1","width":"900","height":"700"})", 1, "OpenUrlWindow https://w/1 1000x600",
         ""},
        {R"({"url":"https://w/2","width":900,"height":700})", 1, "OpenUrlWindow https://w/2 900x700", ""},
        {R"({"url":"https://w/a%20b"})", 0, "", "openUrl https://w/a%20b"},
        {R"({"url":"file:///c:/windows/notepad.exe"})", 0, "", ""},
        {R"({"url":"file:///c:/windows/notepad.exe"})", 1, "", ""},
        {R"({"url":"c:\\windows\\notepad.exe"})", 1, "", ""},
        {R"({"url":"ms-settings:privacy"})", 1, "", ""},
        {R"({"url":"c%3A%5Cx.exe"})", 2, "", ""},
        {R"({"url":5})", 1, "", ""},
        {R"(["https://w/3"])", 0, "", ""},
    });

    // The launch time-out keeps the status as it was.
    params->launch_status = 3;
    // 23 is the launch time-out; the 3 set before must survive it, while an ordinary status such
    // as 4 is stored.
    channel->SetStatus(23);
    EXPECT_EQ(params->launch_status, 3);
    channel->SetStatus(4);
    EXPECT_EQ(params->launch_status, 4);

    ExpectRestartUnlessConfigSaysNo();

    // Forgets the calls of the steps above, so the checks below see only what the kick-out causes.
    host.ClearCalls();
    shell.ClearCalls();
    channel->OnRevKickedOut();
    // Up to here only the message box exists. The game is closed and the launcher left after the
    // user has answered it, and nothing is started through the shell, so there is no restart.
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_TRUE(shell.Calls().empty());
    ASSERT_TRUE(host.AnswerLastBox(L""));
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(host.Called("CloseGame 1"));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
}

TEST_F(OrvellChannelFixture, ExitStepWithALoginStillWaiting) {
    // The login is left without an answer while the exit step runs, so that step has to end
    // although a request is still open.
    ExpectExitStepEndsWithRequestStillWaiting("onLogin", R"({"username":"a","password":"b"})", "acct/sdk/v7/login",
                                              webtest::LoginAnswer("o2"));
}

// Logout removes what would allow a later quick login, the list entry and the account's folder,
// but leaves the running session in memory.
TEST_F(OrvellChannelFixture, LogoutForgetsTheCachedAccount) {
    // The login must have filled the cache first; otherwise an empty list after the logout would
    // prove nothing.
    Login("1");
    ASSERT_EQ(channel->Service()->Caches().ReadAccountList(), "u1");
    webtest::Replies page;
    channel->OnJsCall("onLogout", "", page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"desc\":\"\xe6\x88\x90\xe5\x8a\x9f\",\"status\":0}\n");
    EXPECT_EQ(channel->Service()->Caches().ReadAccountList(), "");
    EXPECT_EQ(GetFileAttributesW((dir + L"cache\\u1").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(channel->Service()->Session().m_strUuid, "u1") << "the session stays";

    // The page's own request goes through the channel's request thread.
    lb.Route({{"path", "h5/x"}, {"body", "h5 body"}});
    // Uses the same reply collector as the logout, which is why this answer is the second one.
    channel->OnJsCall("onH5RequestData", nlohmann::json({{"url", lb.Url("h5/x")}, {"method", "GET"}}).dump(),
                      page.Reply());
    EXPECT_EQ(page.Wait(2), "h5 body");
}
