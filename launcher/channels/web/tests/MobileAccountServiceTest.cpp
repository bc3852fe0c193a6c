#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "ManualChannelClock.h"
#include "MobileAccountService.h"
#include "WebAccountBridge.h"
#include "WebTestSupport.h"
#include "test_env.h"

using namespace GAMELAUNCHER;
using webtest::Field;
using webtest::FieldNames;
using webtest::SignedWith;

namespace {

constexpr int64_t kNow = 1700000000;

struct ServiceFixture : ::testing::Test {
    qvtest::Loopback lb;
    ManualChannelClock clock;
    std::shared_ptr<ChannelParams> params;
    std::wstring folder;
    std::shared_ptr<MobileAccountService> service;
    webtest::Replies page;

    void SetUp() override {
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        clock.SetUnixSeconds(kNow);
        params = webtest::Params(lb);
        std::string dir = qvtest::MakeScratchDir();
        folder = std::wstring(dir.begin(), dir.end());
        Start();
        // An account service that allows every account unless a test says otherwise.
        Answer("fcm/fcm/v2/get/info", R"({"code":"30100","data":[{"is_fcm":0}]})");
    }
    void TearDown() override {
        if (service) service->Stop(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    }
    void Start(long limit = 30) {
        if (service) service->Stop(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        MobileAccountSettings s;
        s.cacheFolder = folder + L"cache\\";
        s.rootDirectory = folder;  // no hardConfig.ini: remembering is on
        s.requestLimitSeconds = limit;
        s.antiAddictionSalt = params->anti_addict_salt;
        service = std::make_shared<MobileAccountService>(ChannelSeams().WithClock(clock.Clock()), params, s);
    }
    void Answer(const std::string& path, const std::string& body) { ASSERT_TRUE(lb.Route({{"path", path}, {"body", body}})); }
    void Answers(const std::string& path, const std::vector<std::string>& bodies) {
        nlohmann::json seq = nlohmann::json::array();
        for (const auto& b : bodies) seq.push_back({{"body", b}});
        ASSERT_TRUE(lb.Route({{"path", path}, {"sequence", seq}}));
    }
    nlohmann::json Requests(const std::string& path) { return lb.RequestsOf("acct" + path); }
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (const auto& r : lb.Requests()) out.push_back(r["path"].get<std::string>().substr(lb.Prefix().size()));
        return out;
    }
    bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

}  // namespace

// Every account request: its fields in the order sent, their values and the signature the
// service checks with the key the request must use.
TEST_F(ServiceFixture, RequestFieldsAndSignatures) {
    Answer("acct/V4s/login", webtest::LoginAnswer("u1"));
    service->OnLogin(R"({"username":"alice","password":"pw"})", page.Reply());
    ASSERT_EQ(page.Wait(1), webtest::LoginAnswer("u1"));
    Answer("acct/V4s/verify", webtest::LoginAnswer("u1"));
    for (const char* path : {"acct/v4/verifyToken", "acct/V4s/register", "acct/V4s/chkAdUser",
                             "acct/V4s/setRealName", "acct/V4s/config"})
        Answer(path, R"({"status":0,"data":[{"key":"gameChargeUrl","value":"http://pay/x"}]})");
    service->OnSmallLogin(page.Reply(), false);
    page.Wait(2);
    service->OnVerifyToken(page.Reply());
    service->OnRegister(R"({"username":"bob","password":"pw2","type":"2","mobilecode":"mc"})", page.Reply());
    service->OnCheckUserIsRealName(page.Reply());
    service->OnRealNameVerification(R"({"realname":"R","cardid":"C","typeid":"1"})", page.Reply());
    service->RequestClientConfig();
    bool continued = false;
    service->VerifySession([&] { continued = true; });
    service->Queue().WaitIdle();
    EXPECT_TRUE(continued);
    EXPECT_EQ(service->Session().m_strGameChargeUrl, "http://pay/x");

    struct Row {
        const char* path;
        size_t index;
        const char* names;
        std::string key;
        std::vector<std::pair<const char*, const char*>> values;
    } rows[] = {
        {"/V4s/login", 0, "app_id,captcha,captcha_key,channel,device_id,os,password,sign,ts,username", "APPKEY",
         {{"app_id", "346"}, {"username", "alice"}, {"password", "pw"}, {"channel", "3281"}, {"ts", "1700000000"},
          {"os", "Windows 10"}, {"device_id", "dev1"}}},
        // The quick login: the cached session, its sequence as cached, signed with its key.
        {"/V4s/verify", 0, "app_id,captcha_key,channel_id,device_id,os,sequence,sessionId,sign,ts", "SK-u1",
         {{"sessionId", "S-u1"}, {"sequence", "1"}, {"captcha_key", ""}}},
        // The check at game start: the session's sequence plus one.
        {"/V4s/verify", 1, "app_id,captcha_key,channel_id,device_id,os,sequence,sessionId,sign,ts", "SK-u1",
         {{"sessionId", "S-u1"}, {"sequence", "3"}}},
        {"/v4/verifyToken", 0, "app_id,sign,token", "APPKEY", {{"token", "T-u1"}}},
        {"/V4s/register", 0, "app_id,captcha,captcha_key,channel_id,device_id,mobile_code_key,os,password,sign,ts,type,username",
         "APPKEY", {{"username", "bob"}, {"password", "pw2"}, {"type", "2"}, {"mobile_code_key", "mc"}}},
        {"/V4s/chkAdUser", 0, "app_id,channel_id,device_id,os,session_id,sign,ts", "APPKEY", {{"session_id", "S-u1"}}},
        {"/V4s/setRealName", 0, "app_id,channel_id,device_id,id_card,id_type,os,real_name,session_id,sign,ts", "APPKEY",
         {{"real_name", "R"}, {"id_card", "C"}, {"id_type", "1"}, {"device_id", ""}, {"os", ""}, {"channel_id", ""}}},
        {"/V4s/config", 0, "app_id,sign,ts,version", "SK-u1", {{"version", "V4"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " #" + std::to_string(row.index));
        nlohmann::json recs = Requests(row.path);
        ASSERT_GT(recs.size(), row.index);
        const nlohmann::json& rec = recs[row.index];
        EXPECT_EQ(rec["method"], "POST");
        EXPECT_EQ(FieldNames(rec), row.names);
        EXPECT_TRUE(SignedWith(rec, row.key));
        for (const auto& v : row.values) EXPECT_EQ(Field(rec, v.first), v.second) << v.first;
    }
}

// A known phone number: the code check, then the login by SMS, whose answer the page gets as it is.
TEST_F(ServiceFixture, PhoneLoginOfAKnownNumber) {
    Answer("acct/V4s/checkCode", R"({"status":0,"data":{"mobile_code_key":"MCK"}})");
    Answer("acct/V4s/verifyBySms", webtest::LoginAnswer("p1"));
    service->OnPhoneLogin(R"({"phonenum":"13800000000","mobilecode":"1234"})", page.Reply());
    EXPECT_EQ(page.Wait(1), webtest::LoginAnswer("p1"));
    service->Queue().WaitIdle();
    EXPECT_EQ(Paths(), (std::vector<std::string>{"acct/V4s/checkCode", "acct/V4s/verifyBySms"}));
    nlohmann::json check = Requests("/V4s/checkCode")[0];
    EXPECT_EQ(FieldNames(check), "app_id,code,mobile,sign,ts,type,uuid,version");
    EXPECT_EQ(Field(check, "type"), "4");  // the number's type is not known yet
    EXPECT_EQ(Field(check, "code"), "1234");
    EXPECT_TRUE(SignedWith(check, "APPKEY"));
    nlohmann::json sms = Requests("/V4s/verifyBySms")[0];
    EXPECT_EQ(FieldNames(sms), "app_id,captcha,captcha_key,channel_id,device_id,mobile,mobile_code_key,os,sign,ts");
    EXPECT_EQ(Field(sms, "mobile_code_key"), "MCK");
    EXPECT_TRUE(SignedWith(sms, "APPKEY"));
    // The SMS login is a login without the anti-addiction check.
    EXPECT_EQ(service->Session().m_strUuid, "p1");
    EXPECT_EQ(params->user_id, "p1");
    EXPECT_TRUE(lb.RequestsOf("fcm/fcm/v2/get/info").empty());
}

// A new number: its type (0) comes with the code request; the login registers it and logs the
// new account in with the MD5 of the password the service made; the page sees only that login.
TEST_F(ServiceFixture, PhoneLoginOfANewNumber) {
    Answer("acct/V4s/getUserTypeByMobile", R"({"status":0,"data":{"type":0}})");
    Answer("acct/V4s/sendCode", R"({"status":0,"desc":"sent"})");
    service->OnGetMobileCode(R"({"phonenum":"139"})", page.Reply());
    EXPECT_EQ(page.Wait(1), R"({"status":0,"desc":"sent"})");
    service->Queue().WaitIdle();
    nlohmann::json type = Requests("/V4s/getUserTypeByMobile")[0];
    EXPECT_EQ(FieldNames(type), "app_id,channel_id,device_id,mobile,os,sign,ts");
    EXPECT_TRUE(SignedWith(type, "APPKEY"));
    nlohmann::json send = Requests("/V4s/sendCode")[0];
    EXPECT_EQ(FieldNames(send), "app_id,info,mobile,sign,ts,type,uuid");
    EXPECT_EQ(Field(send, "type"), "1");
    EXPECT_TRUE(SignedWith(send, "APPKEY"));

    Answer("acct/V4s/checkCode", R"({"status":0,"data":{"mobile_code_key":"MCK"}})");
    Answer("acct/V4s/register", R"({"status":0,"data":{"username":"u\"q","password":"secret"}})");
    Answer("acct/V4s/login", webtest::LoginAnswer("n1"));
    service->OnPhoneLogin(R"({"phonenum":"139","mobilecode":"9"})", page.Reply());
    EXPECT_EQ(page.Wait(2), webtest::LoginAnswer("n1"));
    service->Queue().WaitIdle();
    EXPECT_EQ(page.Count(), 2u);
    EXPECT_EQ(Field(Requests("/V4s/checkCode")[0], "type"), "1");
    nlohmann::json reg = Requests("/V4s/register")[0];
    EXPECT_EQ(FieldNames(reg), "app_id,captcha,captcha_key,channel_id,device_id,mobile_code_key,os,password,sign,ts,type,username");
    EXPECT_EQ(Field(reg, "type"), "10");
    EXPECT_EQ(Field(reg, "password"), "");
    EXPECT_EQ(Field(reg, "username"), "139");
    EXPECT_TRUE(SignedWith(reg, "APPKEY"));
    nlohmann::json login = Requests("/V4s/login")[0];
    // A quote in the made-up name reaches the login whole.
    EXPECT_EQ(Field(login, "username"), "u\"q");
    EXPECT_EQ(Field(login, "password"), GetStringMd5("secret"));
    EXPECT_TRUE(SignedWith(login, "APPKEY"));
}

TEST_F(ServiceFixture, ChainsStopOnAFailedLink) {
    struct Case {
        const char* checkCode;
        const char* expected;
    } cases[] = {
        {R"({"status":0,"data":{}})", R"({"status":0,"data":{}})"},            // no key: the answer, no next link
        {R"({"status":5,"desc":"bad code"})", R"({"status":5,"desc":"bad code"})"},
        {R"({"status":"0","data":{"mobile_code_key":"k"}})", R"({"status":"0","data":{"mobile_code_key":"k"}})"},
    };
    for (const Case& c : cases) {
        lb.Route({{"path", "acct/V4s/checkCode"}, {"body", c.checkCode}});
        webtest::Replies replies;
        service->OnPhoneLogin(R"({"phonenum":"1","mobilecode":"2"})", replies.Reply());
        EXPECT_EQ(replies.Wait(1), c.expected);
        service->Queue().WaitIdle();
    }
    EXPECT_TRUE(Requests("/V4s/verifyBySms").empty());
    EXPECT_TRUE(Requests("/V4s/register").empty());
}

// The anti-addiction service's answers: blocked only for an integer is_fcm of 1 in a valid
// answer; an invalid answer is asked again once with the same body, then the login is allowed.
TEST_F(ServiceFixture, AntiAddictionAnswers) {
    struct Case {
        std::vector<std::string> answers;
        bool blocked;
        size_t requests;
    } cases[] = {
        {{R"({"code":"30100","data":[{"is_fcm":1}]})"}, true, 1},
        {{R"({"code":"30100","data":[{"is_fcm":0}]})"}, false, 1},
        {{R"({"code":"30100","data":[]})"}, false, 1},
        {{R"({"code":"30100","data":[{"is_fcm":"1"}]})"}, false, 1},
        {{R"({"code":30100,"data":[{"is_fcm":1}]})"}, false, 2},
        {{"<html>", R"({"code":"30100","data":[{"is_fcm":1}]})"}, true, 2},
        {{"{}", "[]"}, false, 2},
    };
    for (const Case& c : cases) {
        Answers("fcm/fcm/v2/get/info", c.answers);  // a new route starts its sequence again
        SCOPED_TRACE(c.answers[0]);
        size_t before = lb.RequestsOf("fcm/fcm/v2/get/info").size();
        EXPECT_EQ(service->AntiAddictionCheck("u7"), c.blocked);
        nlohmann::json recs = lb.RequestsOf("fcm/fcm/v2/get/info");
        ASSERT_EQ(recs.size() - before, c.requests);
        std::string body = recs[before]["body"];
        std::string unsignedPart = "account=sys_u7&app_id=CORVEX&device_id=dev1&game_id=g1&timeline=1700000000";
        EXPECT_EQ(body, unsignedPart + "&sign=" + GetStringMd5(unsignedPart + "SALTSALT"));
        if (c.requests == 2) {
            EXPECT_EQ(recs[before + 1]["body"], body);
        }
    }
    size_t before = lb.RequestsOf("fcm/fcm/v2/get/info").size();
    EXPECT_FALSE(service->AntiAddictionCheck(""));
    EXPECT_EQ(lb.RequestsOf("fcm/fcm/v2/get/info").size(), before);
}

// A refused login leaves the session, the run parameters and the caches as they were, apart from
// the login time; the page gets the refusal text.
TEST_F(ServiceFixture, RefusedLoginChangesNothing) {
    Answer("acct/V4s/login", webtest::LoginAnswer("ok1"));
    service->OnLogin(R"({"username":"a","password":"b"})", page.Reply());
    page.Wait(1);
    service->Queue().WaitIdle();
    AccountSession before = service->Session();
    std::wstring list = service->Caches().ListPath();
    ASSERT_TRUE(Exists(list));

    Answer("fcm/fcm/v2/get/info", R"({"code":"30100","data":[{"is_fcm":1}]})");
    Answer("acct/V4s/login", webtest::LoginAnswer("minor", "1700000999000"));
    service->OnLogin(R"({"username":"m","password":"p"})", page.Reply());
    EXPECT_EQ(page.Wait(2), kAntiAddictionRefusal);
    EXPECT_EQ(std::string(kAntiAddictionRefusal).size(), 74u);
    service->Queue().WaitIdle();
    AccountSession after = service->Session();
    EXPECT_EQ(after.m_strUuid, "ok1");
    EXPECT_EQ(after.m_strSessionId, before.m_strSessionId);
    EXPECT_EQ(after.m_strSessionKey, before.m_strSessionKey);
    EXPECT_EQ(after.m_strLoginTs, "1700000999000");
    EXPECT_EQ(params->user_id, "ok1");
    EXPECT_FALSE(Exists(folder + L"cache\\minor"));
    EXPECT_EQ(service->Caches().ReadAccountList(), "ok1");
}

TEST_F(ServiceFixture, LoginResults) {
    // Only status 0 with its data object is a login. Any other answer changes nothing of the
    // session, the run parameters or the caches: another status, no status or one that is no
    // integer (a gateway's own JSON error body), no data object, no JSON object at all.
    ASSERT_FALSE(service->HandleLoginResult(webtest::LoginAnswer("ok1"), false));
    const AccountSession before = service->Session();
    for (const char* answer :
         {R"({"status":3,"data":{"uuid":"x"}})", R"({"data":{"uuid":"x","token":"TX","loginTs":"1"}})",
          R"({"status":"0","data":{"uuid":"x"}})", R"({"status":0})", R"({"status":0,"data":[{"uuid":"x"}]})",
          R"({"code":502,"message":"Bad Gateway"})", "<html>proxy</html>", "[1,2]", "",
          R"({"status":1,"data":[],"desc":"net error!"})"}) {
        EXPECT_FALSE(service->HandleLoginResult(answer, false)) << answer;
        AccountSession s = service->Session();
        EXPECT_EQ(s.m_strUuid, "ok1") << answer;
        EXPECT_EQ(s.m_strToken, before.m_strToken) << answer;
        EXPECT_EQ(s.m_strSessionId, before.m_strSessionId) << answer;
        EXPECT_EQ(s.m_strSequence, before.m_strSequence) << answer;
        EXPECT_EQ(s.m_strLoginTs, before.m_strLoginTs) << answer;
        EXPECT_EQ(params->user_id, "ok1") << answer;
        EXPECT_EQ(params->merro_sdk_token, before.m_strToken) << answer;
        EXPECT_EQ(service->Caches().ReadAccountList(), "ok1") << answer;
    }
    // The cached record fills what the answer lacks, and the sequence is the cached one plus one.
    UserInfoRecord cached;
    cached.uuid = "c1";
    cached.device_id = "dev1";
    cached.sessionId = "cachedS";
    cached.sessionKey = "cachedK";
    cached.qrmobile_opid = "cop";
    cached.qrmobile_opgameid = "cog";
    cached.sequence = "41";
    service->Caches().WriteUserInfo(cached, "c");
    EXPECT_FALSE(service->HandleLoginResult(R"({"status":0,"data":{"uuid":"c1","token":"TT","loginTs":5}})", false));
    AccountSession s = service->Session();
    EXPECT_EQ(s.m_strSessionId, "cachedS");
    EXPECT_EQ(s.m_strSessionKey, "cachedK");
    EXPECT_EQ(s.m_strSequence, "42");
    EXPECT_EQ(s.m_strLoginTs, before.m_strLoginTs);  // not a string
    EXPECT_EQ(params->merro_sdk_token, "TT");
    EXPECT_EQ(params->merro_sdk_qrmobile_opid, "cop");
    EXPECT_EQ(params->merro_sdk_qrmobile_opgameid, "cog");
    EXPECT_EQ(service->Caches().ReadCachedSession("c1", "dev1", "1").sequence, "42");

    // Remembering off: the account's caches go.
    WritePrivateProfileStringW(L"LoginInfo", L"autoLogin", L"no", (folder + L"hardConfig.ini").c_str());
    EXPECT_FALSE(service->HandleLoginResult(webtest::LoginAnswer("c1"), false));
    EXPECT_FALSE(Exists(folder + L"cache\\c1"));
    EXPECT_EQ(service->Caches().ReadAccountList(), "ok1");  // the earlier account stays
}

// A cache or an answer nested past the JSON library's limit is one that does not parse: the cached
// account list counts as absent and the next login writes a new one; a login answer reaches the page
// as it came and stores nothing.
TEST_F(ServiceFixture, CachesAndAnswersNestedTooDeep) {
    const std::string nested = std::string(1001, '[') + std::string(1001, ']');
    const std::wstring list = service->Caches().ListPath();
    CreateDirectoryW((folder + L"cache").c_str(), nullptr);
    FILE* f = _wfopen(list.c_str(), L"wb");
    ASSERT_TRUE(f);
    fwrite(nested.data(), 1, nested.size(), f);
    fclose(f);
    EXPECT_EQ(service->Caches().ReadAccountList(), "");
    // The quick login finds no cached session and still asks the service.
    Answer("acct/V4s/verify", R"({"status":9})");
    service->OnSmallLogin(page.Reply(), false);
    EXPECT_EQ(page.Wait(1), R"({"status":9})");
    service->Queue().WaitIdle();
    EXPECT_EQ(Field(Requests("/V4s/verify")[0], "sessionId"), "");

    const std::string tokenBefore = params->merro_sdk_token;
    const std::string deep = R"({"status":0,"data":{"uuid":"deep","token":"TD","x":)" + nested + "}}";
    Answer("acct/V4s/login", deep);
    service->OnLogin(R"({"username":"a","password":"b"})", page.Reply());
    EXPECT_EQ(page.Wait(2), deep);
    service->Queue().WaitIdle();
    EXPECT_EQ(service->Session().m_strUuid, "");
    EXPECT_EQ(params->merro_sdk_token, tokenBefore);

    Answer("acct/V4s/login", webtest::LoginAnswer("ok1"));
    service->OnLogin(R"({"username":"a","password":"b"})", page.Reply());
    page.Wait(3);
    service->Queue().WaitIdle();
    EXPECT_EQ(service->Caches().ReadAccountList(), "ok1") << "a new list replaced the nested one";
}

TEST_F(ServiceFixture, QuickLoginSessionSources) {
    // Another instance of the launcher: empty session values, signed with an empty key.
    UserInfoRecord r;
    r.uuid = "q1";
    r.device_id = "dev1";
    r.sessionId = "QS";
    r.sessionKey = "QK";
    r.sequence = "7";
    service->Caches().WriteUserInfo(r, "q");
    Answer("acct/V4s/verify", R"({"status":9})");
    service->OnSmallLogin(page.Reply(), true);
    EXPECT_EQ(page.Wait(1), R"({"status":9})");
    service->OnSmallLogin(page.Reply(), false);
    page.Wait(2);
    service->Queue().WaitIdle();
    nlohmann::json recs = Requests("/V4s/verify");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(Field(recs[0], "sessionId"), "");
    EXPECT_EQ(Field(recs[0], "sequence"), "");
    EXPECT_TRUE(SignedWith(recs[0], ""));
    EXPECT_EQ(Field(recs[1], "sessionId"), "QS");
    EXPECT_EQ(Field(recs[1], "sequence"), "7");
    EXPECT_TRUE(SignedWith(recs[1], "QK"));
}

TEST_F(ServiceFixture, NetworkFailuresAndTimeLimit) {
    // Nothing listens: the net-error text, for the page and the continuation alike.
    params->merro_sdk_url = lb.RefusedUrl("acct");
    service->OnLogin(R"({"username":"a"})", page.Reply());
    EXPECT_EQ(page.Wait(1), kNetErrorReply);
    // A service that answers too slowly ends at the request's limit.
    params->merro_sdk_url = lb.Url("acct");
    Start(1);
    ASSERT_TRUE(lb.Route({{"path", "acct/V4s/sendCode"}, {"body", std::string(200, 'x')}, {"rate", 20}}));
    auto t0 = std::chrono::steady_clock::now();
    service->PostAccountRequest("/V4s/sendCode", page.Reply(), {}, true, nullptr);
    EXPECT_EQ(page.Wait(2), kNetErrorReply);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

// A request from the page's thread waits for the one before it; one started by a running request
// does not wait for itself.
TEST_F(ServiceFixture, OneRequestAtATime) {
    ASSERT_TRUE(lb.Route({{"path", "acct/slow"}, {"body", "first"}, {"delay_ms", 700}}));
    Answer("acct/fast", "second");
    auto t0 = std::chrono::steady_clock::now();
    service->PostAccountRequest("/slow", page.Reply(), {}, true, nullptr);
    service->PostAccountRequest("/fast", page.Reply(), {}, true, nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(600));
    EXPECT_EQ(page.Wait(1), "first");
    EXPECT_EQ(page.Wait(2), "second");
}
