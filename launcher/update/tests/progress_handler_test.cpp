#include "progress_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

using namespace GAMELAUNCHER;

namespace {

// Stops its loop before the destructor waits for it, so a failed assertion cannot hang the test.
struct Ticker : ProgressHandler {
    using ProgressHandler::ProgressHandler;
    ~Ticker() override { Stop(); }
};

struct Report {
    int step;
    int64_t total;
    int64_t done;
};

// Records what the ticker reports, from whichever thread.
struct Recorder {
    std::mutex lock;
    std::vector<Report> reports;
    std::vector<std::wstring> texts;
    int timeouts = 0;

    std::shared_ptr<UpdateParams> Params() {
        auto p = std::make_shared<UpdateParams>();
        p->progress_callback = [this](int s, int64_t t, int64_t d) {
            std::lock_guard<std::mutex> h(lock);
            reports.push_back({s, t, d});
        };
        p->launch_timeout_callback = [this] {
            std::lock_guard<std::mutex> h(lock);
            ++timeouts;
        };
        p->status_text_callback = [this](const std::wstring& t) {
            std::lock_guard<std::mutex> h(lock);
            texts.push_back(t);
        };
        return p;
    }
    size_t Count() {
        std::lock_guard<std::mutex> h(lock);
        return reports.size();
    }
    bool WaitFor(size_t n, int ms = 5000) {
        for (int i = 0; i < ms / 10; ++i) {
            if (Count() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The count once it has stopped changing: a loop told to end may still be between two waits,
    // and a loaded machine can delay it well past its interval.
    size_t WaitQuiet(int quietMs = 300, int maxMs = 10000) {
        size_t last = Count();
        for (int waited = 0, quiet = 0; waited < maxMs && quiet < quietMs; waited += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const size_t now = Count();
            quiet = now == last ? quiet + 10 : 0;
            last = now;
        }
        return last;
    }
    int Timeouts() {
        std::lock_guard<std::mutex> h(lock);
        return timeouts;
    }
};

class Source : public ProgressSource {
public:
    std::atomic<int> step{0};
    std::atomic<long long> done{0}, total{0};
    int GetStep() override { return step; }
    long long GetDownloaded() override { return done; }
    long long GetTotal() override { return total; }
};

}  // namespace

TEST(ProgressTicker, TimedModeCountsToTheEndStepWithZeroCounts) {
    Recorder rec;
    auto params = rec.Params();
    params->update_stop_event->set();  // left set by an earlier run: a new ticker clears it
    {
        Ticker ticker(params);
        EXPECT_FALSE(params->update_stop_event->isSetted());
        const auto t0 = std::chrono::steady_clock::now();
        ticker.Start(0, 5, 20, 0, nullptr);
        ASSERT_TRUE(rec.WaitFor(5));
        // A cycle is two waits of the interval.
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5 * 40 - 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ticker.Stop();
    }  // the destructor waits for the loop
    std::lock_guard<std::mutex> h(rec.lock);
    ASSERT_EQ(5u, rec.reports.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(i + 1, rec.reports[i].step);
        EXPECT_EQ(0, rec.reports[i].total);
        EXPECT_EQ(0, rec.reports[i].done);
    }
}

TEST(ProgressTicker, SourceModeReportsOnlyOnceTheTotalIsKnown) {
    Recorder rec;
    auto params = rec.Params();
    Source source;
    Ticker ticker(params);
    ticker.Start(0, 0, 10, 0, &source);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(0u, rec.Count());
    // SetStep reports at once, with the counts last read.
    ticker.SetStep(3);
    ticker.SetStep(3);
    ASSERT_EQ(1u, rec.Count());
    source.step = 40;
    source.done = 400;
    source.total = 1000;
    ASSERT_TRUE(rec.WaitFor(3));
    {
        std::lock_guard<std::mutex> h(rec.lock);
        EXPECT_EQ(40, rec.reports.back().step);
        EXPECT_EQ(1000, rec.reports.back().total);
        EXPECT_EQ(400, rec.reports.back().done);
    }
    // The run's stop event ends the loop; a later SetStep still reports.
    params->update_stop_event->set();
    const size_t after = rec.WaitQuiet();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(after, rec.Count());
    ticker.SetStep(100);
    EXPECT_EQ(after + 1, rec.Count());
}

TEST(ProgressTicker, TimeOutFiresOnceAndEndsTheLoop) {
    Recorder rec;
    auto params = rec.Params();
    Ticker ticker(params);
    ticker.Start(0, 1000, 10, 100, nullptr);
    for (int i = 0; i < 1000 && rec.Timeouts() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t reports = rec.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> h(rec.lock);
    EXPECT_EQ(1, rec.timeouts);
    EXPECT_EQ(reports, rec.reports.size());  // nothing after the time-out
}

TEST(ProgressTicker, OneLoopPerLifeAndStopStartRules) {
    Recorder rec;
    auto params = rec.Params();
    StopEvent external;
    params->extra_stop_event = &external;
    Ticker ticker(params);
    ticker.Stop();                        // undone by Start
    ticker.Start(0, 100, 10, 0, nullptr);
    ticker.Start(0, 100, 5000, 0, nullptr);  // the running loop keeps its interval
    ASSERT_TRUE(rec.WaitFor(4, 2000));
    external.set();                       // the external stop event ends it
    const size_t ended = rec.WaitQuiet();
    external.unset();
    ticker.Start(0, 100, 10, 0, nullptr);   // an ended loop is not started again
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ended, rec.Count());

    ticker.SetText(L"[1/4]");
    ticker.SetText(L"[1/4]");
    ticker.SetText(L"[2/4]");
    std::lock_guard<std::mutex> h(rec.lock);
    ASSERT_EQ(2u, rec.texts.size());
    EXPECT_EQ(L"[2/4]", rec.texts[1]);
}

TEST(ProgressTicker, ManyThreadsSetStepWhileTheLoopReads) {
    Recorder rec;
    auto params = rec.Params();
    Source source;
    source.total = 10;
    Ticker ticker(params);
    ticker.Start(0, 0, 1, 0, &source);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&ticker, &source, t] {
            for (int i = 0; i < 2000; ++i) {
                ticker.SetStep(i % 101);
                ticker.SetText(t % 2 ? L"a" : L"b");
                source.step = i % 101;
            }
        });
    for (auto& th : threads) th.join();
    ticker.Stop();
    EXPECT_GT(rec.Count(), 0u);
}
