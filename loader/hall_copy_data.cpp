/*
 * Builds a fixed-size record, delivers it to another window through a time-limited WM_COPYDATA
 * send, and turns decimal text into the window handle that such a send needs.
 */
#include "hall_copy_data.h"

#include <cstdlib>
#include <cwchar>
#include <cstring>

#include "loader_constants.h"

HallCopyDataRecord MakeHallCopyDataRecord(int32_t kind) {
    HallCopyDataRecord record;
    std::memset(&record, 0, sizeof(record));
    record.kind = kind;
    record.text[0] = L'1';
    record.length = 1;
    return record;
}

bool SendHallCopyData(HWND target, const HallCopyDataRecord& record) {
    if (target == nullptr || !::IsWindow(target)) return false;
    COPYDATASTRUCT cds;
    cds.dwData = 1;
    cds.cbData = sizeof(record);
    // The structure takes a non-const pointer, though a WM_COPYDATA receiver must treat the data
    // as read-only.
    cds.lpData = const_cast<HallCopyDataRecord*>(&record);
    DWORD_PTR answer = 0;
    ::SetLastError(0);
    LRESULT ok = ::SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                       SMTO_NORMAL | SMTO_ABORTIFHUNG, kCopyDataTimeoutMs, &answer);
    return ok != 0;
}

HWND HwndFromDecimal(const wchar_t* text) {
    if (text == nullptr || *text == L'\0') return nullptr;
    wchar_t* end = nullptr;
    // "4294901760" and "-65536" both keep the low 32 bits 0xFFFF0000 and so give one handle.
    // Characters after the digits are ignored.
    long long value = std::wcstoll(text, &end, 10);
    if (end == text) return nullptr;
    // Window handles are 32-bit values, sign-extended in a 64-bit process; the platform may write
    // them signed or unsigned.
    return reinterpret_cast<HWND>(
        static_cast<LONG_PTR>(static_cast<LONG>(static_cast<unsigned long>(value))));
}
