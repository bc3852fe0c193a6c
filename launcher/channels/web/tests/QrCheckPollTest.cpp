// The QR-code check polls against the loopback account service, on the manual clock: each round
// waits 3 s of the clock, then asks /qr/check with a signed form.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ManualChannelClock.h"
#include "QrCheckPoll.h"
#include "WebTestSupport.h"
#include "foundation/md5.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

bool WaitFor(const std::function<bool()>& done, unsigned ms) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(10);
    }
    return true;
}

struct Results {
    std::mutex lock;
    std::vector<std::string> answers;
    QrCheckPolls::Callback Callback() {
        return [this](const std::string& a) {
            std::lock_guard<std::mutex> hold(lock);
            answers.push_back(a);
        };
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> hold(lock);
        return answers;
    }
};

struct PollFixture : ::testing::Test {
    qvtest::Loopback lb;
    ManualChannelClock clock;
    QrCheckPolls polls{clock.Clock()};
    Results results;

    void SetUp() override { ASSERT_TRUE(lb.Ready()) << "loopback fixture not running"; }
    QrCheckPollTask Request(const std::string& id = "Q1", int limit = 180) {
        QrCheckPollTask r;
        r.url = lb.Url("acct/qr/check");
        r.appId = "346";
        r.appKey = "APPKEY";
        r.qrcodeId = id;
        r.scanType = "login";
        r.limitSeconds = limit;
        return r;
    }
    void Answers(const std::vector<std::string>& bodies) {
        nlohmann::json seq = nlohmann::json::array();
        for (const auto& b : bodies) seq.push_back({{"body", b}});
        ASSERT_TRUE(lb.Route({{"path", "acct/qr/check"}, {"sequence", seq}}));
    }
    bool Finished(unsigned ms = 20000) {
        DWORD start = GetTickCount();
        while (polls.Running() > 0) {
            if (GetTickCount() - start > ms) return false;
            Sleep(10);
        }
        return true;
    }
    size_t Checks() { return lb.RequestsOf("acct/qr/check").size(); }
};

}  // namespace

// The code confirmed at the first round: one signed request after one 3-second wait, the answer
// to the callback.
TEST_F(PollFixture, ConfirmedAtTheFirstRound) {
    clock.SetUnixSeconds(1700000000);
    Answers({R"({"status":0,"data":{"uuid":"u1"}})"});
    uint64_t before = clock.NowMs();
    polls.Start(Request(), results.Callback());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(results.Get(), std::vector<std::string>{R"({"status":0,"data":{"uuid":"u1"}})"});
    ASSERT_EQ(Checks(), 1u);
    nlohmann::json check = lb.RequestsOf("acct/qr/check")[0];
    EXPECT_EQ(webtest::FieldNames(check), "app_id,id,scan_type,sign,ts");
    EXPECT_EQ(webtest::Field(check, "id"), "Q1");
    EXPECT_EQ(webtest::Field(check, "scan_type"), "login");
    EXPECT_EQ(webtest::Field(check, "ts"), "1700000003");
    EXPECT_EQ(webtest::Field(check, "sign"),
              GetStringMd5("app_id=346&id=Q1&scan_type=login&ts=1700000003APPKEY"));
    EXPECT_GE(clock.NowMs() - before, 3000u);
    EXPECT_LT(clock.NowMs() - before, 3200u);
}

// What does not end a poll: a failed round, a status that is not the number 0, an answer that is
// no JSON; the limit ends it with the time-out text after its last round.
TEST_F(PollFixture, OnlyStatusNumberZeroEndsThePollElseTheLimit) {
    Answers({R"({"status":"0"})", "not json", R"({"status":1})", R"({"data":[]})", R"({"status":0,"n":5})"});
    polls.Start(Request(), results.Callback());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(results.Get(), std::vector<std::string>{R"({"status":0,"n":5})"});
    EXPECT_EQ(Checks(), 5u);

    // Limit 9: rounds at 3 and 6 s ask, the third wait reaches the limit.
    Answers({R"({"status":1})"});
    polls.Start(Request("Q2", 9), results.Callback());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(results.Get().back(), "{\"status\":1, \"data\":[], \"desc\":\"time out!\"}");
    EXPECT_EQ(Checks(), 7u);

    // A service that cannot be reached: silent rounds, then the time-out.
    QrCheckPollTask refused = Request("Q3", 12);
    refused.url = lb.RefusedUrl("acct/qr/check");
    polls.Start(refused, results.Callback());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(results.Get().size(), 3u);
    EXPECT_EQ(results.Get().back(), kQrCheckTimeOut);
}

// The login limit: 59 requests, the time-out after the 60th wait; an empty id is sent as it is.
TEST_F(PollFixture, LoginLimitAndEmptyId) {
    Answers({R"({"status":2})"});
    polls.Start(Request("", 180), results.Callback());
    ASSERT_TRUE(Finished(60000));
    EXPECT_EQ(Checks(), 59u);
    EXPECT_EQ(webtest::Field(lb.RequestsOf("acct/qr/check")[0], "id"), "");
    EXPECT_EQ(results.Get(), std::vector<std::string>{kQrCheckTimeOut});
}

// Stopped before it starts: nothing is asked, nothing is called. Stopped or ended while running:
// the poll ends at its next look, without its callback; a poll's own end flag ends only it.
TEST_F(PollFixture, StopFlagsEndPollsSilently) {
    Answers({R"({"status":1})"});
    polls.SetStop(true);
    polls.Start(Request(), results.Callback());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Checks(), 0u);
    EXPECT_TRUE(polls.SetStop(false));

    QrCheckPollTask own = Request("OWN", 100000);
    own.ended = std::make_shared<std::atomic<bool>>(false);
    polls.Start(own, results.Callback());
    polls.Start(Request("OTHER", 100000), results.Callback());
    ASSERT_TRUE(WaitFor([&] { return Checks() >= 4; }, 20000));
    *own.ended = true;
    ASSERT_TRUE(WaitFor([&] { return polls.Running() == 1; }, 20000));
    polls.SetStop(true);
    ASSERT_TRUE(Finished());
    EXPECT_TRUE(results.Get().empty());

    // EndAll (the owner's destruction) ends and joins every poll; later starts do nothing.
    polls.SetStop(false);
    polls.Start(Request("A", 100000), results.Callback());
    ASSERT_TRUE(WaitFor([&] { return Checks() >= 6; }, 20000));
    EXPECT_TRUE(polls.EndAll(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(polls.Running(), 0u);
    polls.Start(Request("B", 100000), results.Callback());
    EXPECT_EQ(polls.Running(), 0u);
    EXPECT_TRUE(results.Get().empty());
}
