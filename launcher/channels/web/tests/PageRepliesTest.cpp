// The page's replies the channel keeps for its requests: the stand-ins reach the reply until the
// exit step drops it; the reply (the browser library's code) never outlives the drop, and the drop
// never destroys a reply while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PageReplies.h"

using namespace GAMELAUNCHER;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// A reply as the library makes it: it holds the library's token and records what it heard.
struct LibraryReply {
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
    JsReply Make() const {
        auto t = token;
        auto h = heard;
        return [t, h](const std::string& text) {
            h->push_back(text);
            return true;
        };
    }
};

}  // namespace

TEST(PageReplies, StandInsReachTheReplyUntilDroppedAndNothingAfter) {
    PageReplies replies;
    LibraryReply library;
    EXPECT_FALSE(replies.Keep(JsReply())) << "an empty reply stays empty";
    JsReply standIn = replies.Keep(library.Make());
    JsReply requestsCopy = standIn;
    EXPECT_TRUE(standIn("code"));
    EXPECT_EQ(replies.Kept(), 1u);

    EXPECT_TRUE(replies.DropAll(steady_clock::now() + milliseconds(1000)));
    EXPECT_EQ(library.token.use_count(), 1) << "the reply outlived the drop";
    EXPECT_EQ(replies.Kept(), 0u);
    EXPECT_FALSE(requestsCopy("late login"));
    EXPECT_EQ(*library.heard, std::vector<std::string>{"code"});

    // A reply handed in after the drop is not kept: its stand-in is empty and the reply gone.
    LibraryReply later;
    EXPECT_FALSE(replies.Keep(later.Make()));
    EXPECT_EQ(later.token.use_count(), 1);
    standIn = nullptr;  // stand-ins that go after the drop touch nothing
    requestsCopy = nullptr;
}

TEST(PageReplies, TheLastStandInTakesItsReplyWithIt) {
    PageReplies replies;
    LibraryReply first, second;
    JsReply a = replies.Keep(first.Make());
    JsReply b = replies.Keep(second.Make());
    JsReply aCopy = a;
    a = nullptr;
    EXPECT_EQ(first.token.use_count(), 2) << "a copy still stands in";
    aCopy = nullptr;
    EXPECT_EQ(first.token.use_count(), 1);
    EXPECT_EQ(second.token.use_count(), 2);
    EXPECT_EQ(replies.Kept(), 1u);
}

// A reply being called on a request's thread: the drop waits for it up to its deadline. Back in
// time, the reply goes with the drop; still running at the deadline, it is left alone.
TEST(PageReplies, DropWaitsForAReplyBeingCalledUntilItsDeadline) {
    for (bool backInTime : {true, false}) {
        SCOPED_TRACE(backInTime ? "back in time" : "still running");
        PageReplies replies;
        auto token = std::make_shared<int>(0);
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, release = false, returned = false;
        JsReply standIn = replies.Keep([token, &mutex, &changed, &inside, &release](const std::string&) {
            std::unique_lock<std::mutex> lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return true;
        });
        std::thread request([&] {
            standIn("answer");
            std::lock_guard<std::mutex> lock(mutex);
            returned = true;
        });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return inside; });
        }
        std::thread releaser([&] {
            std::this_thread::sleep_for(milliseconds(backInTime ? 200 : 1500));
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
            changed.notify_all();
        });
        EXPECT_EQ(replies.DropAll(steady_clock::now() + milliseconds(backInTime ? 10000 : 300)), backInTime)
            << "a drop that left a running reply says so";
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(release, backInTime) << "the drop did not wait for the running reply, or waited past its deadline";
        }
        // Back in time the reply went with the drop; still running, it was left alone.
        EXPECT_EQ(token.use_count(), backInTime ? 1 : 2);
        releaser.join();
        request.join();
        EXPECT_TRUE(returned);
    }
}
