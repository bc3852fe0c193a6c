// player.exe: plays the player's part in a road run: waits for a window and acts on it.
//   player.exe --record=PATH [--timeout=MS] --click=CLASS@X,Y [--click=...]
//       waits for a visible top-level window of that class and presses the left button at the
//       client point X,Y (a skinned button there is clicked); with several clicks, each after the
//       window of the one before has gone or been hidden;
//   player.exe --record=PATH [--timeout=MS] --dialog=CAPTION
//       waits for a message box (#32770) with that caption (any caption when it is empty),
//       records its text and presses OK;
//   player.exe --record=PATH [--timeout=MS] --close=CLASS
//       waits for a visible top-level window of that class and sends it WM_CLOSE, as the Task
//       Manager's "End task" and automation tools close a window.
// With --image=NAME (e.g. dravik.exe) only windows of processes whose program file has that name
// count: tests of the same Wine session may show boxes of their own.
// Appends one line to PATH: "clicked CLASS at X,Y" (and "pressed again CLASS" for each further
// press, when the window stayed 5 s after a press), "dialog CAPTION|TEXT", "closed CLASS", or
// "timed out".
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "DoubleLog.h"

namespace {

void Append(const std::wstring& path, const std::wstring& line) {
    if (path.empty()) return;
    std::string bytes = doubles::ToUtf8(line) + "\n";
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// The program file name whose windows count (empty: any program's).
std::wstring g_image;

bool OfImage(HWND h) {
    if (g_image.empty()) return true;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    const bool got = QueryFullProcessImageNameW(process, 0, path, &size) != 0;
    CloseHandle(process);
    if (!got) return false;
    const wchar_t* name = wcsrchr(path, L'\\');
    return _wcsicmp(name ? name + 1 : path, g_image.c_str()) == 0;
}

struct Search {
    std::wstring className;
    std::wstring caption;
    HWND found = nullptr;
};

BOOL CALLBACK FindTopLevel(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    if (!IsWindowVisible(h)) return TRUE;
    wchar_t cls[128] = {}, title[256] = {};
    GetClassNameW(h, cls, 128);
    GetWindowTextW(h, title, 256);
    if (s->className == cls && (s->caption.empty() || s->caption == title) && OfImage(h)) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND WaitFor(const std::wstring& className, const std::wstring& caption, DWORD timeoutMs) {
    for (DWORD waited = 0; waited <= timeoutMs; waited += 100) {
        Search s{className, caption, nullptr};
        EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&s));
        if (s.found) return s.found;
        Sleep(100);
    }
    return nullptr;
}

void Press(HWND window, int x, int y) {
    const LPARAM where = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, where);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
}

// True when the window is still there and visible after ms.
bool StaysVisible(HWND window, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        if (!IsWindow(window) || !IsWindowVisible(window)) return false;
        Sleep(100);
    }
    return IsWindow(window) && IsWindowVisible(window);
}

BOOL CALLBACK CollectText(HWND h, LPARAM lp) {
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    if (std::wstring(cls) == L"Static") {
        wchar_t text[1024] = {};
        GetWindowTextW(h, text, 1024);
        if (text[0]) *reinterpret_cast<std::wstring*>(lp) += text;
    }
    return TRUE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring record, dialog, close;
    bool dialogGiven = false;
    std::vector<std::wstring> clicks;
    DWORD timeout = 60000;
    for (int i = 1; argv && i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a.rfind(L"--record=", 0) == 0) record = a.substr(9);
        if (a.rfind(L"--click=", 0) == 0) clicks.push_back(a.substr(8));
        if (a.rfind(L"--dialog=", 0) == 0) {
            dialog = a.substr(9);
            dialogGiven = true;
        }
        if (a.rfind(L"--close=", 0) == 0) close = a.substr(8);
        if (a.rfind(L"--image=", 0) == 0) g_image = a.substr(8);
        if (a.rfind(L"--timeout=", 0) == 0) timeout = static_cast<DWORD>(_wtoi(a.c_str() + 10));
    }
    if (argv) LocalFree(argv);

    HWND previous = nullptr;
    for (const std::wstring& click : clicks) {
        const size_t at = click.find(L'@');
        const size_t comma = click.find(L',', at);
        if (at == std::wstring::npos || comma == std::wstring::npos) return 2;
        const std::wstring className = click.substr(0, at);
        const int x = _wtoi(click.c_str() + at + 1), y = _wtoi(click.c_str() + comma + 1);
        // The window of the click before must go first, or this click would hit it again.
        for (DWORD waited = 0; previous && IsWindow(previous) && IsWindowVisible(previous) && waited < timeout;
             waited += 100)
            Sleep(100);
        HWND window = WaitFor(className, L"", timeout);
        if (!window) {
            Append(record, L"timed out");
            return 1;
        }
        Sleep(800);  // the window lays out and paints before a player could aim at it
        Press(window, x, y);
        Append(record, L"clicked " + className + L" at " + std::to_wstring(x) + L"," + std::to_wstring(y));
        // A press that came before the window had laid out its buttons (a slow, loaded machine)
        // hits nothing, and the window stays: the player presses again, as a person would.
        for (int again = 0; again < 2 && StaysVisible(window, 5000); ++again) {
            Press(window, x, y);
            Append(record, L"pressed again " + className);
        }
        previous = window;
    }
    if (!clicks.empty()) return 0;
    if (!close.empty()) {
        HWND window = WaitFor(close, L"", timeout);
        if (!window) {
            Append(record, L"timed out");
            return 1;
        }
        Sleep(800);  // shown and laid out, as a person would see it before ending it
        PostMessageW(window, WM_CLOSE, 0, 0);
        Append(record, L"closed " + close);
        return 0;
    }
    if (dialogGiven) {
        HWND box = WaitFor(L"#32770", dialog, timeout);
        if (!box) {
            Append(record, L"timed out");
            return 1;
        }
        Sleep(300);
        wchar_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        std::wstring text;
        EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
        Append(record, L"dialog " + std::wstring(caption) + L"|" + text);
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return 0;
    }
    return 2;
}
