// The request tasks the web-account channels share: detached requests that may overlap, and the
// page's own requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "DetachedRequestTasks.h"
#include "LogCapture.h"
#include "foundation/string_util.h"
#include "WebAccountBridge.h"
#include "WebTestSupport.h"

using namespace GAMELAUNCHER;

// Two tasks run first to show overlap, then one that throws, then a Start after Stop. The order
// matters because Stop ends the object's use: every Start that should succeed has to come before
// it.
TEST(DetachedRequestTasks, RequestsOverlapAndNothingStartsAfterStop) {
    DetachedRequestTasks tasks;
    std::mutex mutex;
    std::condition_variable changed;
    bool secondRan = false;
    std::atomic<bool> firstSawSecond{false};
    // The first waits for the second: that ends only when the two run at once.
    ASSERT_TRUE(tasks.Start([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form returns the predicate's last value, so tasks run one after the other
        // leave false here after 5 s and fail the test instead of hanging it. The 5 s lie inside
        // the 10 s of WaitIdle below.
        firstSawSecond = changed.wait_for(lock, std::chrono::seconds(5), [&] { return secondRan; });
    }));
    ASSERT_TRUE(tasks.Start([&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so the change cannot fall between the first task's check of the
            // predicate and its sleep, where the notification would be lost.
            secondRan = true;
        }
        changed.notify_all();
    }));
    // The tasks hold references to this test's locals, so both must have ended before the result
    // is read.
    ASSERT_TRUE(tasks.WaitIdle(10000));
    EXPECT_TRUE(firstSawSecond);

    EXPECT_TRUE(tasks.Start([] { throw 1; })) << "a task's exception ends only the task";
    EXPECT_TRUE(tasks.WaitIdle(10000));

    // The deadline is already reached, yet Stop succeeds because WaitIdle has just seen the last
    // task end.
    EXPECT_TRUE(tasks.Stop(std::chrono::steady_clock::now()));
    std::atomic<bool> ran{false};
    EXPECT_FALSE(tasks.Start([&] { ran = true; }));
    // Gives a task that was started despite the refusal time to set the flag before it is read.
    EXPECT_TRUE(tasks.WaitIdle(1000));
    EXPECT_FALSE(ran);
}

TEST(PageRequest, MethodParamAndFailures) {
    qvtest::Loopback lb;
    ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "h5/get"}, {"body", "got"}},
        {{"path", "h5/post"}, {"body", "posted"}},
        {{"path", "h5/mute"}, {"stall_before_headers", true}, {"stall_ms", 8000}},
        {{"path", "h5/to-file"}, {"redirect", {{"status", 302}, {"location", "file:///c:/windows/win.ini"}}}},
    })));
    // A null method leaves the key out of the JSON altogether, which the table expects to act as
    // GET.
    auto args = [](const std::string& url, const std::string& param, const char* method) {
        nlohmann::json a = {{"url", url}, {"param", param}};
        if (method) a["method"] = method;
        return a.dump();
    };
    const std::string net = kNetErrorReply;
    // Only the exact text "POST" posts: with "post" the param a=1 moves into the query and the
    // server sees GET h5/get?a=1. For h5/to-file the server does get the request, but its redirect
    // to a file address ends in the net error reply, as does a file address asked for directly.
    struct Case {
        std::string args;
        std::string answer;
        const char* recorded;  // the request as the server saw it, or ""
        const char* method;
    } cases[] = {
        {args(lb.Url("h5/post"), "a=1&b=2", "POST"), "posted", "h5/post", "POST"},
        {args(lb.Url("h5/get"), "a=1", "post"), "got", "h5/get?a=1", "GET"},
        {args(lb.Url("h5/get"), "", nullptr), "got", "h5/get", "GET"},
        {args(lb.RefusedUrl("h5/get"), "", "GET"), net, "", ""},
        {args("file:///c:/windows/win.ini", "", "GET"), net, "", ""},
        {args(lb.Url("h5/to-file"), "", "GET"), net, "h5/to-file", "GET"},
        {"not json", net, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // The server's record grows over the cases, so each case compares with its own starting
        // count. Exactly one more request also rules out a silent retry.
        size_t before = *c.recorded ? lb.RequestsOf(c.recorded).size() : 0;
        EXPECT_EQ(RunPageRequest(c.args, 30, L"[test]"), c.answer);
        // With nothing recorded, the reply text is all there is to check.
        if (!*c.recorded) continue;
        nlohmann::json seen = lb.RequestsOf(c.recorded);
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back()["method"], c.method);
        if (std::string(c.method) == "POST") {
            EXPECT_EQ(seen.back()["body"], "a=1&b=2");
            EXPECT_EQ(seen.back()["headers"].dump().find("application/json"), std::string::npos);
        }
    }
    // A failed request is logged without the query, where a page may put a token or a password.
    {
        LogCapture log;
        const std::string refused = lb.RefusedUrl("h5/get");
        // The GET param becomes the query, and the logged size includes the question mark: 1 + 28
        // = 29 bytes.
        EXPECT_EQ(RunPageRequest(args(refused, "token=PageTok77&pwd=PagePw88", "GET"), 30, L"[test]"), net);
        // Here the query is already in the URL, 1 + 13 = 14 bytes; the POST param travels in the
        // body and is not counted.
        EXPECT_EQ(RunPageRequest(args(refused + "?sid=PageSid99", "a=1", "POST"), 30, L"[test]"), net);
        EXPECT_TRUE(log.Holds(Utf8ToWide("[test] request error url:" + refused + " (query of 29 bytes), error code:")))
            << log.Dump();
        EXPECT_TRUE(log.Holds(Utf8ToWide("[test] request error url:" + refused + " (query of 14 bytes), error code:")))
            << log.Dump();
        for (const wchar_t* secret : {L"PageTok77", L"PagePw88", L"PageSid99"}) {
            EXPECT_FALSE(log.Holds(secret)) << log.Dump();
        }
    }
    // A page request that the server never answers ends at its time limit.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunPageRequest(args(lb.Url("h5/mute"), "", "GET"), 1, L"[test]"), net);
    EXPECT_EQ(RunPageRequest(args(lb.Url("h5/mute"), "x", "POST"), 1, L"[test]"), net);
    // Two limits of 1 s fit well under 7 s, while waiting out even one 8 s stall would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
}
