// The push notice: shown at once at the bottom right whatever its icon server does, the icon from
// the loopback server (or left as it was), and the hide delays.
#include <filesystem>
#include <fstream>

#include "PushWnd.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "loopback_client.h"

using qvtest::Loopback;
using uitest::Pump;

namespace {

class PushWndTest : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        instance = "push-" + std::to_string(::GetCurrentProcessId());
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(PushWnd::IconCachePath(instance)), ec);
    }
    PushWndInfo Info(const std::string& url, const std::string& delay) const {
        PushWndInfo info;
        info.fields[1] = "活动开始";
        info.fields[2] = "The guild war starts in 10 minutes.";
        info.fields[3] = url;
        info.fields[5] = instance;
        info.fields[6] = delay;
        return info;
    }
    // Pumps until the icon download of the notice on show has ended and its result arrived.
    void WaitForIcon() {
        for (int i = 0; i < 500 && PushWnd::Instance()->IconPending(); ++i) Pump(10);
        Pump(50);
    }
    std::wstring Image() const { return PushWnd::Instance()->FindControl(L"imgPath")->GetBkImage(); }
    std::string IconBytes() const {
        std::ifstream in(std::filesystem::path(DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\img\\push_icon.png"),
                        std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    Loopback lb;
    std::string instance;
};

TEST(PushWndDelayTest, DelayTextToHidePeriod) {
    struct Case {
        const char* delay;
        UINT ms;
    } cases[] = {{"5", 5000}, {"", 10000}, {"abc", 0}, {"12s", 12000}, {"0", 0},
                 {"-3", static_cast<UINT>(-3000)}};  // beyond the largest period: the system clips it
    for (const Case& c : cases) EXPECT_EQ(PushWnd::HideDelayMs(c.delay), c.ms) << "\"" << c.delay << "\"";
}

TEST_F(PushWndTest, ShowsAtOnceWhileASlowIconLoadsAndHidesAfterItsDelay) {
    ASSERT_TRUE(lb.Route({{"path", "slow.png"}, {"delay_ms", 3000}, {"status", 404}}));
    DWORD start = ::GetTickCount();
    PushWnd::Show(Info(lb.Url("slow.png"), "1"));
    DWORD took = ::GetTickCount() - start;
    EXPECT_LT(took, 1000u) << "the notice waited for its icon";
    PushWnd* wnd = PushWnd::Instance();
    ASSERT_NE(wnd, nullptr);
    HWND hwnd = wnd->GetHWND();
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_TRUE(wnd->IconPending());
    EXPECT_EQ(wnd->FindControl(L"wndTitle")->GetText(), L"活动开始");
    EXPECT_EQ(wnd->FindControl(L"wndText")->GetText(), L"The guild war starts in 10 minutes.");
    wchar_t cls[32] = {};
    ::GetClassNameW(hwnd, cls, 32);
    EXPECT_STREQ(cls, L"PushWnd");
    EXPECT_NE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    RECT work = {}, rc = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ::GetWindowRect(hwnd, &rc);
    EXPECT_EQ(rc.left, work.right - 370);
    EXPECT_EQ(rc.top, work.bottom - 90);
    EXPECT_EQ(rc.right - rc.left, 350);
    EXPECT_EQ(rc.bottom - rc.top, 80);
    // The UI thread keeps running: the one-second delay hides the notice while the icon loads.
    Pump(1500);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    WaitForIcon();
    EXPECT_EQ(Image(), L"file='img_push_icon'");  // the 404 left the skin's image
}

TEST_F(PushWndTest, IconArrivesFromItsUrlAndFailuresLeaveTheImage) {
    ASSERT_TRUE(lb.SetBody("icon.png", IconBytes()));
    PushWnd::Show(Info(lb.Url("icon.png"), ""));
    WaitForIcon();
    const std::wstring cached = PushWnd::IconCachePath(instance);
    EXPECT_EQ(Image(), cached);
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(cached)), IconBytes().size());

    // A URL of 261 bytes is not fetched; one of 260 is.
    std::string base = lb.Url("long/");
    std::string at260 = base + std::string(260 - base.size(), 'a');
    std::string at261 = base + std::string(261 - base.size(), 'b');
    PushWnd::Show(Info(at261, ""));
    EXPECT_FALSE(PushWnd::Instance()->IconPending());
    PushWnd::Show(Info(at260, ""));
    WaitForIcon();
    auto requests = lb.Requests();
    int longRequests = 0;
    for (const auto& r : requests) {
        std::string path = r["path"];
        if (path.find("/long/") != std::string::npos) {
            ++longRequests;
            EXPECT_EQ(path.find("bbb"), std::string::npos);
        }
    }
    EXPECT_EQ(longRequests, 1) << requests.dump();
    EXPECT_EQ(Image(), cached);  // the failed (404) fetch left the last icon
    EXPECT_TRUE(::IsWindowVisible(PushWnd::Instance()->GetHWND()));
}

