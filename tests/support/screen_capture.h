#pragma once
// Screenshots for tests on a real display: a window as the screen shows it, saved as PNG.
#include <windows.h>

#include <string>

namespace qvtest {

// Captures the window's rectangle from the screen into a PNG file (its folder is made when
// missing) and returns the colour at (x, y) of the window; CLR_INVALID when nothing was captured.
COLORREF CaptureWindowPng(HWND hwnd, const std::wstring& path, int x, int y);

// An image of its own as PNG bytes: size x size pixels, black and white modules of module pixels,
// the module at (0, 0) black (a stand-in for a QR code).
std::string ModulesPng(int size, int module);

}  // namespace qvtest
