#pragma once
// The request our crash handler sends to the crash-monitor program over its named pipe, and the
// answer it waits for. Both ends are ours (the handler here, the monitor double in doubles/), so
// the layout only has to agree between them; it is fixed-size so that nothing is allocated on the
// crashing side.
#include <windows.h>

#include <cstdint>

namespace crashkit {

constexpr uint32_t kCrashRequestMagic = 0x51564352;  // "QVCR"
constexpr int kCustomNameChars = 64;
constexpr int kCustomValueChars = 1024;
constexpr int kMaxCustomEntries = 8;

struct CustomInfoEntry {
    wchar_t name[kCustomNameChars];
    wchar_t value[kCustomValueChars];
};

#pragma pack(push, 8)
struct CrashRequest {
    uint32_t magic;
    uint32_t processId;
    uint32_t threadId;
    uint32_t dumpType;
    // Address of the crashing thread's EXCEPTION_POINTERS inside the crashing process.
    uint64_t exceptionPointers;
    wchar_t dumpFolder[MAX_PATH];
    wchar_t dumpId[64];
    uint32_t entryCount;
    CustomInfoEntry entries[kMaxCustomEntries];
};

struct CrashReply {
    uint32_t magic;
    uint32_t written;  // 1 when <dumpFolder>\<dumpId>.dmp was written
};
#pragma pack(pop)

// Writes the custom entries as "name=value" lines (UTF-8) into <folder>\<id>.info, beside the dump.
bool WriteCustomInfoFile(const wchar_t* folder, const wchar_t* id, const CustomInfoEntry* entries,
                         uint32_t count);

}  // namespace crashkit
