// The Internet Explorer pop-up over the kit's fake browser: the page it opens, top-most without a
// parent, independent windows per request, and a close that leaves the rest alone.
#include <memory>

#include "ChannelIEBrowserWnd.h"
#include "FakeBrowserBackend.h"
#include "launcher_windows_fixture.h"

using uitest::Pump;

namespace {

class ChannelIEBrowserWndTest : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        DuiLib::CFakeBrowserBackend::Install();
    }
    void TearDown() override {
        DuiLib::CFakeBrowserBackend::Uninstall();
        LauncherWindowsTest::TearDown();
    }
    static HWND Find(const wchar_t* title) { return ::FindWindowW(L"ChannelIEBrowserWndClass", title); }
};

TEST_F(ChannelIEBrowserWndTest, OpensThePageTopMostWithoutAParent) {
    ChannelIEBrowserWnd* wnd =
        ChannelIEBrowserWnd::Open(std::make_unique<ChannelIEBrowserWnd>(), nullptr, L"https://127.0.0.1/pay?order=1");
    ASSERT_NE(nullptr, wnd);
    HWND hwnd = wnd->GetHWND();
    ASSERT_TRUE(::IsWindow(hwnd));
    Pump(50);
    wchar_t title[64] = {};
    ::GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"PayInfo Wnd");
    EXPECT_NE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT rc = {};
    ::GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 600);
    EXPECT_EQ(rc.bottom - rc.top, 458);
    DuiLib::CFakeBrowserBackend* fake = DuiLib::CFakeBrowserBackend::Last();
    ASSERT_NE(fake, nullptr);
    ASSERT_FALSE(fake->Navigations().empty());
    EXPECT_EQ(fake->Navigations().back(), L"https://127.0.0.1/pay?order=1");
    // Events keep the kit's answers: a new-window request is not cancelled.
    bool cancel = true;
    fake->FireNewWindow3(L"https://127.0.0.1/other", L"", &cancel);
    EXPECT_FALSE(cancel);
    ::DestroyWindow(hwnd);  // the window deletes itself
    Pump(20);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u);
}

TEST_F(ChannelIEBrowserWndTest, EachRequestOpensItsOwnWindowUnderTheGame) {
    HWND game = ::CreateWindowExW(0, L"STATIC", L"game", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ChannelIEBrowserWnd* first =
        ChannelIEBrowserWnd::Open(std::make_unique<ChannelIEBrowserWnd>(), game, L"https://127.0.0.1/pay/1");
    ChannelIEBrowserWnd* second =
        ChannelIEBrowserWnd::Open(std::make_unique<ChannelIEBrowserWnd>(), game, L"https://127.0.0.1/pay/2");
    ASSERT_TRUE(first && second);
    HWND a = first->GetHWND(), b = second->GetHWND();
    Pump(50);
    ASSERT_TRUE(::IsWindow(a));
    ASSERT_TRUE(::IsWindow(b));
    EXPECT_NE(a, b);
    EXPECT_EQ(::GetWindow(a, GW_OWNER), game);
    EXPECT_EQ(::GetWindowLongPtrW(a, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 2u);
    ::PostMessageW(a, WM_CLOSE, 0, 0);
    Pump(50);
    EXPECT_FALSE(::IsWindow(a));
    EXPECT_TRUE(::IsWindow(b));
    EXPECT_TRUE(::IsWindow(game));
    ::DestroyWindow(b);
    ::DestroyWindow(game);
}

// A pop-up whose window cannot be made (its owner is already gone) leaves no object behind; one
// that was made is deleted when its window goes.
TEST_F(ChannelIEBrowserWndTest, APopUpThatCannotBeMadeIsDeleted) {
    struct Probe : ChannelIEBrowserWnd {
        explicit Probe(bool* deleted) : deleted(deleted) {}
        ~Probe() override { *deleted = true; }
        bool* deleted;
    };
    HWND gone = ::CreateWindowExW(0, L"STATIC", L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ::DestroyWindow(gone);
    bool deleted = false;
    EXPECT_EQ(nullptr, ChannelIEBrowserWnd::Open(std::make_unique<Probe>(&deleted), gone, L"https://127.0.0.1/pay"));
    EXPECT_TRUE(deleted) << "the object of a window never made was left behind";

    deleted = false;
    ChannelIEBrowserWnd* made =
        ChannelIEBrowserWnd::Open(std::make_unique<Probe>(&deleted), nullptr, L"https://127.0.0.1/pay");
    ASSERT_NE(nullptr, made);
    EXPECT_FALSE(deleted);
    ::DestroyWindow(made->GetHWND());
    EXPECT_TRUE(deleted);
}

}  // namespace
