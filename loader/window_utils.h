#pragma once
// Finding and raising the launcher's window.
#include <windows.h>

#include <string>

// Id of the first process running from |path| (compared without regard to case); 0 when none.
DWORD GetProcessIdByPath(const std::wstring& path);

// EnumWindows record: the wanted process and the window found for it.
struct FindProcessWindowRecord {
    DWORD processId;
    HWND found;
};
// Stops at the first visible top-level window without owner of the wanted process.
BOOL CALLBACK FindProcessWindowProc(HWND hwnd, LPARAM lParam);
// The first such window of |processId|, or null.
HWND FindProcessWindow(DWORD processId);

// Restores or shows the window and brings it to the front. A window that does not answer within a
// short time is left alone (false): its thread may be hung, and every step here waits on it.
bool RaiseWindow(HWND hwnd);

// The window's class name; empty for no window.
std::wstring WindowClassName(HWND hwnd);
// Class names compare without regard to case, as the system registers them.
bool SameWindowClass(const std::wstring& a, const std::wstring& b);
