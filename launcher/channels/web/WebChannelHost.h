#pragma once
// What the web-account channels ask of the application object: one seam, so tests record the
// calls instead of ending, restarting or showing anything.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "MsgBoxParams.h"

namespace GAMELAUNCHER {

struct WebChannelHost {
    std::function<void()> reportHardwareInfo;
    std::function<HWND()> createLauncherWindow;
    std::function<bool()> reportStartAndLaunch;
    std::function<void(bool quit, bool notifyChannel)> exitApp;
    std::function<void(const std::wstring& arguments)> restartApp;
    // The data root (where hardConfig.ini lies), ending in a backslash.
    std::function<std::wstring()> rootDirectory;
    std::function<bool()> isSecondaryInstance;
    std::function<void(MsgBoxParams params)> showMessageBox;
    std::function<HWND()> launcherHwnd;
    std::function<uint32_t()> gameProcessId;
    std::function<bool(uint32_t processId)> endProcess;
    // Opens a web address with the system's default handler.
    std::function<void(const std::wstring& url)> openUrl;

    static WebChannelHost& Current();
    static void SetForTesting(const WebChannelHost* host);  // null restores the application's
};

}  // namespace GAMELAUNCHER
