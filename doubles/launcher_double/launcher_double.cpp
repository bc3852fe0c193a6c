// Double of the launcher, named dravik.exe as the loader expects it in the game's folder.
//
// At start it shows a visible top-level window ("Dravik Launcher Double") and appends to
// launcher_record.txt beside itself, in UTF-8, one block per start:
//   start pid=<id> hwnd=<decimal handle>
//   cmdline=<the raw command line>
//   argc=<n>
//   arg<i>=<each argument after the program, as CommandLineToArgvW gives it>
//   end
// When its window is closed it does what the launcher of the partner platform's channel does when
// the game has ended: it starts <own stem>_main.exe from its folder with the single parameter
// {"type":1} and the folder as working folder, appends "notified rc=<0|error>" to the record and
// ends. It ends by itself, without notifying, after three minutes.
//
// As the launcher does, it runs once per folder: a start while one from the same folder runs is
// refused. The refused start appends "refused pid=<id>" and its command line, wakes the running
// one, which appends "woken pid=<its id>", and ends with 149. Given the argument --hidden it keeps
// its window hidden, as the launcher does while its game runs.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "../DoubleLog.h"

namespace {

const wchar_t kClassName[] = L"DravikLauncherDouble";
std::wstring g_folder;
std::wstring g_stem;

void AppendRecord(const std::wstring& text) {
    doubles::AppendToFile(g_folder + L"launcher_record.txt", doubles::ToUtf8(text));
}

void NotifyGameExit() {
    std::wstring loader = g_folder + g_stem + L"_main.exe";
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = loader.c_str();
    info.lpParameters = L"{\"type\":1}";
    info.lpDirectory = g_folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    DWORD rc = 0;
    if (::ShellExecuteExW(&info)) {
        if (info.hProcess != nullptr) ::CloseHandle(info.hProcess);
    } else {
        rc = ::GetLastError();
        if (rc == 0) rc = 1;
    }
    AppendRecord(L"notified rc=" + std::to_wstring(rc) + L"\n");
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:
            NotifyGameExit();
            ::DestroyWindow(hwnd);
            return 0;
        case WM_TIMER:
            ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    size_t slash = path.find_last_of(L"\\/");
    g_folder = path.substr(0, slash + 1);
    std::wstring file = path.substr(slash + 1);
    g_stem = file.substr(0, file.rfind(L'.'));

    // Mutex and event names take no backslash: the folder names them with slashes instead.
    std::wstring onceName = L"DravikLauncherDouble:" + g_folder;
    for (wchar_t& c : onceName) {
        if (c == L'\\') c = L'/';
    }
    HANDLE only = ::CreateMutexW(nullptr, FALSE, onceName.c_str());
    const bool refused = ::GetLastError() == ERROR_ALREADY_EXISTS;
    HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, (onceName + L":wake").c_str());
    if (refused) {
        AppendRecord(L"refused pid=" + std::to_wstring(::GetCurrentProcessId()) + L"\ncmdline=" +
                     ::GetCommandLineW() + L"\nend\n");
        ::SetEvent(wake);
        return 149;
    }
    const bool hidden = std::wstring(::GetCommandLineW()).find(L" --hidden") != std::wstring::npos;

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    ::RegisterClassW(&wc);
    HWND hwnd = ::CreateWindowExW(0, kClassName, L"Dravik Launcher Double", WS_OVERLAPPEDWINDOW, 100, 100,
                                  400, 300, nullptr, nullptr, instance, nullptr);
    if (hwnd == nullptr) return 3;
    if (!hidden) ::ShowWindow(hwnd, show == SW_HIDE ? SW_SHOWNORMAL : show);
    ::SetTimer(hwnd, 1, 180000, nullptr);

    std::wstring block = L"start pid=" + std::to_wstring(::GetCurrentProcessId()) + L" hwnd=" +
                         std::to_wstring(reinterpret_cast<LONG_PTR>(hwnd)) + L"\n";
    block += L"cmdline=" + std::wstring(::GetCommandLineW()) + L"\n";
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    block += L"argc=" + std::to_wstring(argc > 0 ? argc - 1 : 0) + L"\n";
    for (int i = 1; argv != nullptr && i < argc; ++i)
        block += L"arg" + std::to_wstring(i) + L"=" + argv[i] + L"\n";
    if (argv != nullptr) ::LocalFree(argv);
    block += L"end\n";
    AppendRecord(block);

    for (;;) {
        if (::MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) {
            AppendRecord(L"woken pid=" + std::to_wstring(::GetCurrentProcessId()) + L"\n");
            continue;
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::CloseHandle(wake);
                ::CloseHandle(only);
                return 0;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}
