// Version resources: the test sleeper carries one (2.3.4.5, "Test sleeper", Chinese translation),
// the test program carries none.
#include "foundation/file_version.h"

#include <gtest/gtest.h>

#include "foundation/exe_location.h"

namespace {
// The name is appended directly, so the directory text must already end in a separator.
std::wstring SleeperExe() { return GetExeDirectory() + L"qv_sleeper.exe"; }
}  // namespace

TEST(FileVersion, FileWithAResource) {
    const std::wstring exe = SleeperExe();
    EXPECT_EQ(GetFileVersionText(exe), L"2.3.4.5");
    EXPECT_EQ(GetFileDescription(exe), L"Test sleeper");
    uint32_t translation = 0;
    ASSERT_TRUE(GetVersionTranslation(exe, translation));
    // The language 0x0804 fills the high word and the code page 0x04B0 the low word.
    EXPECT_EQ(translation, 0x080404B0u);
    std::wstring number;
    ASSERT_TRUE(GetFileVersionNumber(exe, number));
    EXPECT_EQ(number, L"2.3.4.5");
    std::vector<uint16_t> parts;
    ASSERT_TRUE(GetFileVersionParts(exe, parts));
    EXPECT_EQ(parts, (std::vector<uint16_t>{2, 3, 4, 5}));
    uint32_t packed = 0;
    ASSERT_TRUE(GetFileVersionPacked(exe, packed));
    // Each part takes one byte, the first part highest: 2, 3, 4, 5 become 02 03 04 05.
    EXPECT_EQ(packed, 0x02030405u);
}

TEST(FileVersion, FileWithoutAResource) {
    const std::wstring exe = GetExePath();
    EXPECT_EQ(GetFileVersionText(exe), L"unknown_version");
    EXPECT_EQ(GetFileDescription(exe), L"unknown description");
    std::wstring number = L"unchanged";
    EXPECT_FALSE(GetFileVersionNumber(exe, number));
    // On failure the text keeps its old value, whereas the parts vector below is emptied.
    EXPECT_EQ(number, L"unchanged");
    std::vector<uint16_t> parts = {9};
    EXPECT_FALSE(GetFileVersionParts(exe, parts));
    EXPECT_TRUE(parts.empty());
    std::wstring own;
    EXPECT_FALSE(GetOwnVersionText(own));
    EXPECT_EQ(GetOwnVersionTextCached(), L"");
    EXPECT_EQ(GetOwnVersionPackedCached(), 0u);
    // A missing file gives the same text as a file without a resource, so callers cannot tell them
    // apart.
    EXPECT_EQ(GetFileVersionText(GetExeDirectory() + L"missing.exe"), L"unknown_version");
}

TEST(FileVersion, PackingAddsSoLargePartsSpill) {
    EXPECT_EQ(PackVersionParts({1, 2, 3, 4}), 0x01020304u);
    // 1 shifted left by 8 is 0x100, and adding 256 gives 0x200; a bitwise OR would give 0x100.
    EXPECT_EQ(PackVersionParts({0, 0, 1, 256}), 0x00000200u);
}
