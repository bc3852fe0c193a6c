#include "foundation/download_places.h"

#include <gtest/gtest.h>

#include <memory>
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
