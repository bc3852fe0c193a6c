// The binder against the union-account service on the loopback server: the bodies byte for byte,
// the usertypes answers, the bind and upgrade answers, the three tries and the certificate check.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "AccountBindRequest.h"
#include "BindingTestSupport.h"
#include "LogCapture.h"
#include "MrvAccountBinder.h"

using namespace GAMELAUNCHER;
using bindtest::Results;
using bindtest::UnionAccountService;
using bindtest::WaitPumping;

namespace {

// The binder's window, a recorder of the upgrade-only flag.
struct WindowRecorder {
    // Counted rather than flagged, so a case can require exactly one opening as well as none.
    std::atomic<int> opened{0};
    std::atomic<bool> upgradeOnly{false};
};
// The lambda in Binder captures nothing and writes here, so this state outlives a single query. A
// test that reads it must clear it first.
WindowRecorder g_window;

// The binder under test for the service at that origin, with the recorder for its window.
MrvAccountBinder& Binder(const std::string& origin) {
    return bindtest::KeptBinder(origin, [](bool upgrade) {
        // The flag is stored before the count goes up: a wait that sees opened above 0 then reads
        // the flag of that same opening. In the other order it could read the previous value.
        g_window.upgradeOnly = upgrade;
        ++g_window.opened;
    });
}

// Start takes 2942 before 9001, while the bodies carry 9001 first, as game_id, and 2942 second, as
// op_id. Both are plain strings, so a swap would still compile and show up only in the body
// comparisons.
void StartBinding(MrvAccountBinder& binder, Results& results, const std::string& ticket = "14000000a1b2") {
    // The recorded window opens no page: the real shell is never reached.
    binder.Start(ChannelShell::Real(), nullptr, results.Callback(), "2942", "9001", ticket, "https://game.example.org/");
}

}  // namespace

TEST(MrvAccountBinder, UserTypesAnswers) {
    UnionAccountService service;
    ASSERT_TRUE(service.lb.Ready());
    MrvAccountBinder& binder = Binder(service.Origin());
    // The code may be a number or a string, and may be absent when the account is there. 141243
    // and 141247 open the login model, 141242 and 141248 the upgrade-only one. An unknown code
    // such as 7 is not passed on: it ends as -2, like an account that is not a string or an answer
    // that is no JSON object.
    const struct {
        const char* answer;
        int code;  // 1000: the window opens in the login model, 1001 upgrade-only
        const char* data;
    } cases[] = {
        {R"({"code":0,"data":{"mrv_account":"mrv-77"}})", 0, "mrv-77"},
        {R"({"data":{"mrv_account":"mrv-78"}})", 0, "mrv-78"},
        {R"({"code":"141247"})", 1000, ""},
        {R"({"code":141243})", 1000, ""},
        {R"({"code":141242})", 1001, ""},
        {R"({"code":"141248"})", 1001, ""},
        {R"({"code":0,"data":{"mrv_account":5}})", -2, "data error!"},
        {R"({"code":7})", -2, "data error!"},
        {R"([1,2])", -2, "data error!"},
        {R"(<html>)", -2, "data error!"},
    };
    WindowRecorder& window = g_window;
    for (const auto& c : cases) {
        // The recorder is shared by the rows, so a leftover count from the previous row would end
        // the wait below at once.
        window.opened = 0;
        window.upgradeOnly = false;
        Results results;
        // The binder is the same for the whole table; starting it again hands it this row's fresh
        // Results.
        StartBinding(binder, results);
        // The answer has to be in place before the query goes out.
        ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("usertypes")}, {"body", c.answer}}));
        binder.QueryUserTypes();
        // A row ends either in a result or in an opened window, so the wait accepts both and the
        // checks below tell them apart.
        ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0 || window.opened > 0; }, 20000)) << c.answer;
        if (c.code >= 1000) {
            EXPECT_EQ(1, window.opened.load()) << c.answer;
            EXPECT_EQ(c.code == 1001, window.upgradeOnly.load()) << c.answer;
            // Opening the window is not an answer yet: the callback must stay silent.
            EXPECT_EQ(0u, results.Count()) << c.answer;
        } else {
            EXPECT_EQ(0, window.opened.load()) << c.answer;
            EXPECT_EQ(std::make_pair(c.code, std::string(c.data)), results.Last()) << c.answer;
        }
    }
}

