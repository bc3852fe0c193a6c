#include "install_progress.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace GAMELAUNCHER;

namespace {

struct Recorded {
    int step;
    uint64_t done, total;
    bool operator==(const Recorded& o) const {
        return std::tie(step, done, total) == std::tie(o.step, o.done, o.total);
    }
};

class InstallProgressTest : public ::testing::Test {
protected:
    InstallProgress progress{[this](int step, uint64_t done, uint64_t total) { reports.push_back({step, done, total}); },
                             std::chrono::milliseconds(100), [this] { return now; }};
    void Wait(int ms) { now += std::chrono::milliseconds(ms); }

    std::chrono::steady_clock::time_point now{};
    std::vector<Recorded> reports;
};

}  // namespace

// The unpack fills the bar to 70, the moves and the clean-up from there to 100.
TEST_F(InstallProgressTest, UnpackThenMovesFillOneBar) {
    progress.Unpacked(0, 200);
    Wait(100);
    progress.Unpacked(100, 200);
    Wait(100);
    progress.Unpacked(200, 200);
    Wait(100);
    progress.Moved(0, 40);
    Wait(100);
    progress.Moved(20, 40);
    Wait(100);
    progress.Moved(40, 40);
    const std::vector<Recorded> expected = {{0, 0, 200},  {35, 100, 200}, {70, 200, 200},
                                            {70, 0, 40}, {85, 20, 40},   {100, 40, 40}};
    EXPECT_EQ(expected, reports);
}

// At most one report per interval, whatever the unpacker and the moves offer; the end of the
// install always.
TEST_F(InstallProgressTest, ReportsAtMostOncePerIntervalAndAlwaysTheEnd) {
    for (uint64_t i = 0; i <= 1000; ++i) {
        progress.Unpacked(i, 1000);
        Wait(1);
    }
    for (uint64_t i = 0; i <= 500; ++i) {
        progress.Moved(i, 500);
        Wait(1);
    }
    // 1,501 offers over 1.5 s: one every 100 ms, and the end.
    ASSERT_GE(reports.size(), 15u);
    ASSERT_LE(reports.size(), 17u);
    EXPECT_EQ((Recorded{100, 500, 500}), reports.back());
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].step, reports[i].step);
}

// A phase that reports less than before (moves counted again after a fallback, a second unpack of
// the same install) never takes the bar back; the same figures are not reported twice.
TEST_F(InstallProgressTest, NeverGoesBackNorRepeats) {
    progress.Moved(30, 40);
    Wait(100);
    progress.Unpacked(10, 100);
    Wait(100);
    progress.Moved(10, 40);
    Wait(100);
    progress.Moved(10, 40);
    Wait(100);
    progress.Moved(0, 0);
    const std::vector<Recorded> expected = {{92, 30, 40}, {92, 10, 100}, {92, 10, 40}, {100, 0, 0}};
    EXPECT_EQ(expected, reports);
}
