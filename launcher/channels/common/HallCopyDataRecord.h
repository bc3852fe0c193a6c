#pragma once
// The record a channel sends to its partner hall window with WM_COPYDATA: 528 bytes, packed,
// little-endian. Kind 1 (login done / game exited) always carries the text "1"; kind 2 carries a
// text for the hall.
#include <windows.h>

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct HallCopyDataRecord {
    int32_t kind;
    wchar_t text[260];
    int32_t length;
};
#pragma pack(pop)
static_assert(sizeof(HallCopyDataRecord) == 528, "the hall reads exactly 528 bytes");

namespace GAMELAUNCHER {

enum HallRecordKind : int32_t { HallRecordDone = 1, HallRecordText = 2 };

// All bytes zero, then the kind, the text and its length in UTF-16 units. A text longer than the
// 259 units the record holds is cut, never in the middle of a surrogate pair, and the length
// matches what was kept, so the hall never reads past the terminator.
HallCopyDataRecord MakeHallCopyDataRecord(int32_t kind, const std::wstring& text);

// Sends the record to the hall window; a handle of 0 sends nothing. The send has a time limit so a
// hung hall cannot hang the launcher. wParam is the hall window's own handle. True when sent.
bool SendHallCopyData(HWND hall, int32_t kind, const std::wstring& text, UINT timeoutMs = 5000);

// The hall window handle of the "--winid" option: a signed decimal number (leading blanks and one
// sign allowed, digits up to the first other character), 0 when the text holds no number.
HWND ParseHallWindowId(const std::wstring& text);
// The same handle, but only when it names an existing window; null otherwise.
HWND ParseLiveHallWindowId(const std::wstring& text);

}  // namespace GAMELAUNCHER
