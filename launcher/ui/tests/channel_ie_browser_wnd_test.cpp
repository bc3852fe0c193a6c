// The Internet Explorer pop-up over the kit's fake browser: the page it opens, top-most without a
// parent, independent windows per request, and a close that leaves the rest alone.
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChannelIEBrowserWnd.h"
#include "FakeBrowserBackend.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "test_env.h"

using uitest::Pump;

namespace {

// A plain function such as KeepLine carries no state, so the lines it receives go to these
// globals. The lock covers both the sink that adds lines and the test that clears and reads them.
std::mutex g_linesLock;
std::vector<std::wstring> g_lines;
void KeepLine(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(g_linesLock);
    g_lines.emplace_back(text);
}


// The fake backend is installed after the base fixture is up and removed before the base goes
// down, so a test's windows must be opened and destroyed within its own body.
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
    // Without an owner nothing keeps the pop-up above the game, so it has to be top-most; the next
    // test checks that an owned one is not.
    EXPECT_NE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    RECT rc = {};
    ::GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.right - rc.left, 600);
    EXPECT_EQ(rc.bottom - rc.top, 458);
    DuiLib::CFakeBrowserBackend* fake = DuiLib::CFakeBrowserBackend::Last();
    ASSERT_NE(fake, nullptr);
    // The check must stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(fake->Navigations().empty());
    EXPECT_EQ(fake->Navigations().back(), L"https://127.0.0.1/pay?order=1");
    ::DestroyWindow(hwnd);  // the window deletes itself
    Pump(20);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u);
}

TEST_F(ChannelIEBrowserWndTest, EachRequestOpensItsOwnWindowUnderTheGame) {
    // A plain top-level window plays the game: it can own pop-ups, and the test destroys it
    // itself.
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
    // An owned window stays above its owner by the system's own ordering, so the top-most style is
    // not needed.
    EXPECT_EQ(::GetWindow(a, GW_OWNER), game);
    EXPECT_EQ(::GetWindowLongPtrW(a, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 2u);
    ::PostMessageW(a, WM_CLOSE, 0, 0);
    // WM_CLOSE was only posted, so nothing closes until messages are pumped. The object of the
    // first pop-up goes with its window; from here on only the handles saved earlier are used.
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
    // The flag lives outside the object, so it can still be read once the object is deleted.
    struct Probe : ChannelIEBrowserWnd {
        explicit Probe(bool* deleted) : deleted(deleted) {}
        ~Probe() override { *deleted = true; }
        bool* deleted;
    };
    // A destroyed window's handle is not null but no longer valid, so creating a pop-up owned by
    // it fails. A null owner would succeed, as the second half shows.
    HWND gone = ::CreateWindowExW(0, L"STATIC", L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ::DestroyWindow(gone);
    bool deleted = false;
    EXPECT_EQ(nullptr, ChannelIEBrowserWnd::Open(std::make_unique<Probe>(&deleted), gone, L"https://127.0.0.1/pay"));
    EXPECT_TRUE(deleted) << "the object of a window never made was left behind";

    deleted = false;
    ChannelIEBrowserWnd* made =
        ChannelIEBrowserWnd::Open(std::make_unique<Probe>(&deleted), nullptr, L"https://127.0.0.1/pay");
    ASSERT_NE(nullptr, made);
    // The unique_ptr was given away in the call, yet the object lives on: it now belongs to its
    // window.
    EXPECT_FALSE(deleted);
    ::DestroyWindow(made->GetHWND());
    // No pumping is needed, because DestroyWindow delivers the destroy messages before it returns.
    EXPECT_TRUE(deleted);
}

}  // namespace

// The page stays on the web: a navigation of the page or of a frame to a file, a network share or
// a local path is cancelled; a new window opens a web address in the player's browser, encoded as
// one argument, and nothing else.
TEST_F(ChannelIEBrowserWndTest, ThePageStaysOnTheWebAndItsNewWindowsGoToTheBrowser) {
    ChannelIEBrowserWnd* wnd =
        ChannelIEBrowserWnd::Open(std::make_unique<ChannelIEBrowserWnd>(), nullptr, L"https://127.0.0.1/pay?order=1");
    ASSERT_NE(nullptr, wnd);
    // The control makes its browser once it has its place.
    for (int i = 0; i < 500 && DuiLib::CFakeBrowserBackend::Last() == nullptr; ++i) Pump(10);
    DuiLib::CFakeBrowserBackend* fake = DuiLib::CFakeBrowserBackend::Last();
    ASSERT_NE(fake, nullptr);
    for (const wchar_t* away : {L"file://fileserver/share/pay.html", L"\\\\fileserver\\share", L"file:///C:/"}) {
        // Starting from false, a true afterwards can only come from the call; the permitted
        // address below starts from true for the same reason.
        bool cancel = false;
        fake->FireBeforeNavigate2(away, &cancel);
        EXPECT_TRUE(cancel) << away;
        cancel = false;
        fake->FireFrameBeforeNavigate2(away, &cancel);
        EXPECT_TRUE(cancel) << away << " (frame)";
    }
    bool cancel = true;
    fake->FireBeforeNavigate2(L"https://127.0.0.1/pay/next", &cancel);
    EXPECT_FALSE(cancel);

    {
        // The lock is released before logging starts, because KeepLine takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> hold(g_linesLock);
        g_lines.clear();
    }
    SetLogDebugSink(&KeepLine);
    OpenLog(true, false, nullptr);
    cancel = false;
    fake->FireNewWindow3(L"file://fileserver/share/x.exe", L"https://127.0.0.1/pay?order=1", &cancel);
    EXPECT_TRUE(cancel);
    // Process id and tick count make the address unique to this run, so a record left by an
    // earlier one cannot match.
    const std::string id = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64());
    cancel = false;
    // Passed on raw, the quotes could end the argument early and turn --new-window into a switch
    // of the browser.
    fake->FireNewWindow3(Utf8ToWide("https://127.0.0.1/help?q=a \" --new-window \"&id=" + id),
                         L"https://127.0.0.1/pay?order=1", &cancel);
    EXPECT_TRUE(cancel) << "no window of the control's own";
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);
    {
        std::lock_guard<std::mutex> hold(g_linesLock);
        ASSERT_EQ(g_lines.size(), 1u) << "one line, of the refused one";
        EXPECT_NE(g_lines[0].find(L"[web page] refused a new window for a file: address"), std::wstring::npos)
            << WideToUtf8(g_lines[0]);
    }
    // Each space becomes %20 and each quote %22, so a, space, quote, space reads a%20%22%20, while
    // ? = and & keep their meaning.
    const std::string expected = "https://127.0.0.1/help?q=a%20%22%20--new-window%20%22&id=" + id;
    const std::string recorded = qvtest::WaitForShellOpen(expected);
    // The trailing newline makes the match run to the end of the recorded line, so an address with
    // something appended fails.
    EXPECT_NE(recorded.find(expected + "\n"), std::string::npos) << recorded;
    ::DestroyWindow(wnd->GetHWND());
}
