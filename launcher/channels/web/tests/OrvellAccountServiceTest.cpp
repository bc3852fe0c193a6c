// The Orvell account service against the scripted account service on the loopback server: what
// each command sends, what the login results leave, the warning records and ads events, the
// captcha and the request tasks' answers.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ChannelClock.h"
#include "OrvellAccountService.h"
#include "AccountServiceFixture.h"
#include "ads_reporter.h"

using namespace GAMELAUNCHER;

namespace {

using webtest::kNow;
// The names are sorted and comma-joined, the form in which the test compares the result of
// FieldNames. One field added to or dropped from a login body therefore fails that comparison.
// Registration sends the same thirteen names plus type.
const char kLoginFields[] =
    "app_id,captcha,captcha_key,channel_id,device_id,device_info,language,os,password,sign,ts,username,verify_token";

// Each test gets a service wired to an ads reporter that this fixture owns and that uploads to the
// test server. The reporter reads its campaign from a registry key of this run, so a test without
// SetAdSource reports no events.
struct OrvellServiceFixture : webtest::AccountServiceFixture<OrvellAccountService, OrvellAccountSettings> {
    std::wstring adsKey;
    webtest::WarningRecords warnings;
    std::unique_ptr<AdsReporter> ads;

    // Fills the run parameters that later turn up in requests and records: op_id is sent as
    // channel_id, and sguid opens the last filled text of a warning record. The settings receive a
    // plain pointer to the reporter, so the fixture has to keep the reporter alive for as long as
    // the service.
    void Prepare(OrvellAccountSettings& settings) override {
        params->op_id = "3501";
        params->game_name = "Demo";
        params->sguid = "G-1";
        AdsReporter::Hooks hooks;
        hooks.endpoint = lb.Url("ads/upload.php");
        ads.reset(new AdsReporter(hooks));
        // The process id and tick count go into the name so that test processes running side by
        // side do not write to each other's campaign data.
        adsKey = L"qvtest_orvell_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount());
        ads->SetParams(adsKey, params->op_id, params->game_id, params->device_id);
        settings.requestLimitSeconds = 5;
        settings.ads = ads.get();
    }
    void TearDown() override {
        // Requests run as tasks of the service, so they get up to 20 s to finish before the
        // service is destroyed.
        service->Tasks().WaitIdle(20000);
        service.reset();  // before the ads reporter it was given
        // Removes the key together with its adsdata subkey. Where a test never created the key,
        // the call just returns an error, which is ignored.
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + adsKey).c_str());
    }
    // Gives the reporter a campaign in the middle of a test. Prepare has already called SetParams,
    // and no second call is needed: events appear once these values exist. The ASSERT leaves this
    // helper but does not stop the calling test.
    void SetAdSource() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\" + adsKey + L"\\adsdata").c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // REG_SZ sizes are in bytes and include the terminating zero: for L"ad7" that is (3 + 1) *
        // 2 = 8.
        auto set = [&](const wchar_t* name, const wchar_t* value) {
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
        };
        set(L"ad_id", L"ad7");
        set(L"source_type", L"1");
        set(L"source_value", L"s");
        RegCloseKey(key);
    }
    // The ads requests the server has seen (the event ids in order), after waiting for n of them.
    std::vector<std::string> AdsEvents(size_t n) {
        std::vector<std::string> events;
        // Polls for about 10 s at most, 100 rounds of 100 ms, and rebuilds the list in each round.
        // After a time-out the caller gets what has arrived so far, so its comparison shows the
        // missing event. With n = 0 the first look is returned at once.
        for (int i = 0; i < 100; ++i) {
            events.clear();
            for (const auto& r : lb.Requests()) {
                std::string path = r["path"];
                size_t at = path.find("ads/upload.php?eid=");
                // 19 is the length of "ads/upload.php?eid=". For "ads/upload.php?eid=login&..."
                // found at 0, the '&' is at 24, and 24 - 0 - 19 = 5 characters give "login".
                if (at != std::string::npos) events.push_back(path.substr(at + 19, path.find('&', at) - at - 19));
            }
            if (events.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return events;
    }
    // The warning records of failed captcha checks.
    std::vector<MonitorWarnRecord> Geetest() {
        std::vector<MonitorWarnRecord> out;
        // texts[7] holds the kind of the warning, the same place where failed logins carry
        // "account", "register" or "fast_login".
        for (const auto& r : warnings.Records())
            if (r.texts[7] == "geetest") out.push_back(r);
        return out;
    }
    // Fetches the request of a path that must have been called exactly once so far. A wrong count
    // is reported but the test goes on; an empty object stands in when there is none, because
    // back() must not be called on an empty array.
    nlohmann::json Only(const std::string& rel) {
        nlohmann::json seen = lb.RequestsOf(rel);
        EXPECT_EQ(seen.size(), 1u) << rel;
        return seen.empty() ? nlohmann::json::object() : seen.back();
    }
    // Any existing entry counts, a plain file as well as a folder.
    bool DirExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

}  // namespace

// Both commands build their body from the page's JSON and the run parameters, sign it with the app
// key and hand the raw answer back. The bodies "login answer" and "register answer" are not JSON,
// which shows that the page's reply does not depend on parsing them.
TEST_F(OrvellServiceFixture, LoginAndRegistrationSendTheirFieldsSigned) {
    lb.Route({{"path", "acct/sdk/v7/login"}, {"body", "login answer"}});
    lb.Route({{"path", "acct/sdk/v7/register"}, {"body", "register answer"}});
    webtest::Replies page;
    // captcha_key is a number here on purpose: a value that is not a string is sent as an empty
    // field, as the expected list below shows.
    service->OnLogin(R"({"username":"alice","password":"pw","verify_token":"vt","captcha":"c","captcha_key":7})",
                     page.Reply());
    // The login name is kept in base64: "alice" becomes "YWxpY2U=".
    EXPECT_EQ(service->LoginName(), "YWxpY2U=") << "set before the request is sent";
    // Wait(1) also makes sure that the request has reached the server before its fields are looked
    // up.
    EXPECT_EQ(page.Wait(1), "login answer") << "the page gets the answer unchanged";
    nlohmann::json login = Only("acct/sdk/v7/login");
    EXPECT_EQ(webtest::FieldNames(login), kLoginFields);
    EXPECT_TRUE(webtest::SignedWith(login, "APPKEY"));
    // These are twelve of the thirteen fields; the missing one, sign, is covered by SignedWith
    // above. channel_id is the op_id from Prepare, and ts is the test clock's time.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"app_id", "346"}, {"captcha", "c"}, {"captcha_key", ""}, {"channel_id", "3501"}, {"device_id", "dev1"},
        {"device_info", "{\"fingerprint_id\":\"dev1\"}"}, {"language", "zh-tw"}, {"os", "Windows 10"},
        {"password", "pw"}, {"ts", "1700001500"}, {"username", "alice"}, {"verify_token", "vt"}};
    for (const auto& f : expected) EXPECT_EQ(webtest::Field(login, f.first), f.second) << f.first;

    // Arguments that cannot be parsed do not stop the command. The request still goes out, signed
    // and with empty page fields, and the stored login name becomes empty too.
    service->OnRegister("not json", page.Reply());
    EXPECT_EQ(page.Wait(2), "register answer");
    nlohmann::json reg = Only("acct/sdk/v7/register");
    EXPECT_EQ(webtest::FieldNames(reg),
              "app_id,captcha,captcha_key,channel_id,device_id,device_info,language,os,password,sign,ts,type,username,"
              "verify_token");
    // The type field is what registration adds to the login fields, and it is "2" even though the
    // page sent nothing usable.
    EXPECT_EQ(webtest::Field(reg, "type"), "2");
    EXPECT_EQ(webtest::Field(reg, "username"), "");
    EXPECT_TRUE(webtest::SignedWith(reg, "APPKEY"));
    EXPECT_EQ(service->LoginName(), "");

    // This request takes no reply, so the test waits for the task queue instead of the page. The
    // reply count then has to stay at the two answers from before.
    service->RequestSdkConfig();
    ASSERT_TRUE(service->Tasks().WaitIdle(20000));
    nlohmann::json config = Only("acct/sdk/v4/config");
    EXPECT_EQ(webtest::FieldNames(config), "app_id,sign,ts,version");
    EXPECT_EQ(webtest::Field(config, "version"), "V4");
    EXPECT_TRUE(webtest::SignedWith(config, "APPKEY"));
    EXPECT_EQ(page.Count(), 2u) << "nobody hears of the configuration";
}