TEST(MrvAccountBinder, BodiesAreTheFixedFieldsWithEveryValueEncoded) {
    UnionAccountService service;
    MrvAccountBinder& binder = Binder(service.Origin());
    Results results;
    // The ticket holds & and = on purpose. Unencoded, it would end early and add a second op_id
    // field; encoded, it stays one value, tk%26op_id%3D1.
    StartBinding(binder, results, "tk&op_id=1");
    // Two different values, so that password and password_re cannot be mixed up unnoticed.
    const std::string md5a = "e10adc3949ba59abbe56e057f20f883e", md5b = "25d55ad283aa400af464c76d713c07ad";
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk%26op_id%3D1", binder.UserTypesBody());
    // With is_login=1 the fourth argument is empty, and neither nick_name nor password_re is sent.
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk%26op_id%3D1&is_login=1&user=a.b%40mail.example.org&password=" + md5a,
              binder.BindBody(1, "a.b@mail.example.org", md5a, ""));
    // With is_login=0 the user is sent a second time as nick_name, and the repeated password
    // follows as password_re.
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk%26op_id%3D1&is_login=0&user=x%40y.io&password=" + md5a +
                  "&nick_name=x%40y.io&password_re=" + md5b,
              binder.BindBody(0, "x@y.io", md5a, md5b));
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=tk%26op_id%3D1&user=x%40y.io&password=" + md5a,
              binder.UpgradeBody("x@y.io", md5a));

    // What the service receives is that body, posted as a plain form.
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("usertypes")},
                                  {"json", {{"code", 0}, {"data", {{"mrv_account", "m"}}}}}}));
    binder.QueryUserTypes();
    ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0; }, 20000));
    nlohmann::json seen = service.lb.RequestsOf(UnionAccountService::Path("usertypes"));
    // A query that succeeds at the first try posts once, with no repeat.
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("POST", seen[0]["method"]);
    EXPECT_EQ(binder.UserTypesBody(), seen[0]["body"]);
}

TEST(MrvAccountBinder, BindAndUpgradeAnswers) {
    // base64 of {"osdk_user_id":"9"}, {"osdk_user_id":""} and "9" (made with Python's base64).
    const std::string ticket = "eyJvc2RrX3VzZXJfaWQiOiI5In0=";
    const std::string emptyId = "eyJvc2RrX3VzZXJfaWQiOiIifQ==";
    const std::string notObject = "Ijki";
    // A nonzero result wins over the text: 3 comes back as 3 with "request error!". A numeric
    // service code is kept even without a msg, so 3 gives "data error!" under its own number,
    // while the code true becomes -1. The two parsers differ on empty values: bind refuses an
    // empty osdk_user_id, upgrade accepts an empty mrv_account.
    const struct {
        bool upgrade;
        int result;
        std::string answer;
        int code;
        std::string text;
    } cases[] = {
        {false, 0, R"({"code":0,"data":{"osdk_ticket":")" + ticket + R"("}})", 0, "9"},
        {false, 0, R"({"code":"0","data":{"osdk_ticket":")" + ticket + R"("}})", 0, "9"},
        {false, 0, R"({"code":0,"data":{"osdk_ticket":")" + emptyId + R"("}})", -1, "data error!"},
        {false, 0, R"({"code":0,"data":{"osdk_ticket":")" + notObject + R"("}})", -1, "data error!"},
        {false, 0, R"({"code":0,"data":{"osdk_ticket":"@@@"}})", -1, "data error!"},
        {false, 0, R"({"code":141250,"msg":"Account exists."})", 141250, "Account exists."},
        {false, 0, R"({"code":3})", 3, "data error!"},
        {false, 0, R"({"code":true})", -1, "data error!"},
        {false, 0, "no json", -1, "data error!"},
        {false, 3, "", 3, "request error!"},
        {true, 0, R"({"code":0,"data":{"mrv_account":"mrv-5"}})", 0, "mrv-5"},
        {true, 0, R"({"code":0,"data":{"mrv_account":""}})", 0, ""},
        {true, 0, R"({"code":0,"data":{"mrv_account":5}})", -1, "data error!"},
        {true, 0, R"({"code":0,"data":{}})", -1, "data error!"},
        {true, 0, R"({"code":0,"data":{"osdk_ticket":")" + ticket + R"("}})", -1, "data error!"},
        {true, 0, R"({"code":5,"msg":"Wrong password."})", 5, "Wrong password."},
    };
    for (const auto& c : cases) {
        // No row expects 999, so a handler that is never called fails the row.
        int code = 999;
        std::string text;
        // The handler writes to this pass's locals, and the checks follow directly: the parsers
        // have to call it before they return.
        AccountAnswerFn handler = [&](const int& k, const std::string& t) {
            code = k;
            text = t;
        };
        if (c.upgrade)
            ParseUpgradeAnswer(c.result, c.answer, handler);
        else
            ParseBindAnswer(c.result, c.answer, handler);
        EXPECT_EQ(c.code, code) << c.answer;
        EXPECT_EQ(c.text, text) << c.answer;
    }
}

