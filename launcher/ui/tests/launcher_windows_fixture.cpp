/*
 * Gives window tests a loaded skin and an application host that records instead of acting. SetUp
 * fills host_ with callbacks that either append a line to record.calls or answer from a field of
 * record, so a test sets the fields, drives a window and then counts the lines. Posted messages
 * are handled only while Pump runs, so it belongs between an action and its check. The remaining
 * helpers find windows of the current thread, click controls and take screenshots.
 */
#include "launcher_windows_fixture.h"

#include <algorithm>

#include "screen_capture.h"
#include "ui/LanguageFileTextQuery.h"

namespace uitest {

// Compares whole entries, arguments included: "GameWindows 1" does not count "GameWindows 0".
int HostRecord::Count(const std::wstring& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

WPARAM HostRecord::HandOutInstanceArgs(const std::string& text) {
    // Each text has its own heap block, so the address given out as wParam stays valid when the
    // vector grows.
    handedOut.push_back(std::make_unique<std::string>(text));
    return reinterpret_cast<WPARAM>(handedOut.back().get());
}

void LauncherWindowsTest::SetUp() {
    DuiLib::CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    auto& resources = DuiLib::CResourceManager::GetInstance();
    // The manager is shared by the whole process, so what an earlier test loaded goes first. The
    // path has to be set before the skin and the language file are read, as both are named
    // relative to it.
    resources.ResetResource();
    resources.ResetTextMap();
    resources.SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath() + L"res\\");
    ASSERT_TRUE(resources.LoadResource(L"res.xml"));
    std::string lang;
    ASSERT_TRUE(resources.ReadFile(L"lang\\en\\lang.js", lang));
    resources.LoadLanguageJson(lang.c_str());

    // The callbacks keep a plain pointer to record, so a window holding a copy of the host must
    // not call it after the fixture is gone.
    HostRecord* r = &record;
    LauncherWndHost& host = host_;
    host = LauncherWndHost();
    host.ExitApp = [r](bool quit, bool report) {
        // The flags are written as 1 or 0, so ExitApp(true, false) becomes "ExitApp 1 0".
        r->calls.push_back(L"ExitApp " + std::to_wstring(quit) + L" " + std::to_wstring(report));
    };
    host.ReportChannelAbortAndExit = [r](bool, bool) { r->calls.push_back(L"AbortAndExit"); };
    host.ReportStartAndLaunch = [r] { r->calls.push_back(L"Launch"); };
    host.ReportHardwareInfo = [r] { r->calls.push_back(L"Hardware"); };
    host.PostStartGame = [r] { r->calls.push_back(L"StartGame"); };
    host.IsGameExeExists = [r] { return r->gameExeExists; };
    host.GetGameMainWindow = [r] { return r->gameWindow; };
    host.GetLaunchStatus = [r] { return r->launchStatus; };
    host.CloseGame = [r](bool terminate) { r->calls.push_back(terminate ? L"TerminateGame" : L"CloseGame"); };
    host.BringGameToFront = [r] { r->calls.push_back(L"GameToFront"); };
    host.ShowGameWindows = [r](bool show) { r->calls.push_back(L"GameWindows " + std::to_wstring(show)); };
    host.RegisterInstanceWindow = [r](HWND, UINT a, UINT p) {
        r->calls.push_back(L"Register " + std::to_wstring(a) + L" " + std::to_wstring(p));
    };
    host.TakeInstanceArgs = [r](WPARAM wParam, LPARAM lParam, std::string* text) {
        // A message with another size is refused before the search, and its block stays in
        // handedOut for a later, correct one.
        if (lParam != 2060) return false;
        for (auto it = r->handedOut.begin(); it != r->handedOut.end(); ++it) {
            // wParam is only compared with known addresses and never dereferenced, so a wild value
            // simply finds nothing.
            if (reinterpret_cast<WPARAM>(it->get()) != wParam) continue;
            *text = **it;
            // Erasing frees the block, so the text is copied out first; a second message with the
            // same wParam then fails.
            r->handedOut.erase(it);
            return true;
        }
        return false;
    };
    host.ShowMessageBox = [r](const MsgBoxParams& params) {
        r->calls.push_back(L"MessageBox");
        // The entry in calls keeps the order among the other requests, while boxes keeps the
        // parameters for closer checks.
        r->boxes.push_back(params);
    };
    host.SetLauncherExitCode = [r](int code) { r->calls.push_back(L"ExitCode " + std::to_wstring(code)); };
    host.HandleJovixCommandLine = [r](const std::wstring& line) { r->calls.push_back(L"Jovix " + line); };
    host.GetLauncherHwnd = [r] { return r->launcherWindow; };
    host.OpenUrl = [r](const std::string& url) { r->calls.push_back(L"Open " + std::wstring(url.begin(), url.end())); };
}

void LauncherWindowsTest::TearDown() { host_ = LauncherWndHost(); }

namespace {
// What to look for and, in found, the result. With checkOwner set, a null owner matches just the
// windows that have none.
struct WindowSearch {
    const wchar_t* className;
    const wchar_t* title;  // any title when null
    bool checkOwner;
    HWND owner;
    HWND found;
};

// Returning TRUE goes on to the next window, and FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
    auto* s = reinterpret_cast<WindowSearch*>(param);
    wchar_t text[256] = {};
    ::GetClassNameW(hwnd, text, 256);
    if (std::wstring(text) != s->className) return TRUE;
    if (s->title != nullptr) {
        ::GetWindowTextW(hwnd, text, 256);
        if (std::wstring(text) != s->title) return TRUE;
    }
    if (s->checkOwner && ::GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
    s->found = hwnd;
    return FALSE;
}

// MatchWindow writes into this function's own copy of search, whose found stays null when nothing
// matches.
HWND Search(WindowSearch search) {
    ::EnumThreadWindows(::GetCurrentThreadId(), MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
}  // namespace

HWND ThreadWindow(const wchar_t* className, const wchar_t* title) {
    return Search({className, title, false, nullptr, nullptr});
}

HWND ThreadWindowOwnedBy(const wchar_t* className, HWND owner) {
    return Search({className, nullptr, true, owner, nullptr});
}

// The queue is emptied at least once, even for 0 ms. The time is checked only between rounds, so a
// slow handler can make the call last longer.
void Pump(DWORD ms) {
    DWORD start = ::GetTickCount();
    MSG msg;
    do {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A closing window may post a quit message; it is dropped so that the rest of the test
            // still gets its messages.
            if (msg.message == WM_QUIT) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

void Click(HWND hwnd, DuiLib::CControlUI* control) {
    // A failed assertion here leaves Click only, and the calling test runs on.
    ASSERT_NE(control, nullptr);
    const RECT& rc = control->GetPos();
    // Client coordinates of the middle: 526,6,554,34 gives (540, 20). The messages are sent, not
    // posted, so their handlers have finished when Click returns; anything those handlers post
    // still needs Pump.
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

// False for a hidden control and for a name the window does not have.
bool ControlVisible(DuiLib::WindowImplBase& wnd, const wchar_t* name) {
    DuiLib::CControlUI* control = wnd.FindControl(name);
    return control != nullptr && control->IsVisible();
}

}  // namespace uitest

namespace uitest {

COLORREF CaptureWindow(HWND hwnd, const wchar_t* name, int x, int y) {
    std::wstring path = DuiLib::CPaintManagerUI::GetInstancePath() + L"..\\artifacts\\" + name;
    COLORREF pixel = qvtest::CaptureWindowPng(hwnd, path, x, y);
    // The failure is recorded without stopping, so the caller still receives CLR_INVALID as the
    // colour.
    EXPECT_NE(pixel, CLR_INVALID) << "no screenshot";
    return pixel;
}

}  // namespace uitest