// Feeds answers straight into HandleLoginResult, without a request, and follows one account
// through the session, the run parameters and the cache files. The steps build on each other:
// every success for u1 reads the sequence cached by the one before.
TEST_F(OrvellServiceFixture, LoginResultFillsSessionRunParametersAndCaches) {
    ASSERT_TRUE(service->HandleLoginResult(
        kOrvellLogin,
        R"({"status":0,"data":{"uuid":"u1","sessionId":"s1","sessionKey":"k1","token":"t1","username":"n1","loginTs":123}})"));
    OrvellSession s = service->Session();
    // With no cache for u1 yet, the sequence starts at 1.
    EXPECT_EQ(s.m_strSequence, "1");
    // loginTs came as the number 123 and is kept as text; the next answer sends it as a string and
    // works as well.
    EXPECT_EQ(s.m_strLoginTs, "123");
    EXPECT_EQ(s.m_strSessionId, "s1");
    EXPECT_EQ(params->user_id, "u1");
    EXPECT_EQ(params->merro_sdk_token, "t1");
    std::string record = service->Caches().ReadUserInfo("u1");
    // The text may be followed by zero bytes, so the comparison ends at the first one; without
    // any, find returns npos and the whole string is compared. The record has sorted keys and
    // includes the device id, which quick login checks.
    EXPECT_EQ(record.substr(0, record.find('\0')),
              R"({"device_id":"dev1","sequence":"1","sessionId":"s1","sessionKey":"k1","token":"t1","uuid":"u1"})");
    EXPECT_EQ(service->Caches().ReadAccountList(), "u1");

    // A later success without a session key takes the cached one; the sequence grows.
    ASSERT_TRUE(service->HandleLoginResult(
        kOrvellSessionCheck, R"({"status":"1","data":{"uuid":"u1","sessionId":"s2","token":"t2","loginTs":"1700001400"}})"));
    // The status of this answer is the text "1", and it counts as a success, while the number 1 is
    // a failure in the next test.
    s = service->Session();
    EXPECT_EQ(s.m_strSessionKey, "k1");
    EXPECT_EQ(s.m_strSessionId, "s2");
    // The cached sequence 1 plus one.
    EXPECT_EQ(s.m_strSequence, "2");
    EXPECT_EQ(s.m_strLoginTs, "1700001400");

    // Pairs the data object of an answer with the account name the session must show afterwards.
    struct Case {
        const char* data;
        const char* account;
    } accounts[] = {
        {R"({"uuid":"u1","account":"a","childrenAccount":"c"})", "c"},
        {R"({"uuid":"u1","account":"a","childrenAccount":5})", "a"},
        {R"({"uuid":"u1"})", ""},
    };
    // childrenAccount wins when it is a string; the number 5 is passed over in favour of account,
    // and with neither the name is empty. The three successes also raise the sequence from 2 to 5,
    // which the check for 6 further down relies on.
    for (const Case& c : accounts) {
        ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, std::string(R"({"status":0,"data":)") + c.data + "}"));
        EXPECT_EQ(service->Session().m_strAccount, c.account) << c.data;
    }
    EXPECT_EQ(service->Session().m_strLoginTs, "1700001400") << "an answer without loginTs keeps it";

    // Remembering off: the success deletes the account's cache.
    WritePrivateProfileStringW(L"LoginInfo", L"autoLogin", L"no", (dir + L"hardConfig.ini").c_str());
    // The autoLogin value "no" written just before is the switch that makes this success drop the
    // cache instead of renewing it.
    ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, R"({"status":0,"data":{"uuid":"u1","sessionId":"s3"}})"));
    // Reading must come before deleting: the cached 5 gives 6, while a cache deleted first would
    // give 1.
    EXPECT_EQ(service->Session().m_strSequence, "6") << "the cache read before it is deleted";
    // Both traces of the account have to go, its folder and its entry in the account list.
    EXPECT_FALSE(DirExists(dir + L"cache\\u1"));
    EXPECT_EQ(service->Caches().ReadAccountList(), "");
    ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, R"({"status":0,"data":{"uuid":"u1","sessionId":"s4"}})"));
    EXPECT_EQ(service->Session().m_strSequence, "1") << "no cache: the count starts again";
}

