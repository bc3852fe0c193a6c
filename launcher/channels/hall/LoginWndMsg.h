#pragma once
// The messages the login windows' browser event handlers post to their frame.
#include <windows.h>

namespace LoginWndMsg {
// A document of the browser window finished loading (wParam and lParam 0).
constexpr UINT PageLoaded = WM_USER + 5;
// The partner's page redirected to an address with a login code: wParam is a std::string made
// with new by the sender, holding the code; the frame deletes it.
constexpr UINT CodeReceived = WM_USER + 6;
}  // namespace LoginWndMsg
