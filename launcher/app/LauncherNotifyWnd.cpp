/*
 * Ties a hidden message-only window to a C++ object through the window's user data. The
 * constructor stores the object's address there once the window exists, WndProc reads it back for
 * each message and calls HandleMessage, and the destructor clears it. While no address is stored,
 * messages get the system's default handling.
 */
#include "LauncherNotifyWnd.h"

#include "foundation/file_logger.h"

namespace {
const wchar_t kClassName[] = L"launcher_notify_wnd";

void RegisterNotifyClass(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &LauncherNotifyWnd::WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
}
}  // namespace

HWND CreateNotifyWindow(HINSTANCE instance) {
    RegisterNotifyClass(instance);
    return CreateWindowExW(0, kClassName, L"launcher__MESSAGE", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           instance, nullptr);
}

LauncherNotifyWnd::LauncherNotifyWnd() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    m_hNotifyWnd = CreateNotifyWindow(instance);
    if (m_hNotifyWnd) {
        SetLastError(0);
        SetWindowLongPtrW(m_hNotifyWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

LauncherNotifyWnd::~LauncherNotifyWnd() {
    // The window stays, but must not reach this object any more.
    if (m_hNotifyWnd && IsWindow(m_hNotifyWnd)) SetWindowLongPtrW(m_hNotifyWnd, GWLP_USERDATA, 0);
}

// The base class takes no message; false makes WndProc pass it to DefWindowProcW.
bool LauncherNotifyWnd::HandleMessage(UINT, WPARAM, LPARAM) { return false; }

LRESULT CALLBACK LauncherNotifyWnd::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* owner = reinterpret_cast<LauncherNotifyWnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Creation messages such as WM_NCCREATE arrive before the constructor stores the address. The
    // default handling must answer them, or the window would not be created.
    if (!owner) return DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_DESTROY) {
        SetLastError(0);
        // Cleared first, so that WM_NCDESTROY, which follows, no longer reaches the object.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    bool handled = false;
    try {
        handled = owner->HandleMessage(msg, wp, lp);
    } catch (...) {
        // Nothing escapes a window procedure.
        WriteLog(L"[notify window] message 0x%x ended by an exception", msg);
        handled = true;
    }
    return handled ? 0 : DefWindowProcW(hwnd, msg, wp, lp);
}