TEST(MrvAccountBinder, ThreeTriesThenTheAnswerAndTheTicketMaskedInTheLog) {
    UnionAccountService service;
    MrvAccountBinder& binder = Binder(service.Origin());
    Results results;
    StartBinding(binder, results);
    // Two connections reset, then the answer: the third try gets it.
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("usertypes")},
                                  {"fail_times", 2},
                                  {"fail_status", "reset"},
                                  {"json", {{"code", 0}, {"data", {{"mrv_account", "mrv-3"}}}}}}));
    binder.QueryUserTypes();
    ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0; }, 30000));
    EXPECT_EQ(std::make_pair(0, std::string("mrv-3")), results.Last());
    // Two resets plus the answered try make three requests.
    EXPECT_EQ(3u, service.lb.RequestsOf(UnionAccountService::Path("usertypes")).size());

    // Three failures are the last word: "Request failed!".
    const size_t before = service.lb.RequestsOf(UnionAccountService::Path("usertypes")).size();
    // A new recorder is needed, since the first already holds an answer and would satisfy the wait
    // immediately.
    Results failed;
    StartBinding(binder, failed);
    // Five failures exceed the three tries, so the code 0 answer is never reached and a fourth try
    // would show in the count.
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("usertypes")},
                                  {"fail_times", 5},
                                  {"fail_status", "reset"},
                                  {"json", {{"code", 0}}}}));
    binder.QueryUserTypes();
    ASSERT_TRUE(WaitPumping([&] { return failed.Count() > 0; }, 30000));
    EXPECT_EQ(std::make_pair(-1, std::string("Request failed!")), failed.Last());
    // The service still lists the first query's requests, so the count is compared with the one
    // taken before: 3 + 3 = 6.
    EXPECT_EQ(before + 3, service.lb.RequestsOf(UnionAccountService::Path("usertypes")).size());

    // The mask keeps the length, 12 here, and leaves the neighbouring fields alone. The raw string
    // needs its x delimiter because the masked text itself contains a parenthesis followed by a
    // quote.
    EXPECT_EQ(R"x({"code":0,"data":{"osdk_ticket":"***(12)","x":1}})x",
              AccountBindRequest::MaskedForLog(R"({"code":0,"data":{"osdk_ticket":"eyJvc2RrIjoi","x":1}})"));
}

// A ticket of any length is masked on the request's own thread, and the answer still arrives.
TEST(MrvAccountBinder, AHugeTicketIsMaskedAndTheAnswerArrives) {
    UnionAccountService service;
    ASSERT_TRUE(service.lb.Ready());
    const std::string ticket(20000, 'T');
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("usertypes")},
                                  {"body", R"({"code":0,"data":{"osdk_ticket":")" + ticket +
                                               R"(","mrv_account":"mrv-20k"}})"}}));
    // The capture starts before the query, so the masked answer falls within it.
    LogCapture log;
    MrvAccountBinder& binder = Binder(service.Origin());
    Results results;
    StartBinding(binder, results);
    binder.QueryUserTypes();
    ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0; }, 20000));
    EXPECT_EQ(std::make_pair(0, std::string("mrv-20k")), results.Last());
    // The dump is cut to 2000 characters to keep a failure message readable.
    EXPECT_TRUE(log.Holds(LR"j("osdk_ticket":"***(20000)","mrv_account":"mrv-20k")j")) << log.Dump().substr(0, 2000);
    EXPECT_FALSE(log.Holds(L"TTTT"));
}

TEST(MrvAccountBinder, AServiceWithoutATrustedCertificateIsNotAsked) {
    UnionAccountService service;
    // This binder gets the self-signed address instead of the plain origin used by the other
    // tests.
    MrvAccountBinder& binder = Binder(service.lb.SelfSignedUrl("svc"));
    Results results;
    StartBinding(binder, results);
    // The route would yield a success, so a -1 below cannot come from the answer's content.
    ASSERT_TRUE(service.lb.Route({{"path", UnionAccountService::Path("usertypes")},
                                  {"json", {{"code", 0}, {"data", {{"mrv_account", "m"}}}}}}));
    binder.QueryUserTypes();
    ASSERT_TRUE(WaitPumping([&] { return results.Count() > 0; }, 30000));
    // The caller sees the same result as after three reset connections.
    EXPECT_EQ(std::make_pair(-1, std::string("Request failed!")), results.Last());
}
