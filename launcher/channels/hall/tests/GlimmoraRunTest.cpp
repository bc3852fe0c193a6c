// The Ostra Glimmora channel's run once its command line is read: the action when the launcher
// window exists, the restart notice, and the start that custom.dat can fail, with the application
// replaced by the recorder host.
#include <gtest/gtest.h>

#include "ChannelHost.h"
#include "GameHallOstraGlimmoraChannelState.h"
#include "LauncherWndMsg.h"
#include "LogCapture.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"

using namespace GAMELAUNCHER;

namespace {
class Glimmora : public GameHallOstraGlimmoraChannelState {
  public:
    using GameHallOstraGlimmoraChannelState::GameHallOstraGlimmoraChannelState;
    HWND window = nullptr;
    std::string customDat;

  protected:
    HWND AttachedWindow() const override { return window; }
    // custom.dat as this test gives it; the file reading is the base's.
    bool LoadResource() override { return LoadResourceFrom(customDat); }
};
}  // namespace

TEST(GlimmoraRun, ActionStartsAtOnceWithATokenAndWaitsWithout) {
    {
        RecordingChannelHost host;
        LogCapture log;
        Glimmora ch(ChannelSeams().WithHost(host));
        int err = 0;
        ASSERT_TRUE(ch.HandleArgsFrom(L"dravik.exe --token=t", &err));
        ch.OnAction();
        EXPECT_EQ(host.Calls(), (std::vector<std::string>{"ReportHardwareInfo", "ReportStartAndLaunch"}));
        EXPECT_TRUE(log.Holds(L"[ostragame hall] on action succ. ")) << log.Dump();
    }
    {
        RecordingChannelHost host;
        LogCapture log;
        Glimmora ch(ChannelSeams().WithHost(host));
        ch.window = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x42));
        ch.OnAction();  // no token was read
        EXPECT_EQ(host.Calls(), (std::vector<std::string>{"Post 0x508 0 0"}));
        EXPECT_EQ(LauncherWndMsg::ActionRetry, 0x508u);
        EXPECT_TRUE(log.Holds(L"[ostragame hall] on action failed then try later. ")) << log.Dump();
    }
}

TEST(GlimmoraRun, KickedOutShowsTheRestartNoticeThenExits) {
    RecordingChannelHost host;
    host.launcherHwnd = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x42));
    Glimmora ch(ChannelSeams().WithHost(host));
    ch.OnRevKickedOut();
    ASSERT_EQ(host.Calls(), (std::vector<std::string>{
                                "ShowMessageBox Notice|Please restart the game.cause:invalid user token|OK|"}));
    EXPECT_EQ(host.Boxes()[0].parent, host.launcherHwnd);
    EXPECT_FALSE(host.Boxes()[0].singleButton);
    ASSERT_TRUE(host.AnswerLastBox(L""));
    EXPECT_EQ(host.Calls().back(), "ExitApp 1 1");
    ch.OnRevGameClosed();
    EXPECT_EQ(host.Calls().size(), 3u);
    EXPECT_EQ(host.Calls().back(), "ExitApp 1 1");
}

// Missing, empty or not a JSON object: the start fails before the command line is read.
TEST(GlimmoraRun, CustomDatFailuresFailTheStart) {
    struct Case {
        const char* text;
        bool resourceFailed;
    } cases[] = {
        {"", true}, {"{\"wnd_title\":", true}, {"[\"wnd_title\"]", true}, {"{\"wnd_title\":\"G\"}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingChannelShell shell;  // the updater thread's start is not this test's
        LogCapture log;
        Glimmora ch(ChannelSeams().WithShell(shell.Shell()));
        ch.customDat = c.text;
        // This test program's own command line holds no token: a start that gets past custom.dat
        // fails there instead (102).
        EXPECT_FALSE(ch.Init(nullptr, std::make_shared<ChannelParams>()));
        EXPECT_EQ(log.Holds(L"[common channel] load resource failed."), c.resourceFailed) << log.Dump();
        EXPECT_EQ(log.Holds(L"[common channel] handle args failed(102)."), !c.resourceFailed) << log.Dump();
    }
}
