#include "window_utils.h"

#include <tlhelp32.h>

DWORD GetProcessIdByPath(const std::wstring& path) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD result = 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && result == 0;
         more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        wchar_t image[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        if (::QueryFullProcessImageNameW(process, 0, image, &size) &&
            ::CompareStringOrdinal(image, static_cast<int>(size), path.c_str(), static_cast<int>(path.size()),
                                   TRUE) == CSTR_EQUAL) {
            result = entry.th32ProcessID;
        }
        ::CloseHandle(process);
    }
    ::CloseHandle(snapshot);
    return result;
}

BOOL CALLBACK FindProcessWindowProc(HWND hwnd, LPARAM lParam) {
    auto* record = reinterpret_cast<FindProcessWindowRecord*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid == record->processId && ::IsWindowVisible(hwnd) && ::GetWindow(hwnd, GW_OWNER) == nullptr) {
        record->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindProcessWindow(DWORD processId) {
    FindProcessWindowRecord record{processId, nullptr};
    ::EnumWindows(FindProcessWindowProc, reinterpret_cast<LPARAM>(&record));
    return record.found;
}

void RaiseWindow(HWND hwnd) {
    if (hwnd == nullptr || !::IsWindow(hwnd)) return;
    ::ShowWindow(hwnd, ::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    ::BringWindowToTop(hwnd);
    ::SetForegroundWindow(hwnd);
    ::SetActiveWindow(hwnd);
}
