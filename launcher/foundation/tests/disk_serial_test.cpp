// Disk serial answers read within their bounds: crafted device answers and short WMI serials.
#include "foundation/disk_serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Builds a zeroed answer with the serial's offset in the four bytes at 24 and the serial at that
// offset. The copy is cut at the buffer's end, so an answer can lack a terminator.
std::vector<unsigned char> Answer(uint32_t offset, const char* serial, size_t size = 552) {
    std::vector<unsigned char> a(size, 0);
    memcpy(a.data() + 24, &offset, 4);
    if (serial && offset < size) memcpy(a.data() + offset, serial, std::min(strlen(serial), size - offset));
    return a;
}
}  // namespace

TEST(DiskSerial, StorageAnswersAreReadWithinTheirBounds) {
    auto good = Answer(100, "WD-123456");
    EXPECT_EQ(SerialFromStorageAnswer(good.data(), good.size()), "WD-123456");
    auto none = Answer(0, nullptr);
    EXPECT_EQ(SerialFromStorageAnswer(none.data(), none.size()), "-2");
    auto beyond = Answer(600, nullptr);
    EXPECT_EQ(SerialFromStorageAnswer(beyond.data(), beyond.size()), "-2");
    // Only ABCD fits into bytes 548 to 551 and no zero follows, so the text has no end within the
    // answer and is refused.
    auto unterminated = Answer(548, "ABCDEFGH");
    EXPECT_EQ(SerialFromStorageAnswer(unterminated.data(), unterminated.size()), "-2");
    // 20 bytes stop short of the offset field at 24.
    EXPECT_EQ(SerialFromStorageAnswer(good.data(), 20), "-2");
    EXPECT_EQ(SerialFromStorageAnswer(nullptr, 552), "-2");
}

TEST(DiskSerial, CodeNeedsTwentyCharacters) {
    // The code is 1000 times character 18 plus character 19: 73 * 1000 + 74 = 73074.
    EXPECT_EQ(DiskSerialCodeFromText("0123456789ABCDEFGHIJ"), 1000 * 'I' + 'J');
    EXPECT_EQ(DiskSerialCodeFromText("short-wine-serial"), 0);
    EXPECT_EQ(DiskSerialCodeFromText(""), 0);
    std::string high(20, 'a');
    high[18] = static_cast<char>(0xC8);
    // Characters count as signed: 0xC8 is -56, giving -56000 + 97 = -55903, so a code can be
    // negative.
    EXPECT_EQ(DiskSerialCodeFromText(high), 1000 * -56 + 'a');
}

#ifdef _WIN32
TEST(DiskSerial, WineAnswersOrFailsCleanly) {
    const std::string serial = GetPhysicalDriveSerial(0);
    EXPECT_FALSE(serial.empty());
    const int code = GetDiskSerialCode();
    EXPECT_GE(code, -128 * 1000 - 128);
}
#endif
