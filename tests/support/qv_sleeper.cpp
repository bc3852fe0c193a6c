// qv_sleeper.exe: a small program for process-level tests. It waits, optionally with a window,
// and ends with a chosen exit code, so tests can start, find, wait for and end a real process.
//   qv_sleeper.exe [--sleep=MS] [--exit=CODE] [--window=TITLE] [--owned=TITLE] [--invisible=TITLE]
//                  [--record=PATH] [--msgbox=TEXT]
// --window makes a visible top-level window, --owned a visible window owned by a hidden one,
// --invisible a top-level window that is never shown. --record appends the command line to PATH.
// --msgbox shows a modal OK/Cancel message box titled "qv_sleeper" and exits with its answer.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

const wchar_t kClass[] = L"qv_sleeper_window";

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

bool Option(const std::wstring& arg, const wchar_t* name, std::wstring& value) {
    const std::wstring prefix = std::wstring(L"--") + name + L"=";
    if (arg.compare(0, prefix.size(), prefix) != 0) return false;
    value = arg.substr(prefix.size());
    return true;
}

HWND MakeWindow(HINSTANCE inst, const std::wstring& title, HWND owner, bool visible) {
    HWND hwnd = CreateWindowExW(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, owner,
                                nullptr, inst, nullptr);
    if (hwnd && visible) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return hwnd;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    DWORD sleepMs = 30000;
    int exitCode = 0;
    std::wstring window, owned, invisible, record, msgbox;
    for (int i = 1; argv && i < argc; ++i) {
        std::wstring v;
        if (Option(argv[i], L"sleep", v)) sleepMs = static_cast<DWORD>(_wtoi(v.c_str()));
        if (Option(argv[i], L"exit", v)) exitCode = _wtoi(v.c_str());
        Option(argv[i], L"window", window);
        Option(argv[i], L"owned", owned);
        Option(argv[i], L"invisible", invisible);
        Option(argv[i], L"record", record);
        Option(argv[i], L"msgbox", msgbox);
    }
    if (argv) LocalFree(argv);

    if (!record.empty()) {
        if (FILE* f = _wfopen(record.c_str(), L"ab")) {
            const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
            fwrite(line.data(), sizeof(wchar_t), line.size(), f);
            fclose(f);
        }
    }

    if (!msgbox.empty()) return MessageBoxW(nullptr, msgbox.c_str(), L"qv_sleeper", MB_OKCANCEL);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = inst;
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);
    if (!window.empty()) MakeWindow(inst, window, nullptr, true);
    if (!invisible.empty()) MakeWindow(inst, invisible, nullptr, false);
    if (!owned.empty()) {
        HWND ownerWnd = MakeWindow(inst, owned + L" owner", nullptr, false);
        MakeWindow(inst, owned, ownerWnd, true);
    }
    // Serve the windows' messages until the time is up.
    const ULONGLONG end = GetTickCount64() + sleepMs;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return exitCode;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return exitCode;
}
