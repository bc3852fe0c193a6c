// The run's phase: the unseen-window bound of each phase, the ending recorded once, and the guard
// that ends the process when the window thread does not take the run's end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "RunEndGuard.h"
#include "RunPhase.h"
#include "update_result.h"

namespace {

using GAMELAUNCHER::RunEndGuard;
using GAMELAUNCHER::RunPhase;
using Phase = RunPhase::Phase;

int64_t g_now = 0;
int64_t TestClock() { return g_now; }

struct SilenceCase {
    const char* name;
    Phase phase;
    bool anotherInstall;
    int64_t silentMs;
    bool tooLong;
};

// Only the stretch from the launch to the game's start is bounded; the wait for another install
// has the longer bound.
const SilenceCase kSilenceCases[] = {
    {"starting: the window's own timers", Phase::Starting, false, 3600000, false},
    {"updating, within the bound", Phase::Updating, false, 60000, false},
    {"updating, past the bound", Phase::Updating, false, 60001, true},
    {"launching the game, past the bound", Phase::LaunchingGame, false, 60001, true},
    {"another install, past the short bound", Phase::Updating, true, 60001, false},
    {"another install, within its bound", Phase::Updating, true, 660000, false},
    {"another install, past its bound", Phase::Updating, true, 660001, true},
    {"waiting for a player who sees the window", Phase::WaitingForPlayer, false, 3600000, false},
    {"game running", Phase::GameRunning, false, 3600000, false},
};

TEST(RunPhase, OnlyTheLaunchToTheGamesStartIsBoundedWithoutNews) {
    for (const SilenceCase& c : kSilenceCases) {
        SCOPED_TRACE(c.name);
        g_now = 1000;
        RunPhase phase(&TestClock);
        phase.Enter(c.phase);
        if (c.anotherInstall) phase.NoteAnotherInstallWait(true);
        g_now += c.silentMs;
        EXPECT_EQ(c.tooLong, phase.SilentTooLong());
    }
}

TEST(RunPhase, NewsRestartsTheBoundAndTheInstallWaitEndsWithTheUpdate) {
    g_now = 0;
    RunPhase phase(&TestClock);
    phase.Enter(Phase::Updating);
    g_now = 50000;
    phase.NoteNews();
    g_now = 100000;
    EXPECT_FALSE(phase.SilentTooLong());
    phase.NoteAnotherInstallWait(true);
    EXPECT_EQ(RunPhase::kUnseenInstallWaitMs, phase.SilenceBoundMs());
    phase.Enter(Phase::LaunchingGame);
    EXPECT_EQ(RunPhase::kUnseenSilenceMs, phase.SilenceBoundMs());
    g_now = 160001;
    EXPECT_TRUE(phase.SilentTooLong());
}

TEST(RunPhase, TheEndingIsRecordedOnceWithItsFirstCodeAndNothingMovesItBack) {
    RunPhase phase;
    EXPECT_FALSE(phase.IsEnding());
    EXPECT_FALSE(phase.WaitForEnding(0));
    std::thread ender([&phase] { phase.RecordEnding(157); });
    EXPECT_TRUE(phase.WaitForEnding(60000));
    ender.join();
    EXPECT_FALSE(phase.RecordEnding(999));
    EXPECT_EQ(157, phase.EndingExitCode());
    phase.Enter(Phase::GameRunning);
    EXPECT_EQ(Phase::Ending, phase.Current());
    EXPECT_FALSE(phase.SilentTooLong());
}

TEST(RunPhase, RetryableUpdateFailures) {
    namespace R = GAMELAUNCHER::UpdateResult;
    for (int r : {R::VersionCheckFailed, R::DownloadFailed, R::InstallBusy, R::PackageUnusable, R::InstallFailed}) EXPECT_TRUE(RunPhase::IsRetryableUpdateFailure(r)) << r;
    for (int r : {R::Updated, R::Stopped, R::AlreadyLatest, R::UnzipFailed, R::RetryUpdate, R::NoRoom, R::FolderNotWritable})
        EXPECT_FALSE(RunPhase::IsRetryableUpdateFailure(r)) << r;
}

// What the guard decided, once.
struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::wstring line;
    int code = -1;
    RunEndGuard::EndProcess Recorder() {
        return [this](const std::wstring& l, int c) {
            std::lock_guard<std::mutex> hold(lock);
            ended = true;
            line = l;
            code = c;
            changed.notify_all();
        };
    }
    bool WaitFor(unsigned ms) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return ended; });
    }
};

