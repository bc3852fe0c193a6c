#pragma once
// Window and display size rules over given work areas and screen widths.

struct WindowSize {
    int width = 0;
    int height = 0;
};

// ResizeToWorkArea's size: width at most 1,280; height 1,000 above 1,300, 850 from 900 to
// 1,300, else at most 700.
WindowSize ResizeDimsForWorkArea(int width, int height);
// GetDefaultWindowSize's size: the work area below 1,280 x 700, else 1,252 and 700.
WindowSize DefaultWindowSizeForWorkArea(int width, int height);
// GetWindowSizeForScreen's size for a display width.
WindowSize WindowSizeForScreenWidth(int width);