// The icon address comes from the game: only http and https. A file:// address would copy a local
// file, or on Windows reach a network share with the player's credentials.
TEST_F(PushWndTest, IconOnlyFromWebAddresses) {
    std::wstring icon = DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\img\\push_icon.png";
    std::string fileUrl = "file:///" + WideToUtf8(icon);
    for (char& c : fileUrl) {
        if (c == '\\') c = '/';
    }
    const std::wstring cached = PushWnd::IconCachePath(instance);
    for (const std::string& url : {fileUrl, std::string("FILE://localhost/") + fileUrl.substr(8),
                                   std::string("ftp://127.0.0.1/i.png")}) {
        PushWnd::Show(Info(url, ""));
        const std::wstring before = Image();
        EXPECT_FALSE(PushWnd::Instance()->IconPending()) << url;
        WaitForIcon();
        EXPECT_EQ(Image(), before) << url;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(cached))) << url;
    }
    ASSERT_TRUE(lb.SetBody("icon.png", IconBytes()));
    std::string web = lb.Url("icon.png");
    PushWnd::Show(Info("HTTP" + web.substr(4), ""));  // the scheme in any case
    WaitForIcon();
    EXPECT_EQ(Image(), cached);
}

TEST_F(PushWndTest, CloseButtonHidesAndANewNoticeShowsAgain) {
    PushWnd::Show(Info(std::string(300, 'x'), "abc"));
    HWND hwnd = PushWnd::Instance()->GetHWND();
    // A delay without a number hides at the system's shortest period.
    Pump(300);
    EXPECT_FALSE(::IsWindowVisible(hwnd));

    PushWnd::Show(Info(std::string(300, 'x'), "1"));
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    uitest::Click(hwnd, PushWnd::Instance()->FindControl(L"closeBtn"));
    Pump(50);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    // The pending timer still fires later; the window stays hidden and usable.
    Pump(1200);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    PushWnd::Show(Info(std::string(300, 'x'), "10"));
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_EQ(PushWnd::Instance()->Notice().fields[6], "10");
}

// A notice after the window was destroyed makes a new window and shows in it.
TEST_F(PushWndTest, DestroyedWindowIsMadeAgainByTheNextNotice) {
    PushWnd::Show(Info(std::string(300, 'x'), "10"));
    HWND first = PushWnd::Instance()->GetHWND();
    ASSERT_TRUE(::IsWindow(first));
    ::DestroyWindow(first);
    EXPECT_EQ(nullptr, PushWnd::Instance());
    PushWnd::Show(Info(std::string(300, 'x'), "10"));
    ASSERT_NE(nullptr, PushWnd::Instance());
    HWND second = PushWnd::Instance()->GetHWND();
    EXPECT_TRUE(::IsWindowVisible(second));
    EXPECT_EQ(PushWnd::Instance()->FindControl(L"wndText")->GetText(), L"The guild war starts in 10 minutes.");
}

}  // namespace
