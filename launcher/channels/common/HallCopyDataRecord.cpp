/*
 * Fills the fixed-size record, sends it to the hall window with a synchronous WM_COPYDATA under a
 * time limit, and turns the hall's decimal text into a window handle.
 */
#include "HallCopyDataRecord.h"

#include <cstring>
#include <cwchar>

namespace GAMELAUNCHER {

HallCopyDataRecord MakeHallCopyDataRecord(int32_t kind, const std::wstring& text) {
    HallCopyDataRecord record;
    memset(&record, 0, sizeof(record));
    record.kind = kind;
    std::wstring kept = kind == HallRecordDone ? std::wstring(L"1") : text;
    const size_t room = sizeof(record.text) / sizeof(record.text[0]) - 1;
    if (kept.size() > room) {
        size_t cut = room;
        // With 300 units given, cut is 259; if the unit at index 258 is a high surrogate, its
        // partner would be lost, so 258 units stay.
        wchar_t last = kept[cut - 1];
        if (last >= 0xD800 && last <= 0xDBFF) --cut;  // keep the pair whole: drop its first half too
        kept.resize(cut);
    }
    // The zeroed record supplies the terminator, even after 259 copied units.
    memcpy(record.text, kept.data(), kept.size() * sizeof(wchar_t));
    record.length = static_cast<int32_t>(kept.size());
    return record;
}

bool SendHallCopyData(HWND hall, int32_t kind, const std::wstring& text, UINT timeoutMs) {
    if (!hall) return false;
    HallCopyDataRecord record = MakeHallCopyDataRecord(kind, text);
    COPYDATASTRUCT cds;
    cds.dwData = static_cast<ULONG_PTR>(kind);
    cds.cbData = sizeof(record);
    cds.lpData = &record;
    DWORD_PTR answer = 0;
    // Nonzero means the window handled the message in time; what it answered is dropped.
    return SendMessageTimeoutW(hall, WM_COPYDATA, reinterpret_cast<WPARAM>(hall),
                               reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs,
                               &answer) != 0;
}

HWND ParseHallWindowId(const std::wstring& text) {
    if (text.empty()) return nullptr;
    const long long value = wcstoll(text.c_str(), nullptr, 10);
    // Widened through INT_PTR to keep the sign: "-2" becomes a handle with all bits set but the
    // lowest.
    return reinterpret_cast<HWND>(static_cast<INT_PTR>(value));
}

HWND ParseLiveHallWindowId(const std::wstring& text) {
    HWND hall = ParseHallWindowId(text);
    return hall && IsWindow(hall) ? hall : nullptr;
}

}  // namespace GAMELAUNCHER