RunEndGuard::Limits ShortLimits() {
    RunEndGuard::Limits limits;
    limits.takeGameEndMs = 200;
    limits.finishExitMs = 300;
    limits.checkMs = 20;
    return limits;
}

// The window thread is held (this test's thread never takes the end): the guard ends the run with
// the code the game's end brings.
TEST(RunEndGuard, AGameEndTheWindowThreadDoesNotTakeEndsTheProcess) {
    RunPhase phase;
    Ended ended;
    RunEndGuard guard(phase, ended.Recorder(), ShortLimits());
    phase.Enter(Phase::GameRunning);
    phase.TellGameEnded(0);
    ASSERT_TRUE(ended.WaitFor(60000));
    EXPECT_EQ(0, ended.code);
    EXPECT_NE(std::wstring::npos, ended.line.find(L"[run end] the game ended")) << std::string(ended.line.begin(), ended.line.end());
}

TEST(RunEndGuard, AnExitThatDoesNotFinishEndsTheProcessWithTheRecordedCode) {
    RunPhase phase;
    Ended ended;
    RunEndGuard guard(phase, ended.Recorder(), ShortLimits());
    phase.RecordEnding(152);
    ASSERT_TRUE(ended.WaitFor(60000));
    EXPECT_EQ(152, ended.code);
    EXPECT_NE(std::wstring::npos, ended.line.find(L"[run end] the exit began"));
}

// What the guard concludes, on the test's clock: a game end is given its time and ends nothing
// once taken; an exit is timed from when the guard first saw it and keeps its first code; once the
// window is gone (or the loop ended) the tear-down's bound, noted at 0, replaces the exit's.
struct LookCase {
    const char* name;
    bool told, taken;
    int ending;  // the exit's code, -1: no exit
    int64_t lookAt, lookAgainAt;
    bool end;
    int code;
    int64_t tearDownAllow = -1;  // -1: no tear-down noted
};
const LookCase kLookCases[] = {
    {"nothing happened", false, false, -1, 600000, 600000, false, 0},
    {"a game end taken", true, true, -1, 600000, 600000, false, 0},
    {"a game end within its time", true, false, -1, 200, 200, false, 0},
    {"a game end past its time", true, false, -1, 201, 201, true, 3},
    {"an exit within its time", false, false, 152, 1000, 1300, false, 0},
    {"an exit past its time", false, false, 152, 1000, 1301, true, 152},
    {"an exit before a pending game end", true, false, 152, 1000, 1000, false, 0},
    {"a tear-down within its bound, past the exit's", false, false, 152, 1000, 5000, false, 0, 5000},
    {"a tear-down past its bound", false, false, 152, 1000, 5001, true, 152, 5000},
};

TEST(RunEndGuard, WhatTheGuardConcludes) {
    for (const LookCase& c : kLookCases) {
        SCOPED_TRACE(c.name);
        g_now = 0;
        RunPhase phase(&TestClock);
        if (c.told) phase.TellGameEnded(3);
        if (c.taken) phase.TakeGameEnd();
        if (c.ending >= 0) phase.RecordEnding(c.ending);
        if (c.tearDownAllow >= 0) phase.NoteTearDown(c.tearDownAllow);
        int64_t exitSince = -1;
        RunEndGuard::Verdict first = RunEndGuard::Look(phase, c.lookAt, exitSince, ShortLimits());
        RunEndGuard::Verdict last = RunEndGuard::Look(phase, c.lookAgainAt, exitSince, ShortLimits());
        EXPECT_FALSE(first.end && c.lookAt != c.lookAgainAt);
        EXPECT_EQ(c.end, last.end);
        if (c.end) {
            EXPECT_EQ(c.code, last.code);
        }
    }
}

}  // namespace
