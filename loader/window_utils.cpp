/*
 * Goes from a program's path to its process id, from the id to a window of that process, and from
 * a window to the front of the screen. The steps share no state, and each reports failure through
 * its return value: 0, null or false. A process or window can go away between two calls, so
 * RaiseWindow tests its handle again before using it.
 */
#include "window_utils.h"

#include <tlhelp32.h>

namespace {

// How long the launcher's window may take to answer before the loader gives up raising it: a hung
// launcher must not hold the loader, which keeps its single-instance lock while it waits.
const UINT kRaiseAnswerWaitMs = 2000;

}  // namespace

DWORD GetProcessIdByPath(const std::wstring& path) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    DWORD result = 0;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    // The test on result ends the loop after a match, so the matching process's handle is still
    // closed below; a continue also moves on to the next entry.
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && result == 0;
         more = ::Process32NextW(snapshot, &entry)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (process == nullptr) continue;
        wchar_t image[MAX_PATH] = {};
        // Goes in as the buffer's capacity and comes back as the length without the NUL, ready for
        // the comparison. A longer image path makes the query fail and counts as no match.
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

bool RaiseWindow(HWND hwnd) {
    if (hwnd == nullptr || !::IsWindow(hwnd)) return false;
    DWORD_PTR answer = 0;
    // WM_NULL does nothing in the window, so a reply shows just that its thread takes messages.
    // This has to come before ShowWindow.
    if (!::SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kRaiseAnswerWaitMs, &answer))
        return false;
    ::ShowWindow(hwnd, ::IsIconic(hwnd) ? SW_RESTORE : SW_SHOW);
    ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    ::BringWindowToTop(hwnd);
    ::SetForegroundWindow(hwnd);
    ::SetActiveWindow(hwnd);
    return true;
}

std::wstring WindowClassName(HWND hwnd) {
    if (hwnd == nullptr) return std::wstring();
    wchar_t name[256] = {};
    int len = ::GetClassNameW(hwnd, name, 256);
    return len > 0 ? std::wstring(name, static_cast<size_t>(len)) : std::wstring();
}

bool SameWindowClass(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}
