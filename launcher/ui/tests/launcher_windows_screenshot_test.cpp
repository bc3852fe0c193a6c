// The launcher window during a download, the message box, the settings window and the push notice
// on a real X display, captured from the screen and kept as <build>/artifacts/launcher_download.png,
// launcher_msgbox.png, launcher_settings.png and launcher_push_notice.png.
#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <memory>
#include <vector>

#include "LauncherWndFamily.h"
#include "MsgBoxWnd.h"
#include "PushWnd.h"
#include "WindowSet.h"
#include "launcher_windows_fixture.h"

using uitest::Pump;

namespace {

class ScreenshotTest : public uitest::LauncherWindowsTest {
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

TEST_F(ScreenshotTest, LauncherDuringADownloadAndTheMessageBox) {
    auto config = std::make_shared<CustomConfig>();
    config->wnd_title = L"Game Launcher";
    config->wnd_close_rc = RECT{526, 6, 554, 34};
    config->wnd_close_rc_given = true;
    config->wnd_mini_rc = RECT{496, 6, 524, 34};
    config->wnd_mini_rc_given = true;
    config->wnd_btn_service_rc = RECT{24, 56, 120, 88};
    config->wnd_btn_service_rc_given = true;
    config->wnd_btn_joinpalvo_rc = RECT{128, 56, 224, 88};
    config->wnd_btn_joinpalvo_rc_given = true;
    LauncherBaseWnd* wnd = CreateLauncherWnd(3833, host_);
    ASSERT_TRUE(wnd->CreateWithConfig(config));
    HWND hwnd = wnd->GetHWND();
    wnd->SetProgress(62);
    wnd->SetStepText(L"Downloading update files...");
    wnd->SetDescText(L"312.4 MB / 503.9 MB   4.2 MB/s   about 45 s left");
    // The mouse rests on the close button, which shows its hot image.
    const RECT& close = wnd->FindControl(L"closebtn")->GetPos();
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(close.left + 4, close.top + 4));
    Pump(800);
    const RECT& bar = wnd->FindControl(L"lab_fg")->GetPos();
    int barWidth = bar.right - bar.left;
    EXPECT_NEAR(barWidth, 512 * 62 / 100, 2);
    COLORREF filled = uitest::CaptureWindow(hwnd, L"launcher_download.png", bar.left + 5, bar.top + 6);
    EXPECT_GT(GetRValue(filled), 0x70);  // the gold fill, not the grey track (0x56)
    ::DestroyWindow(hwnd);
    Pump(100);

    // The box follows in the same case, so the two windows never share the display.
    MsgBoxParams params;
    params.title = L"Notice";
    params.content = L"Please restart the game. Cause: disconnected";
    params.applyText = L"OK";
    MsgBoxWnd box(params);
    hwnd = box.Create(nullptr, L"Notice", WS_POPUPWINDOW | WS_CAPTION | WS_VISIBLE, WS_EX_TOPMOST, 0, 0, 0, 0);
    ASSERT_NE(hwnd, nullptr);
    Pump(800);
    COLORREF background = uitest::CaptureWindow(hwnd, L"launcher_msgbox.png", 200, 120);
    EXPECT_EQ(background, RGB(0x1E, 0x24, 0x33));
    ::DestroyWindow(hwnd);
}

TEST_F(ScreenshotTest, SettingsWindowAndPushNotice) {
    // The settings of an installed game, kept in a data root of the test's own.
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    auto params = std::make_shared<WindowSetParams>();
    params->instanceId = L"shot" + std::to_wstring(::GetCurrentProcessId());
    params->folderChangeAllowed = true;
    params->rootDirectory = std::wstring(temp) + params->instanceId + L"\\";
    ::CreateDirectoryW(params->rootDirectory.c_str(), nullptr);
    const std::wstring ini = params->rootDirectory + L"hardConfig.ini";
    ::WritePrivateProfileStringW(L"GameInfo", L"game_install_path", L"D:\\Games\\qvgame_7\\game\\", ini.c_str());
    ::WritePrivateProfileStringW(L"GameInfo", L"restart_login", L"yes", ini.c_str());
    {
        WindowSet settings(params, L"");
        HWND hwnd = settings.Create(nullptr, L"设置", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0);
        ASSERT_NE(hwnd, nullptr);
        settings.CenterWindow();
        Pump(800);
        EXPECT_EQ(settings.FindControl(L"path_edit")->GetText(), L"D:\\Games\\qvgame_7\\game\\");
        COLORREF background = uitest::CaptureWindow(hwnd, L"launcher_settings.png", 300, 222);
        EXPECT_EQ(background, RGB(0x1E, 0x24, 0x33));
        ::DestroyWindow(hwnd);
        Pump(100);
    }
    ::DeleteFileW(ini.c_str());
    ::RemoveDirectoryW(params->rootDirectory.c_str());

    // The notice without a fetch (the address is too long), so the skin's icon shows.
    PushWndInfo info;
    info.fields[1] = "Guild war";
    info.fields[2] = "The guild war starts in 10 minutes. Gather your team!";
    info.fields[3] = std::string(300, 'x');
    info.fields[5] = "shot";
    info.fields[6] = "30";
    PushWnd::Show(info);
    HWND push = PushWnd::Instance()->GetHWND();
    Pump(800);
    COLORREF edge = uitest::CaptureWindow(push, L"launcher_push_notice.png", 180, 76);
    EXPECT_LT(GetRValue(edge), 0x40);  // the dark card, not an empty white window
    ::ShowWindow(push, SW_HIDE);
}

}  // namespace