// Failures change nothing; most raise a warning record, a few refusals only the log line.
TEST_F(OrvellServiceFixture, FailedResultsChangeNothingAndRaiseWarnings) {
    // A successful login first, so that there is a session whose fields could be damaged by the
    // failures.
    ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, webtest::LoginAnswer("u1", "1700001400")));
    OrvellSession before = service->Session();
    params->sguid = "G-1";
    // The reply may be null here because no page is involved. "bob" in base64 is the "Ym9i" inside
    // the full record below.
    service->OnLogin(R"({"username":"bob"})", nullptr);  // the login name of the records
    ASSERT_TRUE(service->Tasks().WaitIdle(20000));
    // Taken after the queue is idle, so nothing the login request caused is counted among the
    // records of the cases.
    size_t base = warnings.Records().size();
    // One failed answer with the record it must raise. The statuses 201 and 15 raise none, text
    // that is not a JSON object is recorded as -1, and status 0 without data is still a failure,
    // recorded as 0.
    struct Case {
        int kind;
        std::string answer;
        const char* status;  // of the warning, or null: none
        const char* warnKind;
    } cases[] = {
        {kOrvellLogin, R"({"status":1,"desc":"bad password"})", "1", "account"},
        {kOrvellRegister, R"({"status":7})", "7", "register"},
        {kOrvellSessionCheck, OrvellNetErrorText(3), "1", "fast_login"},
        {kOrvellLogin, R"({"status":201,"desc":"x"})", nullptr, nullptr},
        {kOrvellLogin, R"({"status":15})", nullptr, nullptr},
        {kOrvellLogin, "<html>proxy</html>", "-1", "account"},
        {kOrvellLogin, "[1,2]", "-1", "account"},
        {kOrvellLogin, R"({"status":0})", "0", "account"},
    };
    // Each case runs against the state the earlier ones left, so a change made by any failure
    // would also show up in those that follow.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        size_t count = warnings.Records().size();
        EXPECT_FALSE(service->HandleLoginResult(c.kind, c.answer));
        OrvellSession now = service->Session();
        EXPECT_EQ(now.m_strSessionId, before.m_strSessionId);
        EXPECT_EQ(now.m_strSequence, before.m_strSequence);
        EXPECT_EQ(now.m_strLoginTs, before.m_strLoginTs);
        EXPECT_EQ(params->user_id, "u1");
        // An ASSERT, because back() below would otherwise read an older record, or none at all.
        ASSERT_EQ(warnings.Records().size(), count + (c.status ? 1 : 0));
        if (!c.status) continue;
        MonitorWarnRecord r = warnings.Records().back();
        EXPECT_EQ(r.texts[7], c.warnKind);
        EXPECT_EQ(r.texts[12], c.status);
    }
    // Eight cases less the two with a null status make six records. The lookups by base + n count
    // only cases that raised one, so base + 3 is the HTML answer.
    ASSERT_EQ(warnings.Records().size(), base + 6);
    // One record whole.
    MonitorWarnRecord r = warnings.Records()[base];
    // Copies all sixteen texts, so that a mismatch prints the whole record at once.
    std::vector<std::string> fields(r.texts, r.texts + 16);
    // texts[10] quotes the answer as received, with status before desc; texts[14] puts the sguid
    // in brackets before the answer's desc.
    EXPECT_EQ(fields, (std::vector<std::string>{
                          "u1", "3501", "g1", "Demo", "", "qv_sdk", "login", "account", "server", "developer",
                          "\xe7\x94\xa8\xe6\x88\xb7:Ym9i\xe7\x99\xbb\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5: "
                          "{\"status\":1,\"desc\":\"bad password\"}",
                          "100001", "1", "\xe7\x94\xa8\xe6\x88\xb7\xe7\x99\xbb\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5",
                          "[G-1] bad password", ""}));
    EXPECT_EQ(warnings.Records()[base + 2].texts[14], "[G-1] net error 3");
    EXPECT_EQ(warnings.Records()[base + 2].texts[11], "100006");
    // An answer without a usable desc gets this fixed wording.
    EXPECT_EQ(warnings.Records()[base + 3].texts[14], "[G-1] no desc.");
}

