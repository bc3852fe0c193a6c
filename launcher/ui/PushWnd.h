#pragma once
// The push notice: one small window for the process that shows a title and a text and hides
// itself after a number of seconds. Runs on the UI thread. This is the least form the run
// controller needs; the skinned notice replaces it behind the same names.
#include <windows.h>

#include <string>

// [0] empty, [1] title, [2] text, [3] icon URL, [4] empty, [5] instance id, [6] delay in seconds.
struct PushWndInfo {
    std::string fields[7];
};

class PushWnd {
  public:
    // Creates the window on first use, shows the notice and (re)arms its hide timer.
    static void Show(PushWndInfo info);
};
