// The mobile game hall's whole road under Wine: the launcher opens its login page in the browser
// library double, the page logs in, the account service answers from the loopback server, the
// game starts with its launch parameters, the caches keep the session, and a second start logs in
// from the caches.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "AccountCaches.h"
#include "LauncherHarness.h"
#include "WebTestSupport.h"
#include "test_env.h"

using namespace harness;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The ruze double's record lines from `from` on, starting at the first that contains `first`.
size_t IndexOf(const std::string& calls, const std::string& line, size_t from = 0) {
    // A start position of npos gives npos again, so a miss early in a chain of searches is carried
    // to the last one.
    size_t at = calls.find(line, from);
    return at == std::string::npos ? std::string::npos : at;
}

// Holds one install folder and one loopback server for a whole test. Both launcher runs share
// them, so the caches written by the first run are there for the second.
struct Road {
    qvtest::Loopback lb;
    std::wstring dir;
    std::wstring exe;
    // Login time in milliseconds, taken from the real clock because the launcher runs as its own
    // process. A login this fresh lets the game start without a session check. The cast comes
    // before the multiplication, so the product does not overflow where time_t has 32 bits.
    std::string loginTs = std::to_string(static_cast<long long>(time(nullptr)) * 1000);

    // Must succeed before the first RunPage. It gives false when the browser library double cannot
    // be copied into the install, since no page could then play its scenario.
    bool Prepare() {
        dir = Widen(qvtest::MakeScratchDir());
        InstallOptions opt;
        nlohmann::json init = {{"op_id", "3281"},
                               {"game_id", "g281"},
                               {"game_name", "Demo"},
                               {"exe_name", "demo_game.exe"},
                               {"acc_system_id", "sys"},
                               {"merro_sdk_url", lb.Url("acct")},
                               {"merro_sdk_appid", "346"},
                               {"merro_sdk_appkey", "APPKEY"},
                               {"merro_sdk_appsecret", "SECRET"},
                               {"update_url", lb.Url("upd")},
                               {"anti_addict_url", lb.Url("fcm/")},
                               {"anti_addict_salt", "SALTSALT"}};
        opt.initJson = init.dump();
        // Without the window the game starts without an update run.
        opt.customJson = "{\"wnd_visible\":0}";
        opt.withGame = true;
        exe = MakeInstall(dir, opt);
        if (!CopyInto(BinDir() + L"doubles\\browserSource\\ruzeBrowserDll.dll", dir + L"browserSource\\ruzeBrowserDll.dll"))
            return false;
        // The player's settings: end after the game instead of showing the login page again.
        WriteText(dir + L"hardConfig.ini", "[GameInfo]\r\nrestart_login=no\r\n");
        lb.Route({{"path", "acct/V4s/login"}, {"body", webtest::LoginAnswer("u1", loginTs)}});
        lb.Route({{"path", "acct/V4s/verify"}, {"body", webtest::LoginAnswer("u1", loginTs)}});
        lb.Route({{"path", "acct/V4s/config"}, {"body", R"({"status":0,"data":[{"key":"gameChargeUrl","value":"https://pay/"}]})"}});
        lb.Route({{"path", "fcm/fcm/v2/get/info"}, {"body", R"({"code":"30100","data":[{"is_fcm":0}]})"}});
        return true;
    }
    // The scenario is a list of steps for the page: js= sends a command with its argument after
    // the bar, and wait= holds the following steps until the given text has come. The file's path
    // travels in the environment, so it is set before the launcher starts, and it is removed
    // afterwards so that it does not reach later processes.
    RunResult RunPage(const std::string& scenario) {
        WriteText(dir + L"page.txt", scenario);
        SetEnvironmentVariableW(L"QV_RUZE_SCENARIO_FILE", (dir + L"page.txt").c_str());
        RunResult r = Run(exe, L"", 90000);
        SetEnvironmentVariableW(L"QV_RUZE_SCENARIO_FILE", nullptr);
        return r;
    }
    std::string Calls() { return ReadText(dir + L"browserSource\\ruze_calls.txt"); }
};

}  // namespace

TEST(MobileHallRoad, LoginPageLogsInStartsTheGameAndRemembersTheSession) {
    Road road;
    ASSERT_TRUE(road.lb.Ready()) << "loopback fixture not running";
    ASSERT_TRUE(road.Prepare());

    // The page of the first start: an account login, then the game.
    RunResult first = road.RunPage(
        "js=onGetAutoLoginStatus|{}\n"
        "js=onLogin|{\"username\":\"alice\",\"password\":\"pw\"}\n"
        "wait=\"status\":0\n"
        "js=onIntoGameStatus|{}\n"
        "wait=into_game\n"
        "js=onIntoGame|{}\n");
    EXPECT_FALSE(first.timedOut);
    EXPECT_EQ(0u, first.exitCode);
    std::string calls = road.Calls();
    std::string page = "OpenPage file:///" + Narrow(road.dir) + "res/html/login.html";
    // Each search begins where the previous one hit, so only this order passes: page, login,
    // answer, status, game, windows closed. Checking the last position is enough, as an earlier
    // miss ends up there.
    size_t opened = IndexOf(calls, page);
    size_t login = IndexOf(calls, "js onLogin", opened);
    size_t answered = IndexOf(calls, "reply " + webtest::LoginAnswer("u1", road.loginTs), login);
    size_t status = IndexOf(calls, "reply {\"status\":\"into_game\"}", answered);
    size_t intoGame = IndexOf(calls, "js onIntoGame {}", status);
    size_t closed = IndexOf(calls, "CloseAllWindows", intoGame);
    EXPECT_NE(closed, std::string::npos) << calls;
    EXPECT_TRUE(Contains(calls, "reply {\"auto_login\":1,\"status\":0}")) << calls;

    // The account service saw a signed login and the client configuration request.
    nlohmann::json logins = road.lb.RequestsOf("acct/V4s/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(webtest::Field(logins[0], "username"), "alice");
    EXPECT_EQ(webtest::Field(logins[0], "channel"), "3281");
    // No session exists yet at the login, so it is signed with the application key; the
    // configuration request after it uses the session's key.
    EXPECT_TRUE(webtest::SignedWith(logins[0], "APPKEY"));
    ASSERT_EQ(road.lb.RequestsOf("acct/V4s/config").size(), 1u);
    EXPECT_TRUE(webtest::SignedWith(road.lb.RequestsOf("acct/V4s/config")[0], "SK-u1"));
    EXPECT_EQ(road.lb.RequestsOf("fcm/fcm/v2/get/info").size(), 1u);

    // The game got the login in its launch parameters.
    std::string text = ReadText(road.dir + L"vordic_params.json");
    // Parsing without exceptions turns broken or empty text into a value that is no object, so the
    // assertion below can print what was read.
    nlohmann::json launch = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(launch.is_object()) << text;
    std::string keys;
    for (auto it = launch.begin(); it != launch.end(); ++it) keys += it.key() + ",";
    // The JSON object keeps its keys sorted, so the joined names compare as one text. The two
    // qrmobile keys are absent for this game id.
    EXPECT_EQ(keys,
              "account_system_id,anti_addict_url,app_id,collect_url,conf_id,device_id,device_name,exe_extra_parame,"
              "exe_name,game_id,game_name,game_root_path,game_type,kyr_pay_url,kyr_server_id,lang,main_domain,"
              "merro_sdk_appid,merro_sdk_appkey,merro_sdk_appsecret,merro_sdk_token,merro_sdk_url,op_app_id,"
              "op_game_id,op_game_name,op_id,op_name,os,package_id,role_url,scheme_id,screen_resolution,sdk_id,"
              "sdk_version,sguid,srv_url,test,user_id,xsdk_app_id,xsdk_key,");
    nlohmann::json expected = {{"op_id", "3281"},         {"game_id", "g281"},           {"exe_name", "demo_game.exe"},
                               {"user_id", "u1"},         {"merro_sdk_token", "T-u1"},   {"merro_sdk_appid", "346"},
                               {"merro_sdk_appkey", "APPKEY"}, {"merro_sdk_appsecret", "SECRET"},
                               {"merro_sdk_url", road.lb.Url("acct")}, {"anti_addict_url", road.lb.Url("fcm/")},
                               {"account_system_id", "sys"}, {"test", 0},               {"game_type", 0}};
    for (auto it = expected.begin(); it != expected.end(); ++it) EXPECT_EQ(launch[it.key()], it.value()) << it.key();
    EXPECT_EQ(text.back(), '\n');

    // The caches hold the session.
    GAMELAUNCHER::AccountCaches caches(road.dir + L"cache\\", true);
    EXPECT_EQ(caches.ReadAccountList(), "u1");
    std::string record = caches.ReadUserInfo("u1");
    EXPECT_TRUE(Contains(record, "\"sessionId\":\"S-u1\"")) << record;
    // This stored number is the one the second run must send with its check; afterwards the record
    // must hold 2.
    EXPECT_TRUE(Contains(record, "\"sequence\":\"1\"")) << record;

    // The second start: the page logs in from the caches.
    RunResult second = road.RunPage(
        "js=onGetAutoLoginStatus|{}\n"
        "wait=auto_login\n"
        "js=onSmallLogin|{}\n"
        "wait=\"status\":0\n"
        "js=onIntoGame|{}\n");
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(0u, second.exitCode);
    nlohmann::json verify = road.lb.RequestsOf("acct/V4s/verify");
    // One check in total over both runs: it comes from onSmallLogin in the second, and neither
    // game start adds its own, since the login is less than 1500 s old.
    ASSERT_EQ(verify.size(), 1u) << road.Calls();
    EXPECT_EQ(webtest::Field(verify[0], "sessionId"), "S-u1");
    EXPECT_EQ(webtest::Field(verify[0], "sequence"), "1");
    EXPECT_TRUE(webtest::SignedWith(verify[0], "SK-u1"));
    std::string games = ReadText(road.dir + L"vordic_log.txt");
    // The log must show a start from each run. With no first entry, npos + 1 wraps to 0 and the
    // second search fails too.
    size_t firstStart = games.find("start exe=");
    EXPECT_NE(games.find("start exe=", firstStart + 1), std::string::npos) << games;
    EXPECT_TRUE(Contains(caches.ReadUserInfo("u1"), "\"sequence\":\"2\""));
}
