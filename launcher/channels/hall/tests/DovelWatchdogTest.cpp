// The Dovel heartbeat watchdog on the manual clock: its pace, when it warns, what each answer does,
// that one runs at most, and that nothing of it runs once it is stopped.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "DovelHeartbeatWatchdog.h"
#include "ManualChannelClock.h"
#include "RecordingChannelShell.h"
#include "message_pump.h"

using namespace GAMELAUNCHER;
using qvtest::PumpMessagesUntil;

namespace {

// A watchdog whose steps run at once on its own thread and are written down; the client's
// heartbeats are played from the heartbeat step, so they follow the watchdog's clock.
struct Scripted {
    std::mutex lock;
    std::vector<std::string> steps;
    std::atomic<int> beats{0};
    std::function<void(int beat)> onBeat;
    DovelHeartbeatWatchdog* watchdog = nullptr;

    void Note(const std::string& step) {
        std::lock_guard<std::mutex> hold(lock);
        steps.push_back(step);
    }
    std::vector<std::string> Steps() {
        std::lock_guard<std::mutex> hold(lock);
        return steps;
    }
    DovelHeartbeatWatchdog::Hooks Hooks() {
        DovelHeartbeatWatchdog::Hooks h;
        h.postToUi = [](std::function<void()> task) { task(); };
        h.sendHeartbeat = [this] {
            Note("heartbeat");
            const int beat = ++beats;
            if (onBeat) onBeat(beat);
        };
        h.sendRestart = [this] { Note("restart"); };
        h.closeGame = [this] { Note("close"); };
        h.boxText = [] { return std::wstring(L"text"); };
        h.boxCaption = [] { return std::wstring(L"caption"); };
        return h;
    }
};

size_t Boxes(const RecordingChannelShell& shell) {
    size_t n = 0;
    for (const auto& c : shell.Calls()) n += c.rfind("messageBox ", 0) == 0;
    return n;
}

bool Ends(DovelHeartbeatWatchdog& w) {
    return PumpMessagesUntil([&] { return !w.Running(); }, 10000);
}

}  // namespace

TEST(DovelWatchdog, ClientHeartbeatsEveryThirtySecondsNeverWarn) {
    ManualChannelClock clock;
    RecordingChannelShell shell;
    Scripted s;
    DovelHeartbeatWatchdog w(s.Hooks(), clock.Clock(), shell.Shell());
    s.onBeat = [&](int beat) {
        if (beat % 3 == 0) w.OnClientHeartbeat();  // every third 10-second step
        if (beat == 40) w.SetLoggedIn(false);
    };
    w.SetLoggedIn(true);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(Ends(w));
    EXPECT_EQ(Boxes(shell), 0u);
    EXPECT_EQ(s.beats, 40);
    // Twenty steps of 500 ms between heartbeats.
    const std::vector<unsigned> sleeps = clock.Sleeps();
    ASSERT_GE(sleeps.size(), 20u);
    EXPECT_EQ(std::vector<unsigned>(sleeps.begin(), sleeps.begin() + 20), std::vector<unsigned>(20, 500u));
}

TEST(DovelWatchdog, WarnsAtTheFirstCheckMoreThanSixtySecondsAfterTheLastHeartbeat) {
    // The box comes after six 10-second steps when the last heartbeat is 61 s old at the sixth check
    // (the wall clock a second ahead), after seven when it is exactly 60 s old there.
    for (const bool secondAhead : {true, false}) {
        ManualChannelClock clock;
        RecordingChannelShell shell;
        shell.messageBoxAnswer = IDCANCEL;
        Scripted s;
        DovelHeartbeatWatchdog w(s.Hooks(), clock.Clock(), shell.Shell());
        std::atomic<int> beatsAtBox{0};
        s.onBeat = [&](int beat) {
            if (beat == 1 && secondAhead) clock.SetUnixSeconds(1700000001);
            if (Boxes(shell) == 1 && beatsAtBox == 0) beatsAtBox = beat - 1;
            if (beat == 9) w.SetLoggedIn(false);
        };
        w.SetLoggedIn(true);
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(Ends(w));
        EXPECT_EQ(beatsAtBox, secondAhead ? 6 : 7);
        ASSERT_GE(shell.Calls().size(), 1u);
        EXPECT_EQ(shell.Calls()[0], "messageBox caption|text|" + std::to_string(MB_OKCANCEL | MB_ICONWARNING));
    }
}

