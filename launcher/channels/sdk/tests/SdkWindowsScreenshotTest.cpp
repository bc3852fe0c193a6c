// The Steam binding window, the Jovix start-login window, the MicrosoftZT notice box, the Marvane
// offer and the two Microsoft Store launcher windows on a real X display, captured from the screen
// and kept as <build>/artifacts/steam_bind_window.png, jovix_login_window.png, zt_notice_box.png,
// marvane_offer_window.png, microsoftzt_launcher.png and microsoftstore_launcher.png.
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "BindMrvWnd.h"
#include "CheckMarvaneShowWnd.h"
#include "CustomConfig.h"
#include "LauncherWndFamily.h"
#include "MicrosoftZTBoxShowWnd.h"
#include "JovixStartLoginClass.h"
#include "MrvAccountBinder.h"
#include "RecordingChannelHost.h"
#include "launcher_windows_fixture.h"

using namespace GAMELAUNCHER;
using uitest::Pump;

namespace {

// WS_VISIBLE shows the window as soon as it is created; the pictures are taken from the screen, so
// a hidden window would leave nothing to capture.
const DWORD kStyle = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;

// Keeps GDI+ running around each case: started after the base fixture is set up and shut down
// before the base is torn down, so it is available for every capture.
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
    // Handed out by GdiplusStartup and needed again to shut that same session down.
    ULONG_PTR token_ = 0;
};

}  // namespace

// The two passwords differ only in the last digit, 8 against 9, which is enough for Submit to
// refuse them and fill the error label seen in the picture.
TEST_F(SdkScreenshotTest, SteamBindingWindowInTheSignUpModel) {
    MrvAccountBinder& binder = MrvAccountBinder::GetInstance();
    // The binder is a process-wide instance that the window works on, so it gets its ids before
    // the window is made.
    binder.Start(ChannelShell::Real(), nullptr, nullptr, "2942", "9001", "tk", "");
    BindMrvWnd wnd(binder, false, "");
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
    // The returned colour is that of the point given last, here 8,60, a spot of plain background.
    COLORREF background = uitest::CaptureWindow(hwnd, L"steam_bind_window.png", 8, 60);
    EXPECT_EQ(RGB(0x1E, 0x24, 0x33), background);
    ::DestroyWindow(hwnd);
}

// The window owns itself once created, so the pointer must not be used after DestroyWindow.
TEST_F(SdkScreenshotTest, JovixStartLoginWindow) {
    RecordingChannelHost host;
    auto* wnd = new JovixStartLoginClass(ChannelSeams().WithHost(host));  // deletes itself when destroyed
    HWND hwnd = wnd->Create(nullptr, L"Orrinvale - Jovix", kStyle, 0);
    ASSERT_NE(nullptr, hwnd);
    wnd->CenterWindow();
    Pump(800);
    COLORREF bar = uitest::CaptureWindow(hwnd, L"jovix_login_window.png", 200, 20);
    // White has a red part of 0xFF, so a window that never painted fails this limit.
    EXPECT_LT(GetRValue(bar), 0x40) << "the dark title bar, not an empty white window";
    ::DestroyWindow(hwnd);
    // Lets messages left over from the closing run while the host is still alive.
    Pump(100);
}

TEST_F(SdkScreenshotTest, MicrosoftZTNoticeBoxAndMarvaneOffer) {
    MicrosoftZTBoxShowWnd* box = MicrosoftZTBoxShowWnd::ShowBox(ChannelShell::Real());
    ASSERT_NE(nullptr, box);
    HWND hwnd = box->GetHWND();
    Pump(800);
    COLORREF background = uitest::CaptureWindow(hwnd, L"zt_notice_box.png", 200, 120);
    EXPECT_EQ(RGB(0x1E, 0x24, 0x33), background);
    ::DestroyWindow(hwnd);
    Pump(100);

    auto* offer = new CheckMarvaneShowWnd(ChannelShell::Real());  // deletes itself when destroyed
    // The window is shown by this call, so its handle can be asked for only afterwards.
    offer->ShowForPay(L"/gameid=9001");
    hwnd = offer->GetHWND();
    ASSERT_NE(nullptr, hwnd);
    Pump(800);
    background = uitest::CaptureWindow(hwnd, L"marvane_offer_window.png", 12, 180);
    EXPECT_EQ(RGB(0x1E, 0x24, 0x33), background);
    ::DestroyWindow(hwnd);
    Pump(100);
}

TEST_F(SdkScreenshotTest, MicrosoftStoreLauncherWindows) {
    // The opId selects which launcher window CreateLauncherWnd makes; everything else is the same
    // for both pictures.
    const struct {
        int opId;
        const wchar_t* file;
    } windows[] = {{3282, L"microsoftzt_launcher.png"}, {2830, L"microsoftstore_launcher.png"}};
    for (const auto& w : windows) {
        auto config = std::make_shared<CustomConfig>();
        config->wnd_title = L"Demo Game";
        // Both buttons are 28 by 28: 526 to 554 for close and 496 to 524 for minimise, with a gap
        // of 2 between them.
        config->wnd_close_rc = RECT{526, 6, 554, 34};
        config->wnd_close_rc_given = true;
        config->wnd_mini_rc = RECT{496, 6, 524, 34};
        config->wnd_mini_rc_given = true;
        LauncherBaseWnd* wnd = CreateLauncherWnd(w.opId, LauncherWndHost::None());
        ASSERT_NE(nullptr, wnd);
        ASSERT_TRUE(wnd->CreateWithConfig(config));
        HWND hwnd = wnd->GetHWND();
        wnd->SetProgress(40);
        wnd->SetStepText(L"Downloading update files...");
        Pump(800);
        // Read after the pump, when the bar has its place for progress 40, and used before the
        // window is destroyed, since it is a reference into the control.
        const RECT& bar = wnd->FindControl(L"lab_fg")->GetPos();
        // Five pixels in from the bar's left edge, so the point lies in the filled part.
        COLORREF filled = uitest::CaptureWindow(hwnd, w.file, bar.left + 5, bar.top + 6);
        EXPECT_GT(GetRValue(filled), 0x70) << "the progress fill";
        ::DestroyWindow(hwnd);
        Pump(100);
    }
}
