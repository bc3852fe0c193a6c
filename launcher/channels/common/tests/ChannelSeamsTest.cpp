// The seams a channel reaches the application and time through: the real ones unless a double is
// handed in, the base part's own calls go to the host, and the waits of the channels end on the
// seam's clock.
#include <gtest/gtest.h>

#include "ChannelShell.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "ScriptedChannel.h"

using namespace GAMELAUNCHER;

TEST(ChannelSeams, RealOnesUnlessADoubleIsHandedIn) {
    const ChannelSeams real;
    EXPECT_EQ(&real.Host(), &ChannelHost::Application());
    EXPECT_EQ(&real.Clock(), &ChannelClock::Real());
    EXPECT_EQ(&real.Shell(), &ChannelShell::Real());

    RecordingChannelHost host;
    ManualChannelClock clock;
    const ChannelSeams mixed = real.WithHost(host).WithClock(clock.Clock());
    EXPECT_EQ(&mixed.Host(), &host);
    EXPECT_EQ(&mixed.Clock(), &clock.Clock());
    EXPECT_EQ(&mixed.Shell(), &ChannelShell::Real());
    // The seams it was made from keep theirs.
    EXPECT_EQ(&real.Host(), &ChannelHost::Application());
}

TEST(ChannelSeams, BasePartCallsGoToTheHost) {
    RecordingChannelHost host;
    host.launcherHwnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x10));
    ScriptedChannel ch(ChannelSeams().WithHost(host));
    ch.OnGameVerified();
    ch.RestartLauncher();
    ch.HandleAcMsg("anti_intercept", R"({"forbid_status":1})");
    ch.HandleAcMsg("other", R"({"forbid_status":1})");
    ASSERT_EQ(host.Calls().size(), 3u);
    EXPECT_EQ(host.Calls()[0], "ExitApp 0 0");
    EXPECT_EQ(host.Calls()[1], "RestartApp ");
    EXPECT_EQ(host.Calls()[2].compare(0, 21, "ShowMessageBox Notice"), 0) << host.Calls()[2];
    EXPECT_EQ(host.Boxes().back().parent, host.launcherHwnd);
    // While the game runs, the notice sits over the game.
    host.gameMainWindow = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x20));
    ch.HandleAcMsg("anti_intercept", R"({"forbid_status":5})");
    EXPECT_EQ(host.Boxes().back().parent, host.gameMainWindow);
}

TEST(ChannelSeams, WaitUntilEndsOnTheClock) {
    ManualChannelClock clock;
    int polls = 0;
    EXPECT_TRUE(WaitUntil(clock.Clock(), [&] { return ++polls == 4; }, 60000, 500));
    EXPECT_EQ(clock.Sleeps(), (std::vector<unsigned>{500, 500, 500}));

    ManualChannelClock limited;
    const uint64_t start = limited.NowMs();
    EXPECT_FALSE(WaitUntil(limited.Clock(), [] { return false; }, 1200, 500));
    EXPECT_EQ(limited.Sleeps(), (std::vector<unsigned>{500, 500, 200}));
    EXPECT_EQ(limited.NowMs() - start, 1200u);
}
