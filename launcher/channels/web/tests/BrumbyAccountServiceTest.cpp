// The Brumby account requests against the scripted account service on the loopback server: the
// bodies and signatures, the answers as the page gets them, the session, the warning records, the
// login cache and the page's own requests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "BrumbyAccountService.h"
#include "BrumbyLoginCache.h"
#include "LogCapture.h"
#include "AccountServiceFixture.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;

namespace {

using webtest::kNow;
using webtest::WarningRecords;

// The old user, token and timestamp let a test see whether an answer replaced them. G1 is in
// capitals because the warning records carry it both lower-cased and as given. The limit of 10
// seconds lies below the 20-second stall in PageRequests.
struct BrumbyServiceFixture : webtest::AccountServiceFixture<BrumbyAccountService, BrumbyAccountSettings> {
    void Prepare(BrumbyAccountSettings& settings) override {
        params->op_id = "3503";
        params->sguid = "G1";
        params->game_name = "Demo";
        params->user_id = "old-user";
        params->merro_sdk_token = "old-token";
        params->timestamp = "1700000000";
        settings.requestLimitSeconds = 10;
    }
    // A later route for the same path takes over from the earlier one; the code tables rely on it.
    // A failed assertion leaves only this helper.
    void Route(const std::string& path, const std::string& body) {
        ASSERT_TRUE(lb.Route({{"path", "acct" + path}, {"body", body}}));
    }
    // Runs a page command and waits for its one reply.
    template <typename Fn>
    std::string Ask(Fn command) {
        // Wait(1) blocks until the reply is there, so a test can check the state the command left
        // as soon as Ask returns. Each call has its own collector and cannot pick up another
        // command's reply.
        webtest::Replies page;
        command(page.Reply());
        return page.Wait(1);
    }
    // true marks a login the user made on the page; automatic logins pass false, which changes the
    // warning and keeps the cache from being written.
    std::string Login(const std::string& args) {
        return Ask([&](JsReply r) { service->OnLogin(args, r, true); });
    }
    bool CacheExists() { return GetFileAttributesW(service->Cache().Path().c_str()) != INVALID_FILE_ATTRIBUTES; }
};

}  // namespace

// Values go into the bodies as the page sent them; only the signature lower-cases the user name.
TEST(BrumbyBodies, BodiesInTheServiceOrderWithTheirSignatures) {
    // Login and registration expect the same signature for the same name, password, game and time,
    // so phone, area code and code are not part of it. The timestamp is passed in, which keeps the
    // result fixed.
    EXPECT_EQ(BrumbyAccountService::LoginBody("Alice", "Pw", "346", "APPKEY", "1700001500", "en"),
              "name=Alice&pwd=Pw&gameCode=346&timestamp=1700001500&gameLanguage=en&operatingSystem=Web"
              "&packageName=web&signature=a502041b4bc73c62a45af193dbe394d0");
    EXPECT_EQ(BrumbyAccountService::RegisterBody("Alice", "Pw", "13800138000", "86", "1234", "346", "APPKEY",
                                                 "1700001500", "en"),
              "name=Alice&pwd=Pw&gameCode=346&timestamp=1700001500&phone=13800138000&phoneAreaCode=86&vfCode=1234"
              "&gameLanguage=en&operatingSystem=Web&packageName=web&signature=a502041b4bc73c62a45af193dbe394d0");
    EXPECT_EQ(BrumbyAccountService::MobileCodeBody("13800138000", "86", "346", "APPKEY", "1700001500", "en"),
              "gameCode=346&timestamp=1700001500&gameLanguage=en&phone=13800138000&phoneAreaCode=86&interfaces=1"
              "&operatingSystem=Web&packageName=web&signature=48ae112be181c05b82e4d3bcf70a43d1");
}

