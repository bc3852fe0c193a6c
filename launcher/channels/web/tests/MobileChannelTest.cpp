/*
 * Drives the mobile hall channel inside the test process and reads the effects from the records of
 * the host, shell, browser double and loopback server. Commands go in through the double or
 * straight through OnJsCall. Login hands a ready answer to the service, so a test gets a session
 * without the login page. A game start or its refusal may come later on the UI thread, so the
 * tests pump messages until it shows. The last two tests use no fixture.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrowserDllHost.h"
#include "LogCapture.h"
#include "LoginPageHelper.h"
#include "MobileChannelFixture.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"
#include "foundation/tests/message_pump.h"

using namespace GAMELAUNCHER;

TEST_F(ChannelFixture, OpensTheLoginPageAndAnswersItsCommands) {
    int err = -1;
    ASSERT_TRUE(channel->HandleArgs(&err, nullptr));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(Has("ReportHardwareInfo"));
    EXPECT_TRUE(Recorded("OpenPage " + webtest::ExeFolderFileUrl() + "res/html/login.html"));
    ASSERT_TRUE(browser.HasPage());
    EXPECT_TRUE(browser.Call("onGetAutoLoginStatus", ""));
    EXPECT_TRUE(browser.WaitForReply("{\"auto_login\":1,\"status\":0}", 1000));
    EXPECT_TRUE(browser.Call("onScanCodeLogin", ""));
    EXPECT_TRUE(browser.Call("onminimize", ""));
    EXPECT_EQ(browser.Replies().size(), 1u);
    // The page sends its sizes as strings. A width of 100 comes out as 800, while a height of 700
    // is kept.
    EXPECT_TRUE(browser.Call("onOpenNewWeb", R"({"url":"https://a/b","width":"100","height":"700"})"));
    EXPECT_TRUE(Recorded("OpenUrlWindow https://a/b 800x700"));
    EXPECT_TRUE(browser.Call("onClose", ""));
    EXPECT_TRUE(Has("ExitApp 1 1"));

    ExpectStartFailsWithoutBrowserLibrary();
}

TEST_F(ChannelFixture, IntoGameStatusAndIntoGame) {
    auto config = std::make_shared<CustomConfig>();
    channel->SetConfig(config);
    webtest::Replies page;
    // The same page query gets three answers: a hidden window gives into_game, a visible one with
    // ver_code 0 gives download_game, and version 5 against 6 from the update server gives
    // update_game.
    config->wnd_visible = 0;
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"status\":\"into_game\"}\n");
    config->wnd_visible = 1;
    params->ver_code = 0;
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    EXPECT_EQ(page.Wait(2), "{\"status\":\"download_game\"}\n");
    params->ver_code = 5;
    params->update_request_url = lb.Url("upd/client/update");
    lb.Route({{"path", "upd/client/update"}, {"body", R"({"code":0,"data":{"interior_version":"6"}})"}});
    channel->OnJsCall("onIntoGameStatus", "", page.Reply());
    EXPECT_EQ(page.Wait(3), "{\"status\":\"update_game\"}\n");
    EXPECT_EQ(lb.RequestsOf("upd/client/update?game_id=g1&op_id=3281&interior_version=5&v=1700001500").size(), 1u);

    channel->OnAction();
    EXPECT_FALSE(Has("ReportStartAndLaunch"));
    EXPECT_FALSE(Has("ReportHardwareInfo"));
    Login("1700000000000");
    // Routed before the page asks for the game, because entering it fetches the client
    // configuration in the background.
    lb.Route({{"path", "acct/V4s/config"}, {"body", R"({"data":[{"key":"gameChargeUrl","value":"https://pay/"}]})"}});
    EXPECT_TRUE(channel->OnJsCall("onIntoGame", "", nullptr));
    EXPECT_TRUE(channel->EnterGame());
    EXPECT_TRUE(Has("CreateLauncherWindow"));
    // The charge address is filled in by work on the service queue, so the session is read only
    // once the queue is idle.
    channel->Service()->Queue().WaitIdle();
    EXPECT_EQ(channel->Service()->Session().m_strGameChargeUrl, "https://pay/");
    EXPECT_TRUE(webtest::SignedWith(lb.RequestsOf("acct/V4s/config")[0], "SK-u1"));
    channel->OnAction();
    EXPECT_TRUE(Has("ReportStartAndLaunch"));
    EXPECT_FALSE(Has("ReportHardwareInfo")) << "reported when the page opened, not again";
}

// The game starts at once only on the first start of the process within 1500 s of the login;
// otherwise after the session check, on the UI thread, whatever the check answered.
TEST_F(ChannelFixture, StartGameSessionAge) {
    lb.Route({{"path", "acct/V4s/verify"}, {"body", webtest::LoginAnswer("u1", "1700001400000")}});
    // The clock stands at 1700001500 s. A login at 1700000001000 ms is 1499 s old and may start
    // directly; one at 1700000000000 ms is exactly 1500 s old and is checked, so the limit itself
    // is already too old. A ten-character or empty time is checked whatever its age.
    struct Case {
        const char* loginTs;
        bool secondStart;
        bool direct;
    } cases[] = {
        {"1700000001000", false, true},   // 1499 s
        {"1700000001000", true, false},   // a second start checks
        {"1700000000000", false, false},  // 1500 s
        {"1700000001", false, false},     // seconds: ten characters
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loginTs);
        // The first-start mark belongs to the process state, not to the login. Without this reset
        // a row would inherit the starts of the rows before it and be checked for that reason
        // instead of its own.
        processState = WebChannelProcessState();
        Login(c.loginTs);
        if (c.secondStart) {
            channel->StartGame(nullptr, params, nullptr);
            ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > 0; }, 5000));
        }
        // Read before the start, because the check moves the session on; the request must carry
        // exactly one more than this number.
        std::string sequence = channel->Service()->Session().m_strSequence;
        nlohmann::json verify;
        ASSERT_NO_FATAL_FAILURE(StartGameExpecting(c.direct, "acct/V4s/verify", &verify));
        if (c.direct) continue;
        EXPECT_EQ(webtest::Field(verify, "sequence"), std::to_string(std::stoi(sequence) + 1));
        EXPECT_TRUE(webtest::SignedWith(verify, "SK-u1"));
        // The check's answer has refreshed the session before the start.
        EXPECT_EQ(channel->Service()->Session().m_strLoginTs, "1700001400000");
    }
    // A check answered by a gateway's own JSON error body failed: the game starts with the
    // session it had, not with an emptied one.
    processState = WebChannelProcessState();
    // The body is valid JSON but has no session fields, so taking it for a login answer would
    // blank the user id, token and key compared below.
    lb.Route({{"path", "acct/V4s/verify"}, {"body", R"({"code":502,"message":"Bad Gateway"})"}});
    Login("");
    int started = channel->starts;
    channel->StartGame(nullptr, params, nullptr);
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > started; }, 10000));
    EXPECT_EQ(params->user_id, "u1");
    EXPECT_EQ(params->merro_sdk_token, "T-u1");
    EXPECT_EQ(channel->Service()->Session().m_strSessionKey, "SK-u1");
    // A failed check still starts the game.
    processState = WebChannelProcessState();
    // The login that follows still works with this address, since Login passes a ready answer to
    // the service instead of asking the account server.
    params->merro_sdk_url = lb.RefusedUrl("acct");
    Login("");
    int before = channel->starts;
    channel->StartGame(nullptr, params, nullptr);
    EXPECT_TRUE(qvtest::PumpMessagesUntil([&] { return channel->starts > before; }, 10000));
}

// A page that asks for the game without any login (a page script that went past a failed login
// does) gets no game: the session check cannot make a player of nobody, and the game once started
// with an empty user id and token. The start ends with 152 and the restart notice instead.
TEST_F(ChannelFixture, WithoutALoginTheGameIsNotStarted) {
    GAMELAUNCHER::LogCapture log;
    processState = WebChannelProcessState();
    lb.Route({{"path", "acct/V4s/verify"}, {"status", 404}, {"body", "no such account service"}});
    // No user id or token may be left in the parameters, or the start would have a player to go on
    // with.
    params->user_id.clear();
    params->merro_sdk_token.clear();
    // True says only that the request was taken; the refusal comes later through the message loop.
    EXPECT_TRUE(channel->StartGame(nullptr, params, nullptr));
    ASSERT_TRUE(qvtest::PumpMessagesUntil([&] { return host.Called("SetExitCode 152"); }, 10000)) << log.Dump();
    EXPECT_EQ(0, channel->starts);
    EXPECT_EQ(152, host.exitCode);
    EXPECT_TRUE(log.Holds(L"no login after the session check (no user id or token): the game is not started."))
        << log.Dump();
    const auto boxes = host.Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::wstring::npos, boxes[0].content.find(L"invalid user token"));
    // The exit is looked for once the box is answered, and the start count is checked again after
    // it, so the answer must not set off a late game start.
    EXPECT_TRUE(host.AnswerLastBox(L""));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
    EXPECT_EQ(0, channel->starts);
}

TEST_F(ChannelFixture, ExitStepWithALoginStillWaiting) {
    ExpectExitStepEndsWithRequestStillWaiting("onLogin", R"({"username":"a","password":"b"})", "acct/V4s/login",
                                              webtest::LoginAnswer("u2"));
}

TEST_F(ChannelFixture, LaunchParameters) {
    ChannelParams& p = *params;
    p.test = 1;
    p.op_id = "3281";
    p.game_type = 2;
    p.game_id = "2013101";
    p.exe_name = "g.exe";
    p.merro_sdk_appsecret = "SEC";
    p.kyr_server_id = "k";
    Login("1700000000000");
    std::string text = channel->BuildGameParams();
    // The whole text is compared, so order and empty values count: keys are sorted, unset strings
    // stay as empty values, and the text ends with a newline. A new launch parameter has to be
    // added here at its sorted place.
    EXPECT_EQ(text,
              "{\"account_system_id\":\"sys\",\"anti_addict_url\":\"" + p.anti_addict_url +
                  "\",\"app_id\":\"\",\"collect_url\":\"\",\"conf_id\":\"\",\"device_id\":\"dev1\",\"device_name\":\"\","
                  "\"exe_extra_parame\":\"\",\"exe_name\":\"g.exe\",\"game_id\":\"2013101\",\"game_name\":\"\","
                  "\"game_root_path\":\"\",\"game_type\":2,\"kyr_pay_url\":\"\",\"kyr_server_id\":\"k\",\"lang\":\"\","
                  "\"main_domain\":\"\",\"merro_sdk_appid\":\"346\",\"merro_sdk_appkey\":\"APPKEY\","
                  "\"merro_sdk_appsecret\":\"SEC\",\"merro_sdk_qrmobile_opgameid\":\"og\","
                  "\"merro_sdk_qrmobile_opid\":\"op\",\"merro_sdk_token\":\"T-u1\",\"merro_sdk_url\":\"" +
                  p.merro_sdk_url +
                  "\",\"op_app_id\":\"\",\"op_game_id\":\"\",\"op_game_name\":\"\",\"op_id\":\"3281\",\"op_name\":\"\","
                  "\"os\":\"Windows 10\",\"package_id\":\"\",\"role_url\":\"\",\"scheme_id\":\"\","
                  "\"screen_resolution\":\"\",\"sdk_id\":\"\",\"sdk_version\":\"\",\"sguid\":\"\",\"srv_url\":\"\","
                  "\"test\":1,\"user_id\":\"u1\",\"xsdk_app_id\":\"\",\"xsdk_key\":\"\"}\n");
    // The two merro_sdk_qrmobile keys depend on the game id: they are present for 2013101 above
    // and left out altogether for 1.
    p.game_id = "1";
    EXPECT_EQ(channel->BuildGameParams().find("qrmobile"), std::string::npos);
}

TEST_F(ChannelFixture, GameRequests) {
    // The number in a row picks the target: with 1 a web address opens in the library's window,
    // with 0 it goes to the shell still encoded, as a%20b shows. Sizes count only as JSON numbers:
    // "900" and "700" give 1000x600, while 900 and 700 are used as sent. File paths, other
    // schemes, a url that is no string and a body that is no object open nothing in either place.
    ExpectOpenUrl({
        {R"({"url":"https://w/1","width":"900","height":"700"})", 1, "OpenUrlWindow https://w/1 1000x600",
         ""},
        {R"({"url":"https://w/2","width":900,"height":700})", 1, "OpenUrlWindow https://w/2 900x700", ""},
        {R"({"url":"https://w/a%20b"})", 0, "", "openUrl https://w/a%20b"},
        {R"({"url":"file:///c:/windows/notepad.exe"})", 0, "", ""},
        {R"({"url":"file:///c:/windows/notepad.exe"})", 1, "", ""},
        {R"({"url":"c:\\windows\\notepad.exe"})", 1, "", ""},
        {R"({"url":"ms-settings:privacy"})", 1, "", ""},
        {R"({"url":"c%3A%5Cx.exe"})", 0, "", ""},
        {R"({"url":5})", 1, "", ""},
        {R"(["https://w/3"])", 0, "", ""},
    });
    channel->OnNotifyExit();
    EXPECT_TRUE(Recorded("CloseAllWindows"));
}

TEST_F(ChannelFixture, GameClosedKickedOutAndLogout) {
    ExpectRestartUnlessConfigSaysNo();
    host.ClearCalls();
    shell.ClearCalls();
    channel->OnRevKickedOut();
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].skin, L"XML_MSGBOX");
    EXPECT_FALSE(Has("ExitApp 1 1")) << "nothing ends before the answer";
    EXPECT_TRUE(shell.Calls().empty());
    ASSERT_TRUE(host.AnswerLastBox(L""));
    // A kick closes the game and exits with nothing passing through the shell, neither before nor
    // after the answer.
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(host.Called("CloseGame 1"));
    EXPECT_TRUE(Has("ExitApp 1 1"));

    DeleteFileW((dir + L"hardConfig.ini").c_str());
    Login("1");
    // The account must be in the caches first, or the empty list after the logout would prove
    // nothing.
    ASSERT_EQ(channel->Service()->Caches().ReadAccountList(), "u1");
    webtest::Replies page;
    channel->OnJsCall("onLogout", "", page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"desc\":\"\xe6\x88\x90\xe5\x8a\x9f\",\"status\":0}\n");
    EXPECT_EQ(channel->Service()->Caches().ReadAccountList(), "");
    EXPECT_EQ(GetFileAttributesW((dir + L"cache\\u1").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(channel->Service()->Session().m_strUuid, "u1") << "the session stays";
}

// The exit step waits for a page reply that runs inside the browser library; one still running at
// the step's deadline must not have the library freed under it at the exit.
TEST_F(ChannelFixture, AnExitStepThatMissesItsDeadlineLeavesTheBrowserLibraryLoaded) {
    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are guarded by the mutex and announced through the condition: inside tells the
    // test that the reply has begun, release lets it end.
    bool inside = false, release = false;
    // The library's reply, held up inside the library until released.
    JsReply libraryReply = [&](const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return true;
    };
    std::thread page([&] { channel->OnJsCall("onGetAutoLoginStatus", "{}", libraryReply); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Uninit may run only once the reply is inside; any earlier, the exit step could find
        // nothing to wait for and end in time.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside; }));
    }
    const auto began = std::chrono::steady_clock::now();
    channel->Uninit();
    // The 5 seconds are slack on top of kStopLimit. The reply is still held here, so Uninit can
    // have returned only by giving up its wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, WebAccountChannelState::kStopLimit + std::chrono::seconds(5))
        << "the step keeps its deadline";
    EXPECT_TRUE(browserHost.KeptLoadedAtExit());
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The thread must end before the mutex, condition and flags that the reply uses by reference
    // go out of scope.
    page.join();
}

TEST_F(ChannelFixture, AnExitStepInTimeLetsTheBrowserLibraryGo) {
    webtest::Replies page;
    ASSERT_TRUE(channel->OnJsCall("onGetAutoLoginStatus", "{}", page.Reply()));
    // Waiting here puts the reply before the exit step, the opposite of the test above, so nothing
    // is left running in the library.
    EXPECT_FALSE(page.Wait(1).empty());
    channel->Uninit();
    EXPECT_FALSE(browserHost.KeptLoadedAtExit());
}

TEST(InstallFolder, PackageFolderOfTheLauncher) {
    // The result is the name of the folder two levels up from the program: X:\A\B\launcher.exe
    // gives A. With a single folder or a bare file name there is no such folder, and the result is
    // empty.
    EXPECT_EQ(GameHallMobileGameChannelState::PackageFolderOf(L"X:\\A\\B\\launcher.exe"), L"A");
    EXPECT_EQ(GameHallMobileGameChannelState::PackageFolderOf(L"X:\\qvgame_g_1\\bin\\l.exe"), L"qvgame_g_1");
    EXPECT_EQ(GameHallMobileGameChannelState::PackageFolderOf(L"X:\\B\\launcher.exe"), L"");
    EXPECT_EQ(GameHallMobileGameChannelState::PackageFolderOf(L"launcher.exe"), L"");
}

TEST(LoginPageHelperTest, OperationsThroughTheBrowserLibrary) {
    RecordingChannelHost host;
    BrowserDllHost noLibrary(nullptr);
    LoginPageHelper helper(noLibrary);
    std::wstring url = helper.BuildLoginPageUrl(host);
    EXPECT_EQ(url.substr(0, url.find(L"res/")), Utf8ToWide(webtest::ExeFolderFileUrl()));
    EXPECT_EQ(url.substr(url.find(L"res/")), L"res/html/login.html?lang=");
    // Without the library: nothing opens, the callback is never called.
    bool called = false;
    EXPECT_EQ(helper.OpenLoginPage(host, [&](const std::string&, const std::string&, JsReply) { return called = true; }), nullptr);
    EXPECT_FALSE(helper.OpenUrlWindow(L"https://x", 1, 2));
    EXPECT_FALSE(helper.OpenPayWindow(L"https://x", 1, 2));
    helper.ReloadLoginPage(host);
    helper.CloseAllWindows();

    doubles::RuzeBrowserDouble browser;
    browser.SetCheckPageFiles(false);
    BrowserDllHost library(&browser);
    LoginPageHelper withLibrary(library);
    EXPECT_NE(withLibrary.OpenLoginPage(host,
                                        [&](const std::string& cmd, const std::string&, JsReply reply) {
                                            called = true;
                                            if (reply) reply("answer to " + cmd);
                                            return true;
                                        }),
              nullptr);
    EXPECT_TRUE(browser.Call("onLogin", "{}"));
    EXPECT_TRUE(called);
    EXPECT_EQ(browser.Replies(), std::vector<std::string>{"answer to onLogin"});
    EXPECT_TRUE(withLibrary.OpenUrlWindow(L"https://u", 640, 480));
    EXPECT_TRUE(withLibrary.OpenPayWindow(L"https://p", 1024, 768));
    withLibrary.ReloadLoginPage(host);
    withLibrary.CloseAllWindows();
    std::string page = WideToUtf8(url);
    // The order shows how a call nests: the reply is recorded before js-result because the
    // callback answers before it returns, and js-result is what the callback returned. Reloading
    // loads the same address that the page was opened with.
    EXPECT_EQ(browser.Records(), (std::vector<std::string>{"OpenPage " + page, "js onLogin {}", "reply answer to onLogin",
                                                           "js-result true", "OpenUrlWindow https://u 640x480",
                                                           "OpenPayWindow https://p 1024x768", "LoadUrl 1 " + page,
                                                           "CloseAllWindows"}));
}
