#include "PushWnd.h"

#include <cstdio>

#include "foundation/string_util.h"

namespace {
HWND g_wnd = nullptr;
constexpr UINT_PTR kHideTimer = 1000;

LRESULT CALLBACK PushProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == kHideTimer) {
        ::KillTimer(hwnd, kHideTimer);
        ::ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    if (msg == WM_CLOSE) {
        ::ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

void PushWnd::Show(PushWndInfo info) {
    if (g_wnd == nullptr) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PushProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PushWnd";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        ::RegisterClassW(&wc);
        g_wnd = ::CreateWindowExW(0, L"PushWnd", L"PushWnd", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 100, 100, 350,
                                  80, nullptr, nullptr, wc.hInstance, nullptr);
        if (g_wnd == nullptr) return;
    }
    ::SetWindowTextW(g_wnd, Utf8ToWide(info.fields[1]).c_str());
    ::ShowWindow(g_wnd, SW_SHOWNOACTIVATE);
    int seconds = 10;
    if (!info.fields[6].empty() && std::sscanf(info.fields[6].c_str(), "%d", &seconds) != 1) seconds = 0;
    ::KillTimer(g_wnd, kHideTimer);
    ::SetTimer(g_wnd, kHideTimer, static_cast<UINT>(seconds < 0 ? 0 : seconds) * 1000u, nullptr);
}