// Events depend on two things, a successful result and a campaign in the registry. The test
// therefore starts without the campaign and adds it later, using the same service and reporter
// throughout.
TEST_F(OrvellServiceFixture, AdsEventsOfLoginAndRegistration) {
    ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, webtest::LoginAnswer("u0")));
    EXPECT_TRUE(AdsEvents(0).empty()) << "no ad source: no event";
    SetAdSource();
    ASSERT_TRUE(service->HandleLoginResult(kOrvellRegister, webtest::LoginAnswer("u1")));
    // One successful registration reports two events, and their order matters: register first,
    // then login.
    EXPECT_EQ(AdsEvents(2), (std::vector<std::string>{"register", "login"}));
    ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, webtest::LoginAnswer("u2")));
    EXPECT_EQ(AdsEvents(3), (std::vector<std::string>{"register", "login", "login"}));
    // The account in the query is the uuid with the prefix "sys_", so u2 becomes sys_u2.
    std::string last = lb.Requests().back()["path"];
    EXPECT_NE(last.find("&account=sys_u2&"), std::string::npos) << last;
    EXPECT_FALSE(service->HandleLoginResult(kOrvellLogin, R"({"status":1})"));
    // AdsEvents(3) returns at once because three events are already there. The pause gives a
    // wrongly sent fourth one time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(AdsEvents(3).size(), 3u) << "a failure reports nothing";
}

