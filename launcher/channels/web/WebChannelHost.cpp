/*
 * Supplies the table of launcher operations that web channel code calls, so that code need not
 * depend on LauncherApp. Current returns the application's table, built on first use, unless
 * SetForTesting has put another in its place.
 */
#include "WebChannelHost.h"

#include <shellapi.h>

#include "LauncherApp.h"
#include "TextUtil.h"

namespace GAMELAUNCHER {
namespace {

const WebChannelHost* g_testHost = nullptr;

WebChannelHost& ApplicationHost() {
    static WebChannelHost host = [] {
        // Each entry asks for the LauncherApp instance when it is called, so building the table
        // does not touch the application object.
        WebChannelHost h;
        h.reportHardwareInfo = [] { LauncherApp::GetInstance().ReportHardwareInfo(); };
        h.createLauncherWindow = [] { return LauncherApp::GetInstance().CreateLauncherWindow(); };
        h.reportStartAndLaunch = [] { return LauncherApp::GetInstance().ReportStartAndLaunch(); };
        h.exitApp = [](bool quit, bool notify) { LauncherApp::GetInstance().ExitApp(quit, notify); };
        h.restartApp = [](const std::wstring& args) { LauncherApp::GetInstance().RestartApp(args); };
        h.rootDirectory = [] {
            std::wstring root;
            LauncherApp::GetInstance().GetRootDirectory(root, std::string());
            return root;
        };
        h.isSecondaryInstance = [] { return LauncherApp::GetInstance().IsSecondaryInstance(); };
        h.showMessageBox = [](MsgBoxParams params) { LauncherApp::GetInstance().ShowMessageBox(std::move(params)); };
        h.launcherHwnd = [] { return LauncherApp::GetInstance().GetLauncherHwnd(); };
        h.gameProcessId = [] { return LauncherApp::GetInstance().GetGameProcessId(); };
        h.endProcess = [](uint32_t pid) { return qvapp::KillProcessById(pid); };
        h.openUrl = [](const std::wstring& url) {
            ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        };
        return h;
    }();
    return host;
}

}  // namespace

// The choice is made anew on each call, so a reference kept from earlier does not follow a later
// SetForTesting.
WebChannelHost& WebChannelHost::Current() {
    return g_testHost ? *const_cast<WebChannelHost*>(g_testHost) : ApplicationHost();
}

// Only the pointer is stored: the host must outlive its use here, and null brings the
// application's table back.
void WebChannelHost::SetForTesting(const WebChannelHost* host) { g_testHost = host; }

}  // namespace GAMELAUNCHER
