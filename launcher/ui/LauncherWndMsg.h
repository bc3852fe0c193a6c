#pragma once
// Messages posted (never sent) to the launcher window by the channel states, the instance link and
// the update flow; the window handles them on the UI thread.
#include <windows.h>

#include <string>

namespace LauncherWndMsg {
constexpr UINT Refresh = 0x501;        // wParam: refresh flags (low byte)
constexpr UINT Activate = 0x502;       // a second launcher started
constexpr UINT InstanceArgs = 0x503;   // wParam: InstanceParamBlock*, lParam: 2060
constexpr UINT BringToTop = 0x504;
constexpr UINT BossKey = 0x505;        // wParam: show (non-zero) or hide
constexpr UINT ConnectResult = 0x506;  // wParam: connected
constexpr UINT Disconnected = 0x507;   // wParam: the link had been connected
constexpr UINT ActionRetry = 0x508;
constexpr UINT TokenResult = 0x509;
constexpr UINT StopGame = 0x510;       // wParam: connected
}  // namespace LauncherWndMsg

// Refresh flags (wParam of LauncherWndMsg::Refresh).
constexpr WPARAM kRefreshProgress = 1;
constexpr WPARAM kRefreshStep = 2;
constexpr WPARAM kRefreshDesc = 4;
constexpr WPARAM kRefreshFailed = 8;

// lParam of InstanceArgs and the size of the block it carries; the UTF-8 command line starts at 12.
constexpr LPARAM kInstanceParamBlockSize = 2060;
constexpr size_t kInstanceParamTextOffset = 12;