// Quick login turns the cached record into a verify request. It is refused without any request
// when there is no record, when this is a secondary instance, or when the record belongs to
// another device.
TEST_F(OrvellServiceFixture, QuickLoginChecksTheCachedSession) {
    lb.Route({{"path", "acct/sdk/v6/verify"}, {"body", webtest::LoginAnswer("u1", "1700001490")}});
    webtest::Replies page;
    // The refusal is made locally: its keys are sorted and it ends with a newline, unlike server
    // answers, which are passed on unchanged.
    const std::string refusal = "{\"desc\":\"Parameter error.\",\"status\":2}\n";
    service->OnSmallLogin(page.Reply(), false);
    EXPECT_EQ(page.Wait(1), refusal) << "nothing cached";
    ASSERT_TRUE(service->HandleLoginResult(kOrvellLogin, webtest::LoginAnswer("u1")));
    // The second argument marks a secondary instance. The cache is filled by now, so the flag
    // alone causes the refusal.
    service->OnSmallLogin(page.Reply(), true);
    EXPECT_EQ(page.Wait(2), refusal) << "a secondary instance";
    EXPECT_TRUE(lb.RequestsOf("acct/sdk/v6/verify").empty());

    service->OnSmallLogin(page.Reply(), false);
    EXPECT_EQ(page.Wait(3), webtest::LoginAnswer("u1", "1700001490"));
    // Exactly one verify request is expected, since both refusals before it must not have sent
    // any.
    nlohmann::json verify = Only("acct/sdk/v6/verify");
    EXPECT_EQ(webtest::FieldNames(verify), "app_id,captcha_key,channel_id,device_id,os,sequence,sessionId,sign,ts");
    EXPECT_EQ(webtest::Field(verify, "sessionId"), "S-u1");
    // The request carries the cached 1; the success that follows raises the session's sequence to
    // 2.
    EXPECT_EQ(webtest::Field(verify, "sequence"), "1") << "the cached sequence as it is";
    EXPECT_EQ(webtest::Field(verify, "captcha_key"), "");
    // Signed with the session key from the cached login, not with the app key that signs logins
    // and registrations.
    EXPECT_TRUE(webtest::SignedWith(verify, "SK-u1"));
    EXPECT_EQ(service->Session().m_strSequence, "2");
    EXPECT_EQ(service->Session().m_strLoginTs, "1700001490");

    // A record written on another device is not used.
    params->device_id = "dev2";
    // The record was cached with dev1, so after the change to dev2 it no longer matches and the
    // local refusal returns.
    service->OnSmallLogin(page.Reply(), false);
    EXPECT_EQ(page.Wait(4), refusal);
}

