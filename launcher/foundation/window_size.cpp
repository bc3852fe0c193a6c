/*
 * Picks window sizes by fixed thresholds, with no system calls.
 */
#include "foundation/window_size.h"

#include <algorithm>

// A 1920 x 1040 work area gives 1280 x 850; a height of 1300 still gives 850, and 1301 gives 1000.
WindowSize ResizeDimsForWorkArea(int width, int height) {
    WindowSize s;
    s.width = std::min(width, 1280);
    if (height > 1300) {
        s.height = 1000;
    } else if (height >= 900) {
        s.height = 850;
    } else {
        s.height = std::min(height, 700);
    }
    return s;
}

WindowSize DefaultWindowSizeForWorkArea(int width, int height) {
    WindowSize s;
    s.width = width < 1280 ? width : 1252;
    s.height = height < 700 ? height : 700;
    return s;
}

WindowSize WindowSizeForScreenWidth(int width) {
    if (width > 1024) return {1252, 700};
    if (width > 800) return {1024, 600};
    // A width of 800 gives 447, the fraction cut off.
    return {width, static_cast<int>(width / 1.7885715)};
}
