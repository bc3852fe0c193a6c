#pragma once
// Acting on windows: bringing one to the front, finding a process's main window, window and
// display sizes. The size rules are pure functions over given work areas and screen widths.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/window_size.h"

// Restores, shows and raises the window and makes it topmost; unless keepTopmost, puts it back
// to not-topmost (it stays in front). The result of the last SetWindowPos.
BOOL BringWindowToFront(HWND hwnd, bool keepTopmost);
// The first visible, ownerless top-level window of the process (at most one). Empty for id 0 or
// when the stop flag (read at every window, may be set from another thread) is set. The class
// and title texts do not take part in the match.
std::vector<HWND> FindProcessWindows(DWORD processId, const std::atomic<bool>* stop, const std::wstring& className,
                                     const std::wstring& title);
// 1 when the window has no owner and is visible, else 0.
int IsTopLevelVisibleWindow(HWND hwnd);
// Stores value as the window's user data and returns the previous one.
LONG_PTR SetWindowUserData(HWND hwnd, LONG_PTR value);

BOOL ResizeToWorkArea(HWND hwnd);
WindowSize GetDefaultWindowSize();
WindowSize GetWindowSizeForScreen();
// The display mode's width divided by the desktop monitor's width.
double GetDisplayScale();

// The file's shell icon (the caller frees it with DestroyFileIcon), null when missing.
HICON GetFileIcon(const std::wstring& path);
void DestroyFileIcon(HICON icon);
