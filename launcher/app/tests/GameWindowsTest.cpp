// The game's windows through the application object: brought to the front above the windows of
// the desktop, and not left topmost.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "RecordingChannelState.h"
#include "VordicBridge.h"
#include "report_params.h"

namespace {

struct ShownWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 200,
                                nullptr, nullptr, nullptr, nullptr);
    ~ShownWindow() { DestroyWindow(hwnd); }
};

// True when a comes before b in the desktop's order of top-level windows.
bool InFrontOf(HWND a, HWND b) {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == a) return true;
        if (w == b) return false;
    }
    return false;
}

}  // namespace

// Asking for the foreground alone is refused to a launcher in the background (and under Wine it
// does not reorder the windows either): the game must be raised whatever process is in front.
TEST(GameWindows, BringGameToFrontRaisesTheGameWithoutLeavingItTopmost) {
    AppReportTexts texts;
    texts.report_url = "http://127.0.0.1:9/collect";  // the start's report goes where nothing listens
    SetAppReportTexts(texts);
    LauncherApp app(GAMELAUNCHER::ChannelContext::Collaborators::Real(),
                    std::make_shared<GAMELAUNCHER::ChannelParams>(), new RecordingChannelState());
    ASSERT_TRUE(app.Context().StartGame());
    std::shared_ptr<VordicBridge> bridge = app.Context().bridge();
    ASSERT_TRUE(bridge);

    EXPECT_FALSE(app.BringGameToFront()) << "no game window yet";
    ShownWindow game;
    ShownWindow gone;
    const HWND goneHandle = gone.hwnd;
    DestroyWindow(gone.hwnd);
    ShownWindow other;
    SetWindowPos(other.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(InFrontOf(other.hwnd, game.hwnd));

    bridge->SetGameWindows({goneHandle, game.hwnd});
    EXPECT_TRUE(app.BringGameToFront());
    EXPECT_TRUE(InFrontOf(game.hwnd, other.hwnd));
    EXPECT_EQ(GetWindowLongPtrW(game.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "not left topmost";
    EXPECT_TRUE(IsWindowVisible(game.hwnd));

    bridge->SetGameWindows({goneHandle});
    EXPECT_FALSE(app.BringGameToFront()) << "only windows that still exist count";
    bridge->SetGameWindows({});
}
