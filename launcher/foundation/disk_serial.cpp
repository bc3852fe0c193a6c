/*
 * Cuts the serial out of a raw storage answer and derives a number from two of its characters.
 */
#include "foundation/disk_serial.h"

#include <cstdint>
#include <cstring>

std::string SerialFromStorageAnswer(const unsigned char* answer, size_t size) {
    // 28 is the offset field's position, 24, plus its 4 bytes.
    if (answer == nullptr || size < 28) return "-2";
    uint32_t offset = 0;
    memcpy(&offset, answer + 24, sizeof(offset));
    if (offset == 0 || offset >= size) return "-2";
    const unsigned char* start = answer + offset;
    const void* end = memchr(start, 0, size - offset);
    if (end == nullptr) return "-2";
    return std::string(reinterpret_cast<const char*>(start), static_cast<const unsigned char*>(end) - start);
}

int DiskSerialCodeFromText(const std::string& serial) {
    if (serial.size() < 20) return 0;
    // "A" (65) followed by "B" (66) gives 65066.
    return 1000 * static_cast<signed char>(serial[18]) + static_cast<signed char>(serial[19]);
}
