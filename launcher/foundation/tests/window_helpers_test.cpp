// Window helpers: the size rules over given work areas, and on real windows of the sleeper and
// of this test the search rules (owned and invisible windows skipped, the stop flag) and
// bringing a window to the front.
#include "foundation/window_helpers.h"

#include <gtest/gtest.h>

#include "sleeper.h"

TEST(WindowHelpers, SizeRules) {
    auto eq = [](WindowSize s, int w, int h) { return s.width == w && s.height == h; };
    // Each side is the smaller of the work area and 1252 by 700, so a small screen limits width
    // and height separately.
    EXPECT_TRUE(eq(DefaultWindowSizeForWorkArea(1920, 1040), 1252, 700));
    EXPECT_TRUE(eq(DefaultWindowSizeForWorkArea(1024, 728), 1024, 700));
    EXPECT_TRUE(eq(DefaultWindowSizeForWorkArea(800, 600), 800, 600));
    // The width is capped at 1280, while the height goes in steps: a work area 900 high gives 850,
    // but 899 gives only 700, and 600 is used whole.
    EXPECT_TRUE(eq(ResizeDimsForWorkArea(1920, 1400), 1280, 1000));
    EXPECT_TRUE(eq(ResizeDimsForWorkArea(1600, 900), 1280, 850));
    EXPECT_TRUE(eq(ResizeDimsForWorkArea(1024, 899), 1024, 700));
    EXPECT_TRUE(eq(ResizeDimsForWorkArea(1024, 600), 1024, 600));
    EXPECT_TRUE(eq(WindowSizeForScreenWidth(1920), 1252, 700));
    EXPECT_TRUE(eq(WindowSizeForScreenWidth(1024), 1024, 600));
    // 447 keeps the 1252 by 700 shape at a width of 800: 800 * 700 / 1252 = 447.28, rounded down.
    // The 1024 case has a height of 600 instead of the scaled 572.
    EXPECT_TRUE(eq(WindowSizeForScreenWidth(800), 800, 447));
}

TEST(WindowHelpers, SearchSkipsOwnedAndInvisibleWindowsAndHonoursTheStopFlag) {
    DWORD ownedPid = 0, invisiblePid = 0, visiblePid = 0;
    // Each sleeper lives for 20 seconds, longer than the search below may take, so an empty result
    // does not come from a process that has ended by itself.
    HANDLE owned = StartProcess(SleeperPath(), L"--sleep=20000 --owned=qv-owned", &ownedPid);
    HANDLE invisible = StartProcess(SleeperPath(), L"--sleep=20000 --invisible=qv-invisible", &invisiblePid);
    HANDLE visible = StartProcess(SleeperPath(), L"--sleep=20000 --window=qv-visible", &visiblePid);
    ASSERT_TRUE(owned && invisible && visible);

    std::vector<HWND> found;
    // A started process needs time to create its window, so the search is repeated up to 50 times,
    // 100 ms apart, about 5 seconds in all.
    for (int i = 0; i < 50 && found.empty(); ++i) {
        found = FindProcessWindows(visiblePid, nullptr, L"", L"");
        if (found.empty()) Sleep(100);
    }
    EXPECT_EQ(found.size(), 1u);
    EXPECT_TRUE(FindProcessWindows(ownedPid, nullptr, L"", L"").empty());
    EXPECT_TRUE(FindProcessWindows(invisiblePid, nullptr, L"", L"").empty());
    // Process id 0 matches nothing; it does not mean every process.
    EXPECT_TRUE(FindProcessWindows(0, nullptr, L"", L"").empty());
    // The flag is set before the call, and this process id has just given a window, so the empty
    // result is due to the flag.
    std::atomic<bool> stop{true};
    EXPECT_TRUE(FindProcessWindows(visiblePid, &stop, L"", L"").empty());

    // Without this the sleepers would run on after the test until their time is up.
    for (HANDLE h : {owned, invisible, visible}) {
        TerminateProcess(h, 0);
        CloseHandle(h);
    }
}

TEST(WindowHelpers, BringToFrontKeepsTopmostOnlyWhenAsked) {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"front", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Minimised first, so that the checks below show the window being restored and not merely
    // raised.
    ShowWindow(hwnd, SW_MINIMIZE);
    BringWindowToFront(hwnd, true);
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The window is still topmost from the call before, so this one has to take the style away.
    BringWindowToFront(hwnd, false);
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // The call returns the value it replaces: 0 on a new window, then the 42 stored here.
    EXPECT_EQ(SetWindowUserData(hwnd, 42), 0);
    EXPECT_EQ(SetWindowUserData(hwnd, 7), 42);
    DestroyWindow(hwnd);
}

// The launcher window takes the game's icon this way: a file gives its shell icon, a missing path none.
TEST(WindowHelpers, FileIconOfAnExistingFileOnly) {
    wchar_t self[MAX_PATH] = {};
    // The test's own executable is a file that surely exists.
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    HICON icon = GetFileIcon(self);
    EXPECT_NE(icon, nullptr);
    // The caller owns the icon and gives it back through DestroyFileIcon.
    DestroyFileIcon(icon);
    EXPECT_EQ(GetFileIcon(std::wstring(self) + L".missing"), nullptr);
    EXPECT_EQ(GetFileIcon(L""), nullptr);
    DestroyFileIcon(nullptr);  // nothing to free
}
