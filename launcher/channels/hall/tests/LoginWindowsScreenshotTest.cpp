// The halls' Internet Explorer windows on a real X display, over the prefix's double of the
// control (it shows the address it was asked for): the Brisco login frame with its browser window
// in place, and the pay window. Kept as <build>/artifacts/brisco_login.png, brisco_pay.png and
// pellow_login.png.
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "IELoginWnd.h"
#include "XKPayIEWnd.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"

using namespace GAMELAUNCHER;
using uitest::Pump;

namespace {

const COLORREF kPayBackground = RGB(0x1E, 0x24, 0x33);

class LoginWindowsScreenshot : public uitest::LauncherWindowsTest {
  protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
        // The double completes each page it is asked for.
        ::SetEnvironmentVariableW(L"QV_IE_SCENARIO", L"{url}");
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"QV_IE_SCENARIO", nullptr);
        Gdiplus::GdiplusShutdown(token_);
        LauncherWindowsTest::TearDown();
    }
    ULONG_PTR token_ = 0;
};

// The colour of the double's page, as the pay window shows it.
COLORREF PayPage(const wchar_t* artifact) {
    XKPayIEWnd* pay = XKPayIEWnd::Open(nullptr, "https://pay.brisco.example/order?id=3361");
    EXPECT_NE(pay, nullptr);
    if (pay == nullptr) return 0;
    const HWND hwnd = pay->GetHWND();
    Pump(1000);
    COLORREF page = uitest::CaptureWindow(hwnd, artifact, 350, 250);
    EXPECT_NE(page, kPayBackground) << "the pay page does not fill the window";
    ::DestroyWindow(hwnd);
    Pump(100);
    return page;
}

// The browser window covers the frame's panel once its first page has completed: the page's colour
// where the frame's panel would be.
void ShowLoginFrame(IELoginWnd* frame, const std::wstring& address, const wchar_t* artifact, COLORREF page) {
    ASSERT_NE(frame->Create(nullptr, L"Demo Game", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, IELoginWnd::kWidth,
                            IELoginWnd::kHeight),
              nullptr);
    const HWND hwnd = frame->GetHWND();
    frame->Open(address, nullptr);
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pump(1500);
    COLORREF shown = uitest::CaptureWindow(hwnd, artifact, IELoginWnd::kBrowserLeft + 40, IELoginWnd::kBrowserTop + 40);
    EXPECT_EQ(shown, page) << "the browser window is not over the frame";
    EXPECT_NE(uitest::CaptureWindow(hwnd, artifact, 60, 24), shown) << "the frame's own top bar";
}

}  // namespace

TEST_F(LoginWindowsScreenshot, BriscoLoginAndPayWindows) {
    const COLORREF page = PayPage(L"brisco_pay.png");
    auto* frame = new XKLoginWnd();
    ShowLoginFrame(frame, Utf8ToWide(BriscoLoginPrefix() + "?from=launcher"), L"brisco_login.png", page);
    ::DestroyWindow(frame->GetHWND());  // the frame deletes itself
    Pump(100);
}

TEST_F(LoginWindowsScreenshot, PellowLoginWindow) {
    const COLORREF page = PayPage(L"pellow_page_reference.png");
    YLLoginWnd frame;  // the Pellow frame stays the caller's
    ShowLoginFrame(&frame, L"https://oauth.pellow.example/authorize?redirectUri=x", L"pellow_login.png", page);
    ::DestroyWindow(frame.GetHWND());
    Pump(100);
}
