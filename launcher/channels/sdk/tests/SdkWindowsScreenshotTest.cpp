// The Steam binding window and the Jovix start-login window on a real X display, captured from the
// screen and kept as <build>/artifacts/steam_bind_window.png and jovix_login_window.png.
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "BindMrvWnd.h"
#include "JovixStartLoginClass.h"
#include "MrvAccountBinder.h"
#include "RecordingChannelHost.h"
#include "launcher_windows_fixture.h"

using namespace GAMELAUNCHER;
using uitest::Pump;

namespace {

const DWORD kStyle = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

class SdkScreenshotTest : public uitest::LauncherWindowsTest {
  protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override {
        Gdiplus::GdiplusShutdown(token_);
        LauncherWindowsTest::TearDown();
    }
    ULONG_PTR token_ = 0;
};

}  // namespace

TEST_F(SdkScreenshotTest, SteamBindingWindowInTheSignUpModel) {
    MrvAccountBinder::GetInstance().Start(nullptr, nullptr, "2942", "9001", "tk", "");
    BindMrvWnd wnd(false, "");
    HWND hwnd = wnd.Create(nullptr, L"BindMrvWnd", kStyle, 0);
    ASSERT_NE(nullptr, hwnd);
    wnd.CenterWindow();
    wnd.SwitchModel(0);
    wnd.FindControl(L"edit_account")->SetText(L"player@mail.example.org");
    wnd.FindControl(L"edit_password")->SetText(L"12345678");
    wnd.FindControl(L"edit_passwordagain")->SetText(L"12345679");
    wnd.Submit();  // refused before any request: the passwords differ
    Pump(800);
    EXPECT_EQ(L"Two passwords do not match.", wnd.FindControl(L"label_errormsg")->GetText());
    COLORREF background = uitest::CaptureWindow(hwnd, L"steam_bind_window.png", 8, 60);
    EXPECT_EQ(RGB(0x1E, 0x24, 0x33), background);
    ::DestroyWindow(hwnd);
}

TEST_F(SdkScreenshotTest, JovixStartLoginWindow) {
    RecordingChannelHost host;
    auto* wnd = new JovixStartLoginClass();  // deletes itself when destroyed
    HWND hwnd = wnd->Create(nullptr, L"Orrinvale - Jovix", kStyle, 0);
    ASSERT_NE(nullptr, hwnd);
    wnd->CenterWindow();
    Pump(800);
    COLORREF bar = uitest::CaptureWindow(hwnd, L"jovix_login_window.png", 200, 20);
    EXPECT_LT(GetRValue(bar), 0x40) << "the dark title bar, not an empty white window";
    ::DestroyWindow(hwnd);
    Pump(100);
}
