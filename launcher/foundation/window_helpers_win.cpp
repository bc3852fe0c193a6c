/*
 * Wraps the Win32 calls for raising, finding and measuring windows and for fetching a file's icon.
 * The sizing functions gather the work area or display mode here and leave the arithmetic to the
 * rules in window_size.h. The process search passes its state through EnumWindows to VisitWindow
 * by pointer.
 */
#include "foundation/window_helpers.h"

#include <shellapi.h>
#include <shlwapi.h>

namespace {

struct SearchContext {
    DWORD processId;
    const std::atomic<bool>* stop;
    std::vector<HWND>* found;
};

// Returning TRUE moves on to the next window and FALSE ends the enumeration, so both the stop flag
// and the first match end the search.
BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM lp) {
    auto* ctx = reinterpret_cast<SearchContext*>(lp);
    if (ctx->stop != nullptr && ctx->stop->load()) return FALSE;
    if (GetWindow(hwnd, GW_OWNER) != nullptr || !IsWindowVisible(hwnd)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != ctx->processId) return TRUE;
    ctx->found->push_back(hwnd);
    return FALSE;
}

// The work area is the primary monitor's, without the taskbar; the rectangle stays all zero if the
// query fails.
RECT WorkArea() {
    RECT rc = {0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    return rc;
}

}  // namespace

// Minimized and hidden windows are made visible first. Passing through topmost lifts the window
// above the others, and taking the flag off again leaves it at the head of the ordinary ones.
BOOL BringWindowToFront(HWND hwnd, bool keepTopmost) {
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    BringWindowToTop(hwnd);
    BOOL result = SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (!keepTopmost) result = SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return result;
}

std::vector<HWND> FindProcessWindows(DWORD processId, const std::atomic<bool>* stop, const std::wstring&,
                                     const std::wstring&) {
    std::vector<HWND> found;
    if (processId == 0) return found;
    // The context lives on this stack, which suffices because EnumWindows returns only after its
    // last callback.
    SearchContext ctx{processId, stop, &found};
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&ctx));
    return found;
}

int IsTopLevelVisibleWindow(HWND hwnd) {
    return (GetWindow(hwnd, GW_OWNER) == nullptr && IsWindowVisible(hwnd)) ? 1 : 0;
}

LONG_PTR SetWindowUserData(HWND hwnd, LONG_PTR value) { return SetWindowLongPtrW(hwnd, GWLP_USERDATA, value); }

BOOL ResizeToWorkArea(HWND hwnd) {
    const RECT rc = WorkArea();
    const WindowSize s = ResizeDimsForWorkArea(rc.right - rc.left, rc.bottom - rc.top);
    // Position and stacking order are kept; only the size changes.
    return SetWindowPos(hwnd, nullptr, 0, 0, s.width, s.height, SWP_NOMOVE | SWP_NOZORDER);
}

WindowSize GetDefaultWindowSize() {
    const RECT rc = WorkArea();
    return DefaultWindowSizeForWorkArea(rc.right - rc.left, rc.bottom - rc.top);
}

WindowSize GetWindowSizeForScreen() {
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode);
    return WindowSizeForScreenWidth(static_cast<int>(mode.dmPelsWidth));
}

// Where Windows reports scaled coordinates to the process, a 1920-wide mode on a monitor reported
// as 1536 wide gives 1.25. Failed queries give 1.0.
double GetDisplayScale() {
    HMONITOR monitor = MonitorFromWindow(GetDesktopWindow(), MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXW info = {};
    // This size tells GetMonitorInfoW that the structure is the extended one, with room for the
    // device name used below.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return 1.0;
    DEVMODEW mode = {};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode)) return 1.0;
    const LONG width = info.rcMonitor.right - info.rcMonitor.left;
    // A monitor that reports no width would divide by zero; take it as unscaled.
    if (width <= 0) return 1.0;
    return static_cast<double>(mode.dmPelsWidth) / static_cast<double>(width);
}

HICON GetFileIcon(const std::wstring& path) {
    // Checked first because the shell can be asked about a path that does not exist.
    if (!PathFileExistsW(path.c_str())) return nullptr;
    SHFILEINFOW info = {};
    if (!SHGetFileInfoW(path.c_str(), 0, &info, sizeof(info), SHGFI_ICON)) return nullptr;
    return info.hIcon;
}

void DestroyFileIcon(HICON icon) {
    if (icon) DestroyIcon(icon);
}
