// The run controller: update results, the download-stall watchdog and the game start.
#include <gtest/gtest.h>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "RecordingChannelState.h"
#include "report_params.h"
#include "UpdateHandlers.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeTick() { return g_now; }

class RunController : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = &LauncherApp::GetInstance().Context();
        state_ = new RecordingChannelState();
        state_->needUpdate = true;
        ctx_->SetChannelStateForTesting(state_);
        ctx_->SetParamsForTesting(std::make_shared<GAMELAUNCHER::ChannelParams>());
        // Reports of these runs go to a loopback port where nothing listens.
        AppReportTexts texts;
        texts.report_url = "http://127.0.0.1:9/collect";
        SetAppReportTexts(texts);
        LauncherExitCode = 999;
        appreport::SetObserver([this](const appreport::ReportCall& c) {
            std::lock_guard<std::mutex> hold(lock_);
            reports_.push_back(c.eventId);
        });
    }
    void TearDown() override {
        appreport::SetObserver(nullptr);
        GAMELAUNCHER::IncreUpgradeHandler::SetScript(nullptr);
        GAMELAUNCHER::ChannelContext::SetTickSourceForTesting(nullptr);
    }
    // Pumps the UI thread until the channel state recorded op, or the time is up.
    bool PumpUntil(const std::string& op, DWORD ms = 5000) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (state_->Has(op)) return true;
            Sleep(10);
        }
        return false;
    }
    void PumpFor(DWORD ms) {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
    }
    bool Reported(const std::string& id) {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& r : reports_)
            if (r == id) return true;
        return false;
    }
    void RunUpdateWithResult(int result) {
        GAMELAUNCHER::IncreUpgradeHandler::SetScript(
            [result](GAMELAUNCHER::ChannelParams&, const std::atomic<bool>&) { return result; });
        ctx_->StartUpdateOrGame();
    }

    GAMELAUNCHER::ChannelContext* ctx_ = nullptr;
    RecordingChannelState* state_ = nullptr;
    std::mutex lock_;
    std::vector<std::string> reports_;
};

}  // namespace

TEST_F(RunController, UpdatedGameIsReportedAndStarted) {
    RunUpdateWithResult(0);
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_TRUE(Reported("80015"));
    EXPECT_TRUE(Reported("80020"));
    EXPECT_TRUE(state_->Has("SetStatus 12"));
}

TEST_F(RunController, CurrentGameStartsWithoutTheUpdateReport) {
    RunUpdateWithResult(103);
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_FALSE(Reported("80015"));
}

TEST_F(RunController, FailedVersionRequestOrDownloadShowsTheFailedState) {
    for (int result : {102, 104}) {
        state_->ops.clear();
        RunUpdateWithResult(result);
        EXPECT_TRUE(PumpUntil("SetFailedState 1")) << result;
        EXPECT_FALSE(state_->Has("StartGame")) << result;
    }
}

TEST_F(RunController, StoppedUpdateDoesNothing) {
    RunUpdateWithResult(101);
    PumpFor(500);
    EXPECT_EQ("", state_->Joined());
}

TEST_F(RunController, OccupiedFileWithInvisibleWindowEndsTheRunKeepingTheExitCode) {
    state_->visible = 0;
    RunUpdateWithResult(105);
    EXPECT_TRUE(PumpUntil("Uninit"));
    EXPECT_EQ(999, LauncherExitCode);
    EXPECT_FALSE(state_->Has("StartGame"));
}

TEST_F(RunController, UnknownUpdateErrorSetsTheGeneralExitCode) {
    state_->visible = 0;
    LauncherExitCode = 5;
    RunUpdateWithResult(100);
    EXPECT_TRUE(PumpUntil("Uninit"));
    EXPECT_EQ(999, LauncherExitCode);
}

TEST_F(RunController, CheckAgainRunsTheUpdateOnTheUiThread) {
    std::atomic<int> runs{0};
    GAMELAUNCHER::IncreUpgradeHandler::SetScript(
        [&runs](GAMELAUNCHER::ChannelParams&, const std::atomic<bool>&) { return ++runs == 1 ? 106 : 103; });
    ctx_->StartUpdateOrGame();
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_EQ(2, runs.load());
}

TEST_F(RunController, NoUpdateNeededStartsAtOnceWithoutTicker) {
    state_->needUpdate = false;
    ctx_->StartUpdateOrGame();
    ASSERT_TRUE(PumpUntil("StartGame"));
    EXPECT_FALSE(ctx_->ticker());
}

TEST_F(RunController, FailedGameStartSetsExitCode152) {
    state_->needUpdate = false;
    state_->startResult = false;
    state_->visible = 0;
    ctx_->StartUpdateOrGame();
    ASSERT_TRUE(PumpUntil("Uninit"));
    EXPECT_EQ(152, LauncherExitCode);
    EXPECT_TRUE(Reported("80022"));
}

TEST_F(RunController, DownloadWithoutProgressFor30SecondsIsStopped) {
    GAMELAUNCHER::ChannelContext::SetTickSourceForTesting(&FakeTick);
    GAMELAUNCHER::ChannelContext::ResetWatchdogForTesting();
    std::atomic<bool> release{false};
    GAMELAUNCHER::IncreUpgradeHandler::SetScript(
        [&release](GAMELAUNCHER::ChannelParams&, const std::atomic<bool>&) {
            while (!release.load()) Sleep(10);
            return 101;
        });
    ctx_->StartUpdateOrGame();
    auto handler = ctx_->update_handler();
    ASSERT_TRUE(handler);
    auto stalled = [this, &handler](uint32_t at, int64_t done, int64_t total) {
        g_now = at;
        ctx_->OnDownloadProgress(10, total, done);
        PumpFor(50);
        return handler->DownloadStopped();
    };
    g_now = 1000;
    EXPECT_FALSE(stalled(1000, 500, 1000));
    EXPECT_FALSE(stalled(20000, 500, 1000));
    EXPECT_FALSE(stalled(31000, 500, 1000)) << "30 s exactly is not yet a stall";
    EXPECT_FALSE(stalled(31001, 600, 1000)) << "progress resets the clock";
    EXPECT_FALSE(stalled(61001, 600, 1000));
    EXPECT_TRUE(stalled(61002, 600, 1000)) << "no progress for more than 30 s";
    release = true;
}

TEST_F(RunController, FinishedDownloadNeverCountsAsStalled) {
    GAMELAUNCHER::ChannelContext::SetTickSourceForTesting(&FakeTick);
    GAMELAUNCHER::ChannelContext::ResetWatchdogForTesting();
    std::atomic<bool> release{false};
    GAMELAUNCHER::IncreUpgradeHandler::SetScript(
        [&release](GAMELAUNCHER::ChannelParams&, const std::atomic<bool>&) {
            while (!release.load()) Sleep(10);
            return 101;
        });
    ctx_->StartUpdateOrGame();
    auto handler = ctx_->update_handler();
    for (uint32_t t : {1000u, 40000u, 90000u}) {
        g_now = t;
        ctx_->OnDownloadProgress(100, 1000, 1000);
        PumpFor(30);
    }
    EXPECT_FALSE(handler->DownloadStopped());
    release = true;
}