// Checks which of the two captcha paths is called, what each request sends, and how the body
// becomes a data URL.
TEST_F(OrvellServiceFixture, CaptchaImageAsDataUrl) {
    std::string image;
    // All 256 byte values, zero included, so a body cut at the first zero byte or changed as text
    // would be noticed.
    for (int i = 0; i < 256; ++i) image += static_cast<char>(i);
    ASSERT_TRUE(lb.SetBody("acct/sdk/v4/showCaptcha", image));
    ASSERT_TRUE(lb.SetBody("acct/sdk/v4/refreshCaptcha", "ab"));
    // Only the number 0 and the text "0" choose showCaptcha. The text "00", true and a missing
    // type_show all lead to refreshCaptcha.
    struct Case {
        const char* args;
        const char* path;
    } cases[] = {
        {R"({"captcha_key":"K","type_show":0})", "acct/sdk/v4/showCaptcha"},
        {R"({"captcha_key":"K","type_show":"0"})", "acct/sdk/v4/showCaptcha"},
        {R"({"captcha_key":"K","type_show":1})", "acct/sdk/v4/refreshCaptcha"},
        {R"({"captcha_key":"K","type_show":"1"})", "acct/sdk/v4/refreshCaptcha"},
        {R"({"captcha_key":"K","type_show":"00"})", "acct/sdk/v4/refreshCaptcha"},
        {R"({"captcha_key":"K","type_show":true})", "acct/sdk/v4/refreshCaptcha"},
        {R"({"captcha_key":"K"})", "acct/sdk/v4/refreshCaptcha"},
    };
    // The image's bytes in base64, made outside the code under test.
    const std::string allBytes =
        "data:image/jpeg;base64,AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        webtest::Replies page;
        // Several cases use the same path, so each one counts from the number seen before it.
        size_t before = lb.RequestsOf(c.path).size();
        service->OnShowCaptcha(c.args, page.Reply());
        std::string answer = page.Wait(1);
        bool show = std::string(c.path).find("show") != std::string::npos;
        // The two bytes "ab" become "YWI=", which also covers base64 padding.
        EXPECT_EQ(answer, show ? allBytes : "data:image/jpeg;base64,YWI=");
        nlohmann::json seen = lb.RequestsOf(c.path);
        ASSERT_EQ(seen.size(), before + 1);
        // showCaptcha sends the device_id as well; refreshCaptcha does without it.
        EXPECT_EQ(webtest::FieldNames(seen.back()),
                  show ? "app_id,captcha_key,device_id,sign,ts" : "app_id,captcha_key,sign,ts");
        EXPECT_EQ(webtest::Field(seen.back(), "captcha_key"), "K");
        EXPECT_TRUE(webtest::SignedWith(seen.back(), "APPKEY"));
    }
    // A failed request gets the net-error text with its result, not a data URL.
    params->merro_sdk_url = lb.RefusedUrl("acct");
    // The base URL now points to a refused connection, which gives net error 3; a time-out gives
    // net error 1.
    webtest::Replies page;
    service->OnShowCaptcha(R"({"type_show":0})", page.Reply());
    EXPECT_EQ(page.Wait(1), "{\"status\":1,\"data\":[],\"desc\":\"net error 3\"}");
}

