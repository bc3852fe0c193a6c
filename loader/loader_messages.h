#pragma once
// Window messages of the loader: to its own window, and to the partner platform's window.
#include <windows.h>

namespace LoaderWndMsg {
constexpr UINT ShowPage = 0x468;      // the page has loaded
constexpr UINT MinWnd = 0x469;        // the page asks to minimise
constexpr UINT CloseWnd = 0x46A;      // the page asks to close
constexpr UINT OpenGame = 0x46B;      // the page asks to start the game; the request waits in the window
constexpr UINT WndMouseMove = 0x46C;  // the page drags the window
constexpr UINT ShowMainWnd = 0x46D;   // a second loader start
constexpr UINT NetworkError = 0x471;  // the page was not found
}  // namespace LoaderWndMsg

namespace PlatformWndMsg {
constexpr UINT LaunchFailed = 0x543;
constexpr UINT LoaderStarted = 0x544;
}  // namespace PlatformWndMsg