TEST(DovelWatchdog, CancelGivesTheClientAnotherMinute) {
    ManualChannelClock clock;
    RecordingChannelShell shell;
    shell.messageBoxAnswer = IDCANCEL;
    Scripted s;
    DovelHeartbeatWatchdog w(s.Hooks(), clock.Clock(), shell.Shell());
    std::vector<int> boxAt;
    s.onBeat = [&](int beat) {
        if (Boxes(shell) > boxAt.size()) boxAt.push_back(beat - 1);
        if (beat == 16) w.SetLoggedIn(false);
    };
    w.SetLoggedIn(true);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(Ends(w));
    EXPECT_EQ(boxAt, (std::vector<int>{7, 14}));
    EXPECT_EQ(s.Steps(), std::vector<std::string>(16, "heartbeat")) << "Cancel neither restarts nor closes";
}

TEST(DovelWatchdog, OkAsksForARestartThenClosesTheGame) {
    ManualChannelClock clock;
    RecordingChannelShell shell;
    shell.messageBoxAnswer = IDOK;
    Scripted s;
    DovelHeartbeatWatchdog w(s.Hooks(), clock.Clock(), shell.Shell());
    w.SetLoggedIn(true);
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(Ends(w)) << "the watchdog ends after the restart";
    std::vector<std::string> want(7, "heartbeat");
    want.push_back("restart");
    want.push_back("close");
    EXPECT_EQ(s.Steps(), want);
    EXPECT_EQ(clock.Sleeps().back(), 1000u) << "a second between the restart request and the close";
    EXPECT_EQ(Boxes(shell), 1u);
}

TEST(DovelWatchdog, OneWatchdogWhateverTheLogins) {
    ManualChannelClock clock;
    RecordingChannelShell shell;
    Scripted s;
    DovelHeartbeatWatchdog w(s.Hooks(), clock.Clock(), shell.Shell());
    std::atomic<bool> release{false};
    // Holds the thread in its first step until the second login came.
    s.onBeat = [&](int) {
        while (!release) Sleep(1);
        w.SetLoggedIn(false);
    };
    w.SetLoggedIn(true);
    EXPECT_TRUE(w.Start());
    EXPECT_FALSE(w.Start()) << "a second login renews the running watchdog";
    EXPECT_TRUE(w.Running());
    release = true;
    ASSERT_TRUE(Ends(w));
    EXPECT_EQ(s.beats, 1);
    // Once ended, a new login starts a new one.
    s.onBeat = [&](int) { w.SetLoggedIn(false); };
    w.SetLoggedIn(true);
    EXPECT_TRUE(w.Start());
    ASSERT_TRUE(Ends(w));
}

// Through its own dispatcher and on the real clock, as in the channel: started and stopped again
// and again while its steps are queued for the UI thread; once Stop has returned (within its wait)
// no step runs, and no thread is left.
TEST(DovelWatchdog, NothingRunsAfterStop) {
    RecordingChannelShell shell;
    std::atomic<bool> stopped{false};
    std::atomic<int> late{0}, ran{0};
    DovelHeartbeatWatchdog::Hooks hooks;
    auto step = [&] {
        ++ran;
        if (stopped) ++late;
    };
    hooks.sendHeartbeat = step;
    hooks.sendRestart = step;
    hooks.closeGame = step;
    for (int round = 0; round < 20; ++round) {
        stopped = false;
        {
            DovelHeartbeatWatchdog w(hooks, ChannelClock::Real(), shell.Shell());
            w.SetLoggedIn(true);
            ASSERT_TRUE(w.Start());
            // Most rounds stop the watchdog at once or after a short pump, wherever its first step
            // is then; every fourth waits until that step has reached the UI thread and run.
            if (round % 4 == 3) {
                const int before = ran;
                ASSERT_TRUE(PumpMessagesUntil([&] { return ran > before; }, 10000))
                    << "the steps reach the UI thread while it runs";
            } else {
                qvtest::PumpMessagesFor(round % 4 * 5);
            }
            const DWORD before = GetTickCount();
            w.Stop();
            stopped = true;
            // A step is half a second, a beat ten; a busy machine adds some seconds to the step.
            EXPECT_LE(GetTickCount() - before, 5000u) << "Stop waits for the thread's current step only";
            EXPECT_FALSE(w.Running());
        }
        qvtest::PumpMessagesFor(2);
    }
    EXPECT_EQ(late, 0);
}