// Follows the chain from validation to login or registration. The page gets one reply for the
// whole chain: the answer of the last request made.
TEST_F(OrvellServiceFixture, CaptchaValidationLeadsToLoginOrRegistration) {
    lb.Route({{"path", "acct/sdk/v7/login"}, {"body", "login answer"}});
    lb.Route({{"path", "acct/sdk/v7/register"}, {"body", "register answer"}});
    // A case without a validation answer has empty captcha_params: the service skips the
    // validation and sends the page's own verify_token. "Register" with a capital letter leads to
    // a login, so action_type is compared exactly.
    struct Case {
        const char* validation;  // the service's answer, or null: no validation is asked
        const char* args;
        const char* next;     // "login", "register" or "" (none)
        const char* reply;    // what the page gets
        const char* token;    // verify_token of the login or registration
        const char* warning;  // status of the warning record, or null
    } cases[] = {
        {R"({"status":0,"data":{"verify_token":"VT"}})",
         R"({"captcha_type":"slide","captcha_params":{"b":1,"a":"x"},"username":"al","password":"p","action_type":"login"})",
         "login", "login answer", "VT", nullptr},
        {R"({"status":0,"data":{}})", R"({"captcha_params":"raw","username":"al","action_type":"register"})", "register",
         "register answer", "", nullptr},
        {R"({"status":0})", R"({"captcha_params":"raw","action_type":"Register"})", "login", "login answer", "", nullptr},
        {R"({"status":5,"desc":"no"})", R"({"captcha_params":"raw","username":"al"})", "", R"({"status":5,"desc":"no"})",
         "", "5"},
        {"not json", R"({"captcha_params":"raw"})", "", "not json", "", "-1"},
        {nullptr, R"({"captcha_params":"","action_type":"register","verify_token":"page","username":"al"})", "register",
         "register answer", "page", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // Each case routes the same path again, so the newest route has to be the one that
        // answers.
        if (c.validation) lb.Route({{"path", "acct/sdk/v7/captchaValidate"}, {"body", c.validation}});
        size_t validations = lb.RequestsOf("acct/sdk/v7/captchaValidate").size();
        size_t logins = lb.RequestsOf("acct/sdk/v7/login").size();
        size_t registrations = lb.RequestsOf("acct/sdk/v7/register").size();
        size_t records = Geetest().size();
        webtest::Replies page;
        service->OnCaptchaValidate(c.args, page.Reply());
        EXPECT_EQ(page.Wait(1), c.reply);
        // The chain may go on after the page's reply. Counting once the tasks are idle catches a
        // second reply or an unwanted request.
        ASSERT_TRUE(service->Tasks().WaitIdle(20000));
        EXPECT_EQ(page.Count(), 1u);
        EXPECT_EQ(lb.RequestsOf("acct/sdk/v7/captchaValidate").size(), validations + (c.validation ? 1 : 0));
        std::string next = c.next;
        EXPECT_EQ(lb.RequestsOf("acct/sdk/v7/login").size(), logins + (next == "login" ? 1 : 0));
        EXPECT_EQ(lb.RequestsOf("acct/sdk/v7/register").size(), registrations + (next == "register" ? 1 : 0));
        if (!next.empty()) {
            nlohmann::json sent = lb.RequestsOf("acct/sdk/v7/" + next).back();
            // The token comes from the validation's data; without one there, an empty verify_token
            // is sent.
            EXPECT_EQ(webtest::Field(sent, "verify_token"), c.token);
        }
        // A record is raised only in the two cases where validation fails: status 5, and -1 for an
        // answer that is not JSON.
        ASSERT_EQ(Geetest().size(), records + (c.warning ? 1 : 0));
        if (c.warning) {
            MonitorWarnRecord r = Geetest().back();
            EXPECT_EQ(r.texts[11], "100007");
            EXPECT_EQ(r.texts[12], c.warning);
            EXPECT_EQ(r.texts[14],
                      std::string("[G-1] \xe6\x8e\xa5\xe5\x8f\xa3: /sdk/v7/captchaValidate \xe5\xbc\x82\xe5\xb8\xb8: ") + c.warning);
        }
    }
    // The first case sent captcha_params as an object. It goes out as compact JSON text with
    // sorted keys, so b before a becomes a before b.
    nlohmann::json first = lb.RequestsOf("acct/sdk/v7/captchaValidate")[0];
    EXPECT_EQ(webtest::FieldNames(first),
              "app_id,captcha_params,captcha_type,device_id,device_info,language,sign,ts");
    EXPECT_EQ(webtest::Field(first, "captcha_params"), "{\"a\":\"x\",\"b\":1}");
    EXPECT_EQ(webtest::Field(first, "captcha_type"), "slide");
    EXPECT_TRUE(webtest::SignedWith(first, "APPKEY"));
    // The user name and password given with the captcha are carried over into the login that
    // follows.
    EXPECT_EQ(webtest::Field(lb.RequestsOf("acct/sdk/v7/login")[0], "username"), "al");
    EXPECT_EQ(webtest::Field(lb.RequestsOf("acct/sdk/v7/login")[0], "password"), "p");
}

// Every request ends: a service that never answers gives the net-error text of a time-out; the
// completion runs before the page's own answer.
TEST_F(OrvellServiceFixture, RequestTasksAnswerInOrderAndWithinTheirLimit) {
    // The stall of 15 s is far longer than the 5 s request limit set in Prepare, so this request
    // can only end by its time-out.
    lb.Route({{"path", "acct/mute"}, {"stall_before_headers", true}, {"stall_ms", 15000}});
    lb.Route({{"path", "acct/ok"}, {"body", "fine"}});
    // Completions and replies run on the service's tasks, so the list they share needs a lock.
    std::mutex mutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(what);
    };
    JsReply reply = [&](const std::string& text) {
        note("reply " + text);
        return true;
    };
    auto start = std::chrono::steady_clock::now();
    // The completion also receives the reply but leaves it unused; the page is still answered
    // after it.
    service->PostAccountRequest("/mute", reply, {{"a", "1"}}, true, [&](std::string answer, JsReply) { note("answer " + answer); });
    service->PostAccountRequest("/ok", reply, {{"a", "1"}}, true, [&](std::string answer, JsReply) { note("answer " + answer); });
    ASSERT_TRUE(service->Tasks().WaitIdle(20000));
    // 12 s lies between the limit of 5 s and the stall of 15 s, so passing shows that the limit
    // ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    const std::string timedOut = "{\"status\":1,\"data\":[],\"desc\":\"net error 1\"}";
    EXPECT_EQ(order, (std::vector<std::string>{"answer fine", "reply fine", "answer " + timedOut, "reply " + timedOut}))
        << "the quick request did not wait for the stalled one";
}
