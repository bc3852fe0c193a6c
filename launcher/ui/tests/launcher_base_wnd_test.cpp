// The launcher window base: refreshes posted from any thread, the failed and normal layouts, the
// instance-link messages, the boss key and bring-to-top by launch status.
#include <memory>
#include <thread>

#include "LauncherWndFamily.h"
#include "LanguageFileTextQuery.h"
#include "launcher_windows_fixture.h"

using uitest::ControlVisible;
using uitest::Pump;

namespace {

std::shared_ptr<CustomConfig> Config(int visible = 1) {
    auto config = std::make_shared<CustomConfig>();
    config->wnd_visible = visible;
    config->wnd_title = L"Test launcher";
    config->wnd_close_rc = RECT{526, 6, 554, 34};
    config->wnd_close_rc_given = true;
    config->wnd_mini_rc = RECT{496, 6, 524, 34};
    config->wnd_mini_rc_given = true;
    return config;
}

class ArgsWnd : public ChannelLauncherWnd {
public:
    ArgsWnd(const LauncherWndTraits& traits, const LauncherWndHost& host)
        : ChannelLauncherWnd(traits, host) {}
    void OnSecondInstanceArgs(const std::wstring& args) override {
        ++calls;
        last = args;
    }
    int calls = 0;
    std::wstring last;
};

class LauncherBaseWndTest : public uitest::LauncherWindowsTest {
protected:
    ArgsWnd* Make(int opId, int visible = 1) {
        auto* wnd = new ArgsWnd(*FindLauncherWndTraits(opId), host_);
        EXPECT_TRUE(wnd->CreateWithConfig(Config(visible)));
        Pump(50);
        return wnd;
    }
    bool PendingRefresh(HWND hwnd) {
        MSG msg;
        return ::PeekMessageW(&msg, hwnd, LauncherWndMsg::Refresh, LauncherWndMsg::Refresh, PM_REMOVE) != FALSE;
    }
};

// An icon the creator hands over (the game's, extracted from its executable) is the window's: it
// is shown as the window icon and destroyed with the window.
TEST_F(LauncherBaseWndTest, AGivenIconIsShownAndDestroyedWithTheWindow) {
    HICON icon = ::CopyIcon(::LoadIconW(nullptr, IDI_APPLICATION));
    ASSERT_NE(nullptr, icon);
    auto* wnd = new ArgsWnd(*FindLauncherWndTraits(3833), host_);
    wnd->TakeIcon(icon);
    ASSERT_TRUE(wnd->CreateWithConfig(Config()));
    HWND hwnd = wnd->GetHWND();
    EXPECT_EQ(reinterpret_cast<LRESULT>(icon), ::SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    ::DestroyWindow(hwnd);  // the window deletes itself
    info = ICONINFO{};
    EXPECT_FALSE(::GetIconInfo(icon, &info)) << "the icon outlived its window";
}

TEST_F(LauncherBaseWndTest, ProgressIsCoalescedByValueAndShownOnTheBar) {
    ArgsWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    wnd->SetProgress(0);  // the start value: nothing to post
    EXPECT_FALSE(PendingRefresh(hwnd));
    wnd->SetProgress(40);
    EXPECT_TRUE(PendingRefresh(hwnd));
    wnd->SetProgress(40);
    EXPECT_FALSE(PendingRefresh(hwnd));
    wnd->SetStepText(L"Downloading");
    EXPECT_TRUE(PendingRefresh(hwnd));
    wnd->SetStepText(L"Downloading");
    EXPECT_FALSE(PendingRefresh(hwnd));
    wnd->SetDescText(L"same");
    EXPECT_TRUE(PendingRefresh(hwnd));
    wnd->SetDescText(L"same");  // the description is posted every time
    EXPECT_TRUE(PendingRefresh(hwnd));

    // From a worker thread, as the update flow does.
    std::thread worker([wnd] { wnd->PostRefresh(kRefreshProgress | kRefreshStep | kRefreshDesc); });
    worker.join();
    Pump(50);
    EXPECT_EQ(wnd->FindControl(L"lab_progress")->GetText(), L"40%");
    EXPECT_EQ(wnd->FindControl(L"lab_step")->GetText(), L"Downloading");
    EXPECT_EQ(wnd->FindControl(L"lab_desc")->GetText(), L"same");
    EXPECT_DOUBLE_EQ(wnd->FindControl(L"lab_fg")->GetFloatPercent().right, 0.4);
    EXPECT_DOUBLE_EQ(wnd->FindControl(L"lab_fg")->GetFloatPercent().bottom, 1.0);
    ::DestroyWindow(hwnd);
}

TEST_F(LauncherBaseWndTest, FailedLayoutByGameExeAndBackToNormal) {
    struct Case {
        int opId;
        bool exe;
        bool closeInNormal;
    } cases[] = {{3833, false, true}, {3833, true, true}, {3036, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opId);
        record.gameExeExists = c.exe;
        ArgsWnd* wnd = Make(c.opId);
        wnd->SetFailed(true);
        Pump(30);
        EXPECT_TRUE(ControlVisible(*wnd, L"retrybtn"));
        EXPECT_EQ(ControlVisible(*wnd, L"directPlayBtn"), c.exe);
        EXPECT_TRUE(ControlVisible(*wnd, L"closebtn"));
        EXPECT_FALSE(ControlVisible(*wnd, L"lab_desc"));
        wnd->SetDescText(L"back");
        Pump(30);
        EXPECT_FALSE(ControlVisible(*wnd, L"retrybtn"));
        EXPECT_FALSE(ControlVisible(*wnd, L"directPlayBtn"));
        EXPECT_TRUE(ControlVisible(*wnd, L"lab_desc"));
        EXPECT_EQ(ControlVisible(*wnd, L"closebtn"), c.closeInNormal);
        ::DestroyWindow(wnd->GetHWND());
    }
}

TEST_F(LauncherBaseWndTest, SettersBeforeTheWindowStoreOnly) {
    ArgsWnd wnd(*FindLauncherWndTraits(3833), host_);
    wnd.SetProgress(7);
    wnd.SetStepText(L"step");
    wnd.SetFailed(true);
    EXPECT_EQ(wnd.Progress(), 7);
    EXPECT_EQ(wnd.ProgressText(), L"7%");
    EXPECT_EQ(wnd.StepText(), L"step");
}

// The window takes a second start's command line only from a block the instance link handed out;
// a parameter message with any other value (another program can post one) is neither read nor freed.
TEST_F(LauncherBaseWndTest, InstanceArgsComeOnlyFromBlocksTheLinkHandedOut) {
    ArgsWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    auto post = [&](WPARAM block, LPARAM size) {
        ::PostMessageW(hwnd, LauncherWndMsg::InstanceArgs, block, size);
        Pump(30);
    };
    post(record.HandOutInstanceArgs("-op 3833 \xE4\xB8\xAD"), 2060);
    EXPECT_EQ(wnd->calls, 1);
    EXPECT_EQ(wnd->last, L"-op 3833 \x4E2D");
    post(record.HandOutInstanceArgs(""), 2060);
    EXPECT_EQ(wnd->calls, 2);
    EXPECT_EQ(wnd->last, L"");

    // A readable block of the window's own process that the link never posted, a wild value, no
    // value, and a handed-out block with another size: none reaches the window.
    char foreign[2060] = {};
    lstrcpynA(foreign + 12, "--foreign", 2048);
    const WPARAM kept = record.HandOutInstanceArgs("--kept");
    const struct {
        WPARAM wParam;
        LPARAM lParam;
    } ignored[] = {{reinterpret_cast<WPARAM>(foreign), 2060}, {0x10, 2060}, {0, 2060}, {kept, 100}};
    for (const auto& c : ignored) post(c.wParam, c.lParam);
    EXPECT_EQ(wnd->calls, 2);
    EXPECT_EQ(1u, record.handedOut.size()) << "the block posted with another size stays the link's";
    ::DestroyWindow(hwnd);
}

TEST_F(LauncherBaseWndTest, ActivateRaisesTheGameOrTheLauncherByStatus) {
    ArgsWnd* wnd = Make(3833, 0);
    HWND hwnd = wnd->GetHWND();
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    record.launchStatus = 21;
    ::PostMessageW(hwnd, LauncherWndMsg::Activate, 0, 0);
    Pump(30);
    EXPECT_FALSE(::IsWindowVisible(hwnd));  // the game runs but has no window yet

    HWND game = ::CreateWindowExW(0, L"STATIC", L"game", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    record.gameWindow = game;
    record.launchStatus = 0;
    ::PostMessageW(hwnd, LauncherWndMsg::Activate, 0, 0);
    Pump(30);
    EXPECT_TRUE(::IsWindowVisible(game));
    EXPECT_FALSE(::IsWindowVisible(hwnd));

    record.gameWindow = nullptr;
    ::PostMessageW(hwnd, LauncherWndMsg::Activate, 0, 0);
    Pump(30);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    ::DestroyWindow(game);
    ::DestroyWindow(hwnd);
}

TEST_F(LauncherBaseWndTest, BossKeyAndBringToTopFollowTheLaunchStatus) {
    ArgsWnd* wnd = Make(3833, 0);
    HWND hwnd = wnd->GetHWND();
    record.launchStatus = 21;
    ::PostMessageW(hwnd, LauncherWndMsg::BossKey, 1, 0);
    ::PostMessageW(hwnd, LauncherWndMsg::BringToTop, 0, 0);
    Pump(30);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    EXPECT_EQ(record.Count(L"GameWindows 1"), 1);
    EXPECT_EQ(record.Count(L"GameToFront"), 1);

    record.launchStatus = 5;
    ::PostMessageW(hwnd, LauncherWndMsg::BossKey, 1, 0);
    Pump(30);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    ::PostMessageW(hwnd, LauncherWndMsg::BossKey, 0, 0);
    Pump(30);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    EXPECT_EQ(record.Count(L"GameWindows 0"), 1);
    ::PostMessageW(hwnd, LauncherWndMsg::BringToTop, 0, 0);
    Pump(30);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    ::DestroyWindow(hwnd);
}

// Each show/hide-all message shows (wParam not 0) or hides the window and flips the flag, which
// decides what the next broadcast asks for.
TEST_F(LauncherBaseWndTest, ShowHideAllTogglesTheVisibleFlag) {
    ArgsWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    EXPECT_TRUE(wnd->IsVisibleFlag());
    ASSERT_TRUE(::IsWindowVisible(hwnd));
    ::SendMessageW(hwnd, ShowHideAllMsg(), 0, 0);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    EXPECT_FALSE(wnd->IsVisibleFlag());
    ::SendMessageW(hwnd, ShowHideAllMsg(), 1, 0);
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_TRUE(wnd->IsVisibleFlag());
    ::SendMessageW(hwnd, ShowHideAllMsg(), 0, 0);
    ::SendMessageW(hwnd, ShowHideAllMsg(), 0, 0);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    EXPECT_TRUE(wnd->IsVisibleFlag()) << "two messages flip the flag back";
    ::SendMessageW(hwnd, ShowHideAllMsg(), 1, 0);
    EXPECT_FALSE(wnd->IsVisibleFlag());
    ::SendMessageW(hwnd, HideWndMsg(), 0, 0);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    EXPECT_FALSE(wnd->IsVisibleFlag()) << "the hide message leaves the flag";
    ::DestroyWindow(hwnd);
}

// The language-changed broadcast alone brings the new texts: the table is reloaded through the
// text query from the current language's file (here nothing else loads the Chinese table).
TEST_F(LauncherBaseWndTest, LanguageChangeReloadsKitTexts) {
    ArgsWnd* wnd = Make(3833);
    HWND hwnd = wnd->GetHWND();
    EXPECT_EQ(wnd->FindControl(L"wnd_title")->GetText(), L"Game Launcher");
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    LanguageFileTextQuery query([&resources](const std::wstring& language) {
        std::string bytes;
        resources.ReadFile(L"lang\\" + language + L"\\lang.js", bytes);
        return bytes;
    });
    resources.SetTextQueryCallback(&query);
    resources.SetLanguage(L"zh_CN");
    EXPECT_EQ(wnd->FindControl(L"wnd_title")->GetText(), L"Game Launcher") << "nothing before the broadcast";
    ::SendMessageW(hwnd, LanguageChangedMsg(), 9528, 9528);
    EXPECT_EQ(wnd->FindControl(L"wnd_title")->GetText(), L"\x6E38\x620F\x542F\x52A8\x5668");
    resources.SetLanguage(L"en");
    ::SendMessageW(hwnd, LanguageChangedMsg(), 9528, 9528);
    EXPECT_EQ(wnd->FindControl(L"wnd_title")->GetText(), L"Game Launcher");
    resources.SetTextQueryCallback(nullptr);
    ::DestroyWindow(hwnd);
}

}  // namespace
