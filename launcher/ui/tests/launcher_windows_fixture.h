#pragma once
// Shared set-up of the launcher window tests: the shipped skin folder (res\ beside the test
// programs) with the English texts, a recording window host, a message pump and mouse clicks.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "LauncherWndHost.h"
#include "duilib/UIlib.h"

namespace uitest {

// Everything the windows asked of the application, in order ("ExitApp 1 0", "Launch", ...).
struct HostRecord {
    std::vector<std::wstring> calls;
    std::vector<MsgBoxParams> boxes;
    bool gameExeExists = false;
    HWND gameWindow = nullptr;
    HWND launcherWindow = nullptr;
    int launchStatus = 0;
    // Hand-over blocks as the instance link posts them: HandOutInstanceArgs gives the wParam of a
    // parameter message, and the host's TakeInstanceArgs gives its text once.
    std::vector<std::unique_ptr<std::string>> handedOut;
    WPARAM HandOutInstanceArgs(const std::string& text);
    int Count(const std::wstring& call) const;
};

class LauncherWindowsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HostRecord record;
    // The host the test's windows are made over: it records into record.
    LauncherWndHost host_;
};

void Pump(DWORD ms);
// A window of the class (and title, when given) made by this thread, or null: the tests run side
// by side on one desktop, so a search of the whole desktop can find another test's window.
HWND ThreadWindow(const wchar_t* className, const wchar_t* title = nullptr);
// The window of the class made by this thread whose owner is owner (null: a window without one).
HWND ThreadWindowOwnedBy(const wchar_t* className, HWND owner);
// Presses and releases the left button over the middle of a control.
void Click(HWND hwnd, DuiLib::CControlUI* control);
bool ControlVisible(DuiLib::WindowImplBase& wnd, const wchar_t* name);
// Captures the window from the screen into <build>/artifacts/<name> (PNG)
// and returns the colour at (x, y) of the window.
COLORREF CaptureWindow(HWND hwnd, const wchar_t* name, int x, int y);

}  // namespace uitest