TEST_F(BrumbyServiceFixture, LoginPostsTheFormBodyAndGivesThePageTheRewrittenAnswer) {
    Route("/w_login.web",
          R"({"code":1000,"message":"ok","accessToken":"T1","userId":"u%41","timestamp":"1700001400","extra":5})");
    std::string page = Login(R"({"username":"Alice","password":"Pw","other":1})");
    // The page gets the answer with desc copied from message and status 0 added, members in sorted
    // order; the unknown extra passes through. userId stays u%41: nothing decodes it to uA.
    EXPECT_EQ(page,
              "{\"accessToken\":\"T1\",\"code\":1000,\"desc\":\"ok\",\"extra\":5,\"message\":\"ok\",\"status\":0,"
              "\"timestamp\":\"1700001400\",\"userId\":\"u%41\"}");
    nlohmann::json sent = lb.RequestsOf("acct/w_login.web").at(0);
    EXPECT_EQ(sent["method"], "POST");
    // The time sent comes from the clock, 1700001500, and not from the run parameters' 1700000000.
    // The language is the page's zh-tw.
    EXPECT_EQ(sent["body"], BrumbyAccountService::LoginBody("Alice", "Pw", "346", "APPKEY", "1700001500", "zh-tw"));
    bool formType = false;
    for (const auto& h : sent["headers"])
        if (h[0] == "Content-Type") formType = h[1] == "application/x-www-form-urlencoded";
    EXPECT_TRUE(formType);
    EXPECT_EQ(params->user_id, "u%41");
    EXPECT_EQ(params->merro_sdk_token, "T1");
    EXPECT_EQ(params->timestamp, "1700001400");
    EXPECT_EQ(service->LoginText(), "{\n\t\"password\" : \"Pw\",\n\t\"username\" : \"Alice\"\n}\n");
}

