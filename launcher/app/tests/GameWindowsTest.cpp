// The game's windows through the application object: brought to the front above the windows of
// the desktop, and not left topmost.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "RecordingChannelState.h"
#include "VordicBridge.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "report_params.h"
#include "test_env.h"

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

// A lobby's burst of boss keys shows and hides the game's windows again and again: the log gets a
// line when their state changes, not one for each.
TEST(GameWindows, ShowingTheWindowsLogsOnlyTheChanges) {
    AppReportTexts texts;
    texts.report_url = "http://127.0.0.1:9/collect";
    SetAppReportTexts(texts);
    LauncherApp app(GAMELAUNCHER::ChannelContext::Collaborators::Real(),
                    std::make_shared<GAMELAUNCHER::ChannelParams>(), new RecordingChannelState());
    ASSERT_TRUE(app.Context().StartGame());
    std::shared_ptr<VordicBridge> bridge = app.Context().bridge();
    ASSERT_TRUE(bridge);
    ShownWindow game;
    bridge->SetGameWindows({game.hwnd});

    const std::wstring path = Utf8ToWide(qvtest::MakeScratchDir()) + L"shown_log.txt";
    OpenLog(true, true, path.c_str());
    for (bool show : {false, true, false}) {
        for (int i = 0; i < 1000; ++i) app.SetGameWindowsShown(show);
        EXPECT_EQ(IsWindowVisible(game.hwnd) != FALSE, show);
    }
    bridge->SetGameWindows({});
    for (int i = 0; i < 3; ++i) app.SetGameWindowsShown(true);
    OpenLog(true, false, nullptr);

    const std::string bytes = ReadFileHead(path, 1 << 20);
    ASSERT_GE(bytes.size(), 2u);
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    auto count = [&](const std::wstring& line) {
        int n = 0;
        for (size_t at = text.find(line); at != std::wstring::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(L"[launcher app] show:0,1"), 2) << WideToUtf8(text);
    EXPECT_EQ(count(L"[launcher app] show:1,1"), 1) << WideToUtf8(text);
    EXPECT_EQ(count(L"[launcher app] hwnd is null"), 1) << WideToUtf8(text);
}
