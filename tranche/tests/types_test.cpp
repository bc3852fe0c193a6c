/*
 * Checks the text for result codes, including codes outside the table, and the timed wait of
 * Event, which reports whether the event was set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tranche/tranche.h"

using namespace std::chrono;

TEST(ResultText, NamesOfTheTable) {
    EXPECT_STREQ(tranche::GetResultString(0), "SUCCESSED");
    EXPECT_STREQ(tranche::GetResultString(12), "CANCELED");
    EXPECT_STREQ(tranche::GetResultString(29), "HASH_VERIFY_NOT_PASS");
    EXPECT_STREQ(tranche::GetResultString(33), "NOT_CLEARLY_RESULT");
    // Out of the table: a text, never a read past its end.
    EXPECT_STREQ(tranche::GetResultString(34), "UNKNOWN_RESULT");
    EXPECT_STREQ(tranche::GetResultString(-1), "UNKNOWN_RESULT");
}

TEST(Event, WaitTimesOutWhenUnset) {
    tranche::Event e(false);
    auto t0 = steady_clock::now();
    EXPECT_FALSE(e.wait(100));
    // 95 instead of 100 leaves room for timer rounding.
    EXPECT_GE(steady_clock::now() - t0, milliseconds(95));
    EXPECT_FALSE(e.wait(0));
}

TEST(Event, SetDuringWaitReturnsAtOnce) {
    tranche::Event e(false);
    std::thread setter([&] {
        std::this_thread::sleep_for(milliseconds(50));
        e.set();
    });
    auto t0 = steady_clock::now();
    EXPECT_TRUE(e.wait(10000));
    // The bound lies far above the 50 ms delay and well below the 10 s timeout, so slow machines
    // still pass.
    EXPECT_LT(steady_clock::now() - t0, milliseconds(5000));
    setter.join();
    EXPECT_TRUE(e.isSetted());
    // A successful wait does not reset the event; it stays set until unset().
    EXPECT_TRUE(e.wait(0));
    e.unset();
    EXPECT_FALSE(e.isSetted());
    tranche::Event initiallySet(true);
    EXPECT_TRUE(initiallySet.wait(-5));
}
