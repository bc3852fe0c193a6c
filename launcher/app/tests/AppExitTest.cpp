// The application's exit sequence: hiding only, telling the channel or not, and running once.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "RecordingChannelState.h"
#include "report_params.h"

namespace {

// PM_REMOVE takes the WM_QUIT out of the calling thread's queue, so a true answer uses up the
// quit: a second call is false unless another was posted. It must run on the thread that called
// ExitApp.
bool QuitPosted() {
    MSG msg;
    return ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

class AppExit : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = new RecordingChannelState();
        app_ = std::make_unique<LauncherApp>(GAMELAUNCHER::ChannelContext::Collaborators::Real(),
                                             std::make_shared<GAMELAUNCHER::ChannelParams>(), state_);
        AppReportTexts texts;
        texts.report_url = "http://127.0.0.1:9/collect";
        SetAppReportTexts(texts);
        // The observer can be called from the thread that sends the exit report while the test
        // reads the list, hence lock_ on both sides.
        appreport::SetObserver([this](const appreport::ReportCall& c) {
            std::lock_guard<std::mutex> hold(lock_);
            reports_.push_back(c.eventId);
        });
    }
    // The observer captures this fixture, so it has to be gone before the fixture is destroyed.
    void TearDown() override { appreport::SetObserver(nullptr); }
    int Reported(const std::string& id) {
        std::lock_guard<std::mutex> hold(lock_);
        return static_cast<int>(std::count(reports_.begin(), reports_.end(), id));
    }

    RecordingChannelState* state_ = nullptr;
    std::unique_ptr<LauncherApp> app_;
    std::mutex lock_;
    std::vector<std::string> reports_;
};

}  // namespace

TEST_F(AppExit, HidingLeavesTheRunAndTheSequenceRunsOnce) {
    LauncherApp& app = *app_;
    app.ExitApp(false, true);
    EXPECT_EQ("", state_->Joined()) << "quit false only hides the launcher window";
    EXPECT_FALSE(QuitPosted());

    app.ExitApp(true, true);
    // Joined still holds everything since SetUp, as nothing clears it; the same text after the
    // later requests shows that they added no call.
    EXPECT_EQ("OnNotifyExit;Uninit;", state_->Joined());
    // The exit report runs on a thread of its own, waited for after the loop.
    app.FinishNetworkWork();
    EXPECT_EQ(1, Reported("80003"));
    EXPECT_TRUE(QuitPosted()) << "without a launcher window the loop is ended directly";

    app.ExitApp(true, true);
    app.ReportChannelAbortAndExit(true, true);
    EXPECT_EQ("OnNotifyExit;Uninit;", state_->Joined()) << "a second request only logs";
    EXPECT_EQ(1, Reported("80003"));
    // No second FinishNetworkWork comes before this count, so the abort must have reached the
    // observer by the time ReportChannelAbortAndExit returns.
    EXPECT_EQ(1, Reported("80016")) << "the abort is still reported";
}

TEST_F(AppExit, ExitWithoutNotifyingTheChannel) {
    app_->ExitApp(true, false);
    // The false second argument drops only OnNotifyExit; Uninit and the quit still follow.
    EXPECT_EQ("Uninit;", state_->Joined());
    EXPECT_TRUE(QuitPosted());
}
