// The Orvell settings window and its folder move's progress box on a real display, captured from
// the screen and kept as <build>/artifacts/orvell_window_set.png and orvell_migration_progress.png.
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "BrowserDllHost.h"
#include "ChannelHost.h"
#include "MigrationTips.h"
#include "OrvellWindowSet.h"
#include "RecordingChannelHost.h"
#include "folder_move_test_support.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "modal_driver.h"
#include "screen_capture.h"

namespace {

namespace fs = std::filesystem;

class OrvellWindowSetOnScreen : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        // The process id keeps two runs at the same time apart, and the closing backslash lets
        // relative names be appended directly.
        scratch = L"C:\\qvorvellshot" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        std::error_code ignored;
        fs::remove_all(fs::path(scratch), ignored);
        host.rootDirectory = scratch;
        host.languageKeys = {"en", "zh_CN"};
        host.languageNames = {{"en", L"English"}, {"zh_CN", L"\u7b80\u4f53\u4e2d\u6587"}};
        host.language = "en";
        params = std::make_shared<GAMELAUNCHER::ChannelParams>();
        params->sguid = "shot";
        params->merro_sdk_flodername = L"MyGame";
        params->open_auto_install_path = "1";
        params->game_root_path = WideToUtf8(scratch + L"old\\MyGame\\game\\");
    }
    void TearDown() override {
        // The driver's callback refers to locals of the finished test, so it has to stop before
        // messages are pumped again.
        uitest::StopDrivingModal();
        uitest::Pump(100);
        std::error_code ignored;
        fs::remove_all(fs::path(scratch), ignored);
        LauncherWindowsTest::TearDown();
    }
    std::wstring Artifact(const wchar_t* name) {
        return DuiLib::CPaintManagerUI::GetInstancePath() + L"..\\artifacts\\" + name;
    }

    GAMELAUNCHER::RecordingChannelHost host;
    std::shared_ptr<GAMELAUNCHER::ChannelParams> params;
    std::wstring scratch;
};

TEST_F(OrvellWindowSetOnScreen, SettingsWindowAndMigrationProgress) {
    // 1500 files of 512 bytes, 75 in each of 20 folders: many small files keep the copy busy long
    // enough for a percentage to be seen.
    for (int i = 0; i < 1500; ++i) {
        fs::path file = fs::path(scratch + L"old\\MyGame\\game\\d" + std::to_wstring(i % 20) + L"\\f" +
                                 std::to_wstring(i));
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << std::string(512, 'x');
    }
    BrowserDllHost browser(nullptr);
    GAMELAUNCHER::OrvellWindowSet wnd(host, params, scratch, LoginPageHelper(browser));
    // Stands in for the folder dialog; returning true means that a folder was chosen.
    wnd.SetFolderChooser([this](HWND, const std::wstring&, std::wstring& chosen) {
        chosen = scratch + L"new";
        return true;
    });
    ASSERT_NE(wnd.Create(nullptr, L"\u8bbe\u7f6e", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
    wnd.CenterWindow();
    uitest::Pump(500);
    // The window's background away from its controls.
    EXPECT_EQ(qvtest::CaptureWindowPng(wnd.GetHWND(), Artifact(L"orvell_window_set.png"), 8, 270),
              RGB(0x1E, 0x24, 0x33));

    std::wstring progressText;
    // An invalid colour to begin with, so that a capture which never ran cannot pass the check
    // below.
    COLORREF progressBackground = CLR_INVALID;
    // Installed before the move starts, because the boxes open and close inside OnChangeFolder.
    // Returning false asks for another call, true ends the driving.
    uitest::DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        // Between the question and the progress box there may be no box, or one whose window is
        // already gone.
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        std::wstring text = box->FindControl(L"content")->GetText();
        if (text == L"Do you need to migrate the game directory?") {
            box->OnApply();
            return false;
        }
        // Wait for the first share of files copied.
        if (text.empty() || text.back() != L'%') return false;
        progressText = text;
        progressBackground = qvtest::CaptureWindowPng(box->GetHWND(), Artifact(L"orvell_migration_progress.png"), 8, 200);
        return true;
    });
    // Returns only after the boxes are done, so progressText and progressBackground can be read on
    // the next lines.
    wnd.OnChangeFolder();
    ASSERT_FALSE(progressText.empty()) << "the copy ended before its first progress message";
    // Only the 12 characters of "Migrating..." are compared, since the percentage after them
    // depends on timing.
    EXPECT_EQ(progressText.compare(0, 12, L"Migrating..."), 0) << WideToUtf8(progressText);
    EXPECT_EQ(progressBackground, RGB(0x1E, 0x24, 0x33));
    uitest::Pump(100);
    EXPECT_EQ(wnd.InstallFolder(), scratch + L"new\\MyGame\\game\\");
    // The old folder goes on a thread of its own: the test ends once it has gone.
    EXPECT_TRUE(uitest::WaitGone(scratch + L"old\\MyGame"));
    ::DestroyWindow(wnd.GetHWND());
}

}  // namespace