// Login 1000 and registration 1001 succeed; anything else is a failure that leaves the session,
// the remembered login and the cache as they were. Codes 1, 1000, 1001 and 1004 push no warning.
TEST_F(BrumbyServiceFixture, AnswerCodeTable) {
    // The rows pair the codes crosswise: 1000 is a success for login only and 1001 for
    // registration only, though neither warns on the wrong side. "1000" as text is no code, so it
    // fails and warns even with a userId beside it.
    struct Case {
        bool registration;
        const char* answer;
        bool success;
        bool warning;
    } cases[] = {
        {false, R"({"code":1000,"userId":"u1","accessToken":"t1","timestamp":"1700001000"})", true, false},
        {true, R"({"code":1001,"userId":"u2","accessToken":"t2","timestamp":"1700001001"})", true, false},
        {true, R"({"code":1000,"message":"exists"})", false, false},
        {false, R"({"code":1001})", false, false},
        {false, R"({"code":1})", false, false},
        {false, R"({"code":1004,"message":"m"})", false, false},
        {false, R"({"code":"1000","userId":"u3"})", false, true},
        {false, R"({"code":5,"message":"bad password"})", false, true},
        {false, R"({"message":"no code"})", false, true},
        {false, "<html>captive portal</html>", false, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Made anew in each round: its destructor takes the observer off, so the count below holds
        // this round's records only.
        WarningRecords warnings;
        // A different name per round, A1, A2 and so on; with the same name a second success would
        // leave LoginText unchanged and look like a failure.
        std::string args = R"({"username":"A)" + std::to_string(++round) + R"(","password":"p"})";
        // A cache left by an earlier success would make a failed round look like one that wrote
        // it.
        service->Cache().DeleteLoginCache();
        params->user_id = "before";
        params->merro_sdk_token = "before";
        params->timestamp = "before";
        std::string loginTextBefore = service->LoginText();
        const char* path = c.registration ? "/w_register.web" : "/w_login.web";
        Route(path, c.answer);
        std::string page = c.registration
                               ? Ask([&](JsReply r) { service->OnRegister(args, r); })
                               : Login(args);
        Json::Value answer;
        if (std::string(c.answer)[0] == '<') {
            EXPECT_EQ(page, c.answer) << "no object: handed on as it came";
        } else {
            ASSERT_TRUE(ParseJsonValue(page, &answer));
            EXPECT_EQ(answer["status"].asInt(), c.success ? 0 : 1);
        }
        EXPECT_EQ(params->user_id != "before", c.success);
        EXPECT_EQ(params->timestamp != "before", c.success);
        EXPECT_EQ(service->LoginText() != loginTextBefore, c.success);
        // The cache can appear on success because this test writes no hardConfig.ini, which counts
        // as automatic login on.
        EXPECT_EQ(CacheExists(), c.success);
        EXPECT_EQ(warnings.Records().size(), c.warning ? 1u : 0u);
    }
}

TEST_F(BrumbyServiceFixture, WarningRecordsOfFailedLogins) {
    WarningRecords warnings;
    Route("/w_login.web", R"({"code":5,"message":"bad"})");
    std::string page = Login(R"({"username":"Al","password":"p"})");
    EXPECT_EQ(page, "{\"code\":5,\"desc\":\"bad\",\"message\":\"bad\",\"status\":1}");
    Route("/w_register.web", R"({"code":7})");
    Ask([&](JsReply r) { service->OnRegister(R"({"username":"Al","password":"p"})", r); });
    // An automatic login that cannot reach the service.
    params->merro_sdk_url = lb.RefusedUrl("acct");
    // The address is swapped on the live run parameters, so the service has to read it at request
    // time and not keep a copy from when it was made.
    EXPECT_EQ(Ask([&](JsReply r) { service->OnLogin(R"({"username":"Al","password":"p"})", r, false); }),
              "{\"data\":[],\"desc\":\"net error!\",\"status\":1}");
    std::vector<MonitorWarnRecord> records = warnings.Records();
    ASSERT_EQ(records.size(), 3u);
    auto texts = [](const MonitorWarnRecord& r) { return std::vector<std::string>(r.texts, r.texts + 16); };
    // The user is still old-user, since a failed login leaves the run parameters alone. G1 appears
    // lower-cased in the third text and as given before the message, and the eleventh holds the
    // answer as the page got it, status included.
    EXPECT_EQ(texts(records[0]),
              (std::vector<std::string>{"old-user", "3503", "g1", "Demo", "", "qv_sdk", "login", "account", "server",
                                        "developer", u8"用户:Al登录失败: " + page, "100001", "5", u8"用户登录失败",
                                        "[G1] bad", ""}));
    EXPECT_EQ(texts(records[1])[7], "register");
    // Without a message the page's answer has no desc, and the record says "no desc." in its
    // place.
    EXPECT_EQ(texts(records[1])[10], u8"用户:Al注册失败: {\"code\":7,\"status\":1}");
    EXPECT_EQ(texts(records[1])[11], "100002");
    EXPECT_EQ(texts(records[1])[14], "[G1] no desc.");
    EXPECT_EQ(texts(records[2])[7], "fast_login");
    EXPECT_EQ(texts(records[2])[10], u8"用户自动登录失败: {\"data\":[],\"desc\":\"net error!\",\"status\":1}");
    EXPECT_EQ(texts(records[2])[11], "100006");
    EXPECT_EQ(texts(records[2])[12], "-1");
    EXPECT_EQ(texts(records[2])[13], u8"用户自动登录失败");
}

// The cache is written by a login from the page or a registration with a user name and password
// while automatic login is on; deleted by any successful login while it is off; never written by an
// automatic login.
TEST_F(BrumbyServiceFixture, LoginCacheRules) {
    Route("/w_login.web", R"({"code":1000,"userId":"u1","accessToken":"t","timestamp":"1700001500"})");
    std::wstring ini = dir + L"hardConfig.ini";

    Login(R"({"username":"Alice"})");
    EXPECT_FALSE(CacheExists()) << "no password: nothing to remember";

    Login(R"({"username":"Alice","password":"Pw"})");  // no hardConfig.ini: on
    ASSERT_TRUE(CacheExists());
    EXPECT_NE(service->Cache().LoadLoginCache("dev1").find("\"username\" : \"Alice\""), std::string::npos);

    // The quick login sends the cached account and leaves the file as it was.
    std::string before = webtest::FileBytes(service->Cache().Path());
    // A later time shows that the quick login signs anew and does not reuse the timestamp of the
    // login that filled the cache.
    clock.SetUnixSeconds(kNow + 100);
    Ask([&](JsReply r) { service->OnSmallLogin(r, false); });
    nlohmann::json sent = lb.RequestsOf("acct/w_login.web").back();
    EXPECT_EQ(sent["body"],
              BrumbyAccountService::LoginBody("Alice", "Pw", "346", "APPKEY", std::to_string(kNow + 100), "zh-tw"));
    EXPECT_EQ(webtest::FileBytes(service->Cache().Path()), before);

    // The comparison is exact: No with a capital leaves automatic login on, so Bob replaces Alice
    // in the cache.
    WritePrivateProfileStringW(L"LoginInfo", L"autoLogin", L"No", ini.c_str());
    Login(R"({"username":"Bob","password":"Pw2"})");
    EXPECT_NE(service->Cache().LoadLoginCache("dev1").find("Bob"), std::string::npos) << "only \"no\" is off";

    // Bob's cache is still there, so the check below shows that this login deleted it and not
    // merely that none was written.
    WritePrivateProfileStringW(L"LoginInfo", L"autoLogin", L"no", ini.c_str());
    Login(R"({"username":"Carol","password":"Pw3"})");
    EXPECT_FALSE(CacheExists());
}

TEST_F(BrumbyServiceFixture, QuickLoginWithoutAUsableCacheAsksNobody) {
    const char kNoCache[] = "{\"status\":1,\"data\":[],\"desc\":\"\"}";
    EXPECT_EQ(Ask([&](JsReply r) { service->OnSmallLogin(r, false); }), kNoCache);
    // From here on a usable cache exists, and one condition at a time keeps it from being used:
    // first the additional instance, then the other device id.
    ASSERT_TRUE(service->Cache().SaveLoginCache("Alice", "Pw", "dev1", kNow));
    EXPECT_EQ(Ask([&](JsReply r) { service->OnSmallLogin(r, true); }), kNoCache) << "an additional instance";
    params->device_id = "another-device";
    EXPECT_EQ(Ask([&](JsReply r) { service->OnSmallLogin(r, false); }), kNoCache);
    EXPECT_TRUE(CacheExists()) << "a cache of another device is ignored, not deleted";
    EXPECT_TRUE(lb.Requests().empty());

    webtest::Replies page;
    service->OnLogout(page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"desc\":\"\xe6\x88\x90\xe5\x8a\x9f\",\"status\":0}\n");
    // The device id is still the other one, so logging out deletes the cache without asking whose
    // it is.
    EXPECT_FALSE(CacheExists());
}

TEST_F(BrumbyServiceFixture, MobileCodeStatusTable) {
    struct Case {
        const char* answer;
        const char* page;
    } cases[] = {
        {R"({"code":1000,"message":"sent"})", "{\"code\":1000,\"desc\":\"sent\",\"message\":\"sent\",\"status\":0}"},
        {R"({"code":2024})", "{\"code\":2024,\"status\":1}"},
        {R"({"code":5})", "{\"code\":5,\"status\":2}"},
        {R"({"code":"1000"})", "{\"code\":\"1000\",\"status\":2}"},
        {"not json", "not json"},
    };
    // 1000 gives status 0, 2024 gives 1 and other codes 2, among them "1000" as text. An answer
    // that is no JSON goes to the page as it came, without a status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Route("/acquireVfCode.web", c.answer);
        EXPECT_EQ(Ask([&](JsReply r) { service->OnGetMobileCode(R"({"phone":"139","phoneAreaCode":"86"})", r); }),
                  c.page);
    }
    EXPECT_EQ(lb.RequestsOf("acct/acquireVfCode.web").at(0)["body"],
              BrumbyAccountService::MobileCodeBody("139", "86", "346", "APPKEY", std::to_string(kNow), "zh-tw"));
    params->merro_sdk_url = lb.RefusedUrl("acct");
    // A failed request counts as status 2 here, where a login reports 1.
    EXPECT_EQ(Ask([&](JsReply r) { service->OnGetMobileCode("{}", r); }),
              "{\"data\":[],\"desc\":\"net error!\",\"status\":2}");
}

