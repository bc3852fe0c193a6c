// Double of the partner platform program "Glimmora.exe", as the game loader meets it.
//
//   Glimmora.exe RECORD_FILE [--hang-platform-ms=N]
//
// It opens three hidden top-level windows: the manager window (the loader's --gameMgrId=), the
// platform window (its --winid=) and the client window titled "Glimmora" that the game-exit relay
// falls back to. The platform window runs on a thread of its own, so that it can be made to hang
// while the others answer. Once they exist it writes RECORD_FILE.ready with
//   manager=<handle>  platform=<handle>  glimmora=<handle>  pid=<id>
// (decimal, one per line), and it appends one line to RECORD_FILE for every message of interest:
//   copydata window=<role> wparam=<n> dwData=<n> cbData=<n> kind=<n> text=<text> length=<n>
//   message window=<role> msg=0x543|0x544 wparam=<n> lparam=<n>
// Closing the "Glimmora" window ends the program; so does a three-minute limit.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "../DoubleLog.h"

namespace {

#pragma pack(push, 1)
struct HallRecord {
    int32_t kind;
    wchar_t text[260];
    int32_t length;
};
#pragma pack(pop)

const wchar_t kClassName[] = L"GlimmoraDoubleWindow";
std::wstring g_recordFile;
std::mutex g_recordLock;
DWORD g_hangMs = 0;
HWND g_platform = nullptr;
HANDLE g_platformReady = nullptr;

void AppendRecord(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_recordLock);
    doubles::AppendToFile(g_recordFile, line + "\n");
}

std::string Role(HWND hwnd) {
    wchar_t title[64] = {};
    ::GetWindowTextW(hwnd, title, 64);
    if (std::wcscmp(title, L"Glimmora") == 0) return "glimmora";
    if (std::wcscmp(title, L"Glimmora Manager") == 0) return "manager";
    if (std::wcscmp(title, L"Glimmora Platform") == 0) return "platform";
    return "unknown";
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COPYDATA: {
            if (hwnd == g_platform && g_hangMs != 0) ::Sleep(g_hangMs);
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            char head[160];
            std::snprintf(head, sizeof(head), "copydata window=%s wparam=%llu dwData=%llu cbData=%lu",
                          Role(hwnd).c_str(), static_cast<unsigned long long>(wParam),
                          static_cast<unsigned long long>(cds->dwData),
                          static_cast<unsigned long>(cds->cbData));
            std::string line = head;
            if (cds->cbData == sizeof(HallRecord) && cds->lpData != nullptr) {
                HallRecord record;
                std::memcpy(&record, cds->lpData, sizeof(record));
                record.text[259] = L'\0';
                bool zeroFilled = true;
                for (size_t i = std::wcslen(record.text); i < 260; ++i)
                    zeroFilled = zeroFilled && record.text[i] == 0;
                line += " kind=" + std::to_string(record.kind) + " text=" + doubles::ToUtf8(record.text) +
                        " length=" + std::to_string(record.length) +
                        (zeroFilled ? " zerofilled" : " garbage");
            }
            AppendRecord(line);
            return TRUE;
        }
        case 0x543:
        case 0x544: {
            char line[160];
            std::snprintf(line, sizeof(line), "message window=%s msg=0x%X wparam=%llu lparam=%lld",
                          Role(hwnd).c_str(), msg, static_cast<unsigned long long>(wParam),
                          static_cast<long long>(lParam));
            AppendRecord(line);
            return 0;
        }
        case WM_TIMER:
            ::PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            if (Role(hwnd) == "glimmora") ::PostQuitMessage(0);
            ::DestroyWindow(hwnd);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

HWND MakeWindow(const wchar_t* title) {
    return ::CreateWindowExW(0, kClassName, title, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

DWORD WINAPI PlatformThread(LPVOID) {
    g_platform = MakeWindow(L"Glimmora Platform");
    ::SetEvent(g_platformReady);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}

std::wstring Decimal(HWND hwnd) { return std::to_wstring(reinterpret_cast<LONG_PTR>(hwnd)); }

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2) return 2;
    g_recordFile = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::wstring arg = argv[i];
        const std::wstring hang = L"--hang-platform-ms=";
        if (arg.rfind(hang, 0) == 0)
            g_hangMs = static_cast<DWORD>(std::wcstoul(arg.c_str() + hang.size(), nullptr, 10));
    }
    ::LocalFree(argv);

    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    ::RegisterClassW(&wc);

    HWND manager = MakeWindow(L"Glimmora Manager");
    HWND client = MakeWindow(L"Glimmora");
    g_platformReady = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = ::CreateThread(nullptr, 0, PlatformThread, nullptr, 0, nullptr);
    ::WaitForSingleObject(g_platformReady, 10000);
    if (manager == nullptr || client == nullptr || g_platform == nullptr) return 3;
    ::SetTimer(client, 1, 180000, nullptr);

    std::wstring ready = L"manager=" + Decimal(manager) + L"\nplatform=" + Decimal(g_platform) +
                         L"\nglimmora=" + Decimal(client) + L"\npid=" +
                         std::to_wstring(::GetCurrentProcessId()) + L"\n";
    std::wstring temp = g_recordFile + L".ready.tmp";
    HANDLE f =
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        std::string bytes = doubles::ToUtf8(ready);
        DWORD written = 0;
        ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(f);
        ::MoveFileExW(temp.c_str(), (g_recordFile + L".ready").c_str(), MOVEFILE_REPLACE_EXISTING);
    }

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (g_platform != nullptr) ::PostMessageW(g_platform, WM_CLOSE, 0, 0);
    DWORD platformThreadId = ::GetThreadId(thread);
    ::PostThreadMessageW(platformThreadId, WM_QUIT, 0, 0);
    ::WaitForSingleObject(thread, 2000);
    return 0;
}
