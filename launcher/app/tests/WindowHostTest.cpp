// What the application hands the launcher windows: the service and join buttons open custom.dat's
// addresses the way every other page is opened (URL-decoded, through the shell, which the test
// prefix records in d:\shell_opens.txt).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ChannelContext.h"
#include "CustomConfig.h"
#include "LauncherApp.h"
#include "LauncherBaseWnd.h"
#include "RecordingChannelState.h"
#include "duilib/UIlib.h"
#include "test_env.h"

namespace {

// Drains this thread's message queue about every 5 ms until `ms` has passed. The test is come back
// to only then, so the window's posted messages are served here. The body runs before the time
// check, so even 0 drains the queue once.
void Pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A quit message is taken off the queue and dropped, so it neither stops this loop nor
            // waits for a later one.
            if (msg.message == WM_QUIT) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}


void Click(HWND hwnd, DuiLib::CControlUI* control) {
    const RECT rc = control->GetPos();
    // The middle of the control's laid-out rectangle: {10, 40, 60, 70} gives (35, 55). The layout
    // must be done before this is read.
    const LPARAM pt = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pt);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, pt);
}

}  // namespace

TEST(WindowHost, ServiceAndJoinButtonsOpenTheirAddressesLikeEveryPage) {
    DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    LauncherApp::GetInstance().LoadUiResources();
    auto params = std::make_shared<GAMELAUNCHER::ChannelParams>();
    params->op_id = "3127";  // the lobby window, whose buttons open their addresses
    auto* state = new RecordingChannelState();
    ASSERT_TRUE(state->LoadResourceFrom("{\"wnd_visible\":1,\"wnd_title\":\"buttons\"}"));
    std::shared_ptr<CustomConfig> config = state->GetCustomConfig();
    // The process id makes the addresses this run's own, so a line recorded by an earlier run does
    // not match.
    const std::string run = std::to_string(::GetCurrentProcessId());
    // %3F and %3D decode to ? and =, giving page?q=gift; below, %2B must become a plus sign, not a
    // space.
    config->service_url = "https://127.0.0.1/service-" + run + "/page%3Fq%3Dgift";
    config->join_url = "https://127.0.0.1/join-" + run + "/a%2Bb";
    config->wnd_btn_service_rc = {10, 40, 60, 70};
    config->wnd_btn_service_rc_given = true;
    config->wnd_btn_joinpalvo_rc = {70, 40, 120, 70};
    config->wnd_btn_joinpalvo_rc_given = true;
    LauncherApp app(GAMELAUNCHER::ChannelContext::Collaborators::Real(), params, state);
    const HWND hwnd = app.CreateLauncherWindow();
    ASSERT_NE(hwnd, nullptr);
    Pump(200);
    LauncherBaseWnd* wnd = app.GetLauncherWnd();
    ASSERT_NE(wnd, nullptr);
    ASSERT_NE(wnd->FindControl(L"servicebtn"), nullptr);
    Click(hwnd, wnd->FindControl(L"servicebtn"));
    Click(hwnd, wnd->FindControl(L"joinbtn"));
    const std::string service = "https://127.0.0.1/service-" + run + "/page?q=gift";
    const std::string join = "https://127.0.0.1/join-" + run + "/a+b";
    // The newline in the search makes the recorded line end where the address does, so a longer
    // address does not pass.
    EXPECT_NE(qvtest::WaitForShellOpen(service).find(service + "\n"), std::string::npos) << "decoded, as every page";
    EXPECT_NE(qvtest::WaitForShellOpen(join).find(join + "\n"), std::string::npos);
    ::DestroyWindow(hwnd);
    // Serves what the destruction posted while `app` still exists.
    Pump(100);
}