// The page's own requests: "POST" exactly posts the param as the body; anything else is a GET with
// the param as the query. Only web addresses are fetched, and a silent server ends in the limit.
TEST_F(BrumbyServiceFixture, PageRequests) {
    ASSERT_TRUE(lb.Route({{"path", "h5/data"}, {"body", "h5 answer"}}));
    // Holds back its answer for 20000 ms, longer than the fixture's 10-second limit, so the limit
    // has to end the request.
    ASSERT_TRUE(lb.Route({{"path", "h5/stall"}, {"stall_before_headers", true}, {"stall_ms", 20000}}));
    std::string url = lb.Url("h5/data");
    struct Case {
        std::string args;
        const char* method;
        std::string path;  // as recorded, "" for no request
        const char* page;
    } cases[] = {
        {R"({"url":")" + url + R"(","param":"a=1&b=2","method":"POST"})", "POST", "h5/data", "h5 answer"},
        {R"({"url":")" + url + R"(","param":"a=1","method":"post"})", "GET", "h5/data?a=1", "h5 answer"},
        {R"({"url":")" + url + R"(","param":""})", "GET", "h5/data", "h5 answer"},
        {R"({"url":"file:///c:/windows/win.ini"})", "", "", kNetErrorReply},
        {R"({"url":")" + lb.Url("h5/stall") + R"("})", "", "", kNetErrorReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        size_t before = lb.Requests().size();
        EXPECT_EQ(Ask([&](JsReply r) { service->OnH5RequestData(c.args, r); }), c.page);
        // For the stalled address only the reply is checked, since the server may have seen that
        // request before the limit ended it.
        if (c.path.empty()) continue;
        nlohmann::json all = lb.Requests();
        // Exactly one new request, so neither a retry nor a second fetch goes unnoticed. An empty
        // param adds no question mark to the path.
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back()["method"], c.method);
        EXPECT_EQ(all.back()["path"], lb.Prefix() + c.path);
        if (std::string(c.method) == "POST") {
            EXPECT_EQ(all.back()["body"], "a=1&b=2");
        }
    }
}
