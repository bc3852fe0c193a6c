#include "foundation/download_places.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A dropped download's place is free at once, its thread counted until it ends; threads are
// bounded apart, so that drops cannot pile them up.
TEST(DownloadPlaces, ADropFreesThePlaceAtOnceAndThreadsStayBounded) {
    DownloadPlaces places(2, 5);
    std::vector<std::unique_ptr<DownloadPlaces::Hold>> holds;
    auto take = [&] {
        if (!places.Take()) return false;
        holds.push_back(std::make_unique<DownloadPlaces::Hold>(places));
        return true;
    };
    ASSERT_TRUE(take());
    ASSERT_TRUE(take());
    EXPECT_FALSE(take()) << "both places taken";
    EXPECT_TRUE(places.Full());

    // Dropped: the places are free (twice over changes nothing), the threads still end.
    for (auto& hold : holds) {
        hold->FreePlace();
        hold->FreePlace();
    }
    EXPECT_EQ(places.PlacesTaken(), 0);
    EXPECT_EQ(places.Threads(), 2);
    ASSERT_TRUE(take());
    ASSERT_TRUE(take());
    holds[2]->FreePlace();
    ASSERT_TRUE(take());
    EXPECT_EQ(places.Threads(), 5);
    EXPECT_EQ(places.PlacesTaken(), 2);
    holds[3]->FreePlace();
    EXPECT_FALSE(take()) << "a place is free, but every thread is taken";
    EXPECT_TRUE(places.Full());
    EXPECT_FALSE(places.WaitThreadsEnded(0));

    // A thread's end gives its place back too, once.
    holds[4]->ThreadEnded();
    EXPECT_EQ(places.PlacesTaken(), 0);
    EXPECT_EQ(places.Threads(), 4);
    for (size_t i = 0; i < 4; ++i) holds[i]->ThreadEnded();
    EXPECT_EQ(places.PlacesTaken(), 0);
    EXPECT_TRUE(places.WaitThreadsEnded(0));
}

namespace {

// Waits (10 s at most) until the condition holds.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

// The decodes of a pool take turns: one runs at a time; a download waiting for its turn that its
// window drops gives up at once without a turn, and the next still wanted takes the turn once it
// is free.
TEST(DownloadPlaces, DecodesTakeTurnsAndADroppedWaiterTakesNone) {
    DownloadPlaces places(4, 8);
    ASSERT_TRUE(places.BeginDecode([] { return true; }));  // an image decodes

    // A download whose transfer ended waits for its turn, then is dropped by its window.
    ASSERT_TRUE(places.Take());
    DownloadPlaces::Hold dropped(places);
    std::atomic<bool> droppedWanted{true};
    std::atomic<int> droppedGot{-1};
    std::thread first([&] { droppedGot = places.BeginDecode([&] { return droppedWanted.load(); }) ? 1 : 0; });
    EXPECT_TRUE(WaitFor([&] { return places.DecodesWaiting() == 1; }));
    EXPECT_EQ(-1, droppedGot.load()) << "a second decode ran at once";
    droppedWanted = false;
    dropped.FreePlace();  // the window's drop frees the place and wakes the waiter
    const bool gaveUp = WaitFor([&] { return droppedGot.load() != -1; });
    if (!gaveUp) places.EndDecode();  // let it end before the test does
    first.join();
    EXPECT_TRUE(gaveUp) << "the dropped waiter still waited";
    EXPECT_EQ(0, droppedGot.load()) << "a dropped download took a turn";

    // One still wanted waits, and takes the turn once the running decode gives it back.
    std::atomic<int> wantedGot{-1};
    std::thread second([&] { wantedGot = places.BeginDecode([] { return true; }) ? 1 : 0; });
    EXPECT_TRUE(WaitFor([&] { return places.DecodesWaiting() == 1; }));
    EXPECT_EQ(-1, wantedGot.load());
    places.EndDecode();
    EXPECT_TRUE(WaitFor([&] { return wantedGot.load() == 1; }));
    second.join();
    places.EndDecode();
    EXPECT_EQ(1, places.MostDecodesAtOnce());
    dropped.ThreadEnded();
}
