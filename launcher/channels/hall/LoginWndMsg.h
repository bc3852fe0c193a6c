#pragma once
// The messages the login windows' browser event handlers post to their frame.
#include <windows.h>

namespace LoginWndMsg {
// A document of the browser window finished loading (wParam and lParam 0).
constexpr UINT PageLoaded = WM_USER + 5;
// The partner's page redirected to an address with a login code: the code waits in the frame's
// task queue; the message carries nothing (wParam and lParam are never read).
constexpr UINT CodeReceived = WM_USER + 6;
}  // namespace LoginWndMsg
