#pragma once
// The record that the loader sends the partner platform's window with WM_COPYDATA: the game-exit
// relay and the loader window's close notice.
#include <windows.h>

#include <cstdint>

#pragma pack(push, 1)
struct HallCopyDataRecord {
    int32_t kind;
    wchar_t text[260];  // zero-filled after the text
    int32_t length;
};
#pragma pack(pop)
static_assert(sizeof(HallCopyDataRecord) == 528, "the platform reads a 528-byte record");

// kind as given, the text "1" and the length 1.
HallCopyDataRecord MakeHallCopyDataRecord(int32_t kind);

// Sends the record (dwData 1, no sender window) and says whether the window took it. The handle
// comes from outside and may be stale or hung, so the wait is bounded.
bool SendHallCopyData(HWND target, const HallCopyDataRecord& record);

// A window handle written as a decimal number (signed or unsigned 32-bit form); null when the text
// holds no number.
HWND HwndFromDecimal(const wchar_t* text);
