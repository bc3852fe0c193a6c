/*
 * Checks how files on disk become base64 data URLs, and the folder and drive helpers tested with
 * them. The URL tests write files into a scratch folder through WriteFileBytes, then compare the
 * URL with Base64EncodeString of the same bytes or with a computed length. An empty string is the
 * expected answer for a file that is missing, empty, too large or without an extension. File names
 * are appended straight to the scratch path, so that path has to end in a backslash.
 */
#include "foundation/base64.h"

#include "foundation/string_util.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Returns void because ASSERT_NE leaves the function it stands in with a plain return; a failed
// open therefore ends this helper but not the calling test.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // With no bytes the write is skipped, and CREATE_ALWAYS has already left a file of length
    // zero.
    if (!bytes.empty()) WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

TEST(DataUrl, ExtensionRulesAndContent) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir());
    const std::string bytes = "\x89PNG\r\n\x1a\n-some-image-bytes";
    // The upper-case extension must still give the lower-case type image/png.
    WriteFileBytes(dir + L"logo.PNG", bytes);
    EXPECT_EQ(ImageFileToDataUrl(dir + L"logo.PNG"), "data:image/png;base64," + Base64EncodeString(bytes));
    WriteFileBytes(dir + L"bg.svg", "<svg/>");
    EXPECT_EQ(ImageFileToDataUrl(dir + L"bg.svg"), "data:image/svg+xml;base64," + Base64EncodeString("<svg/>"));
    WriteFileBytes(dir + L"noext", "x");
    EXPECT_EQ(ImageFileToDataUrl(dir + L"noext"), "");
    EXPECT_EQ(ImageFileToDataUrl(L".png"), "");
    // An existing file without content gives no URL at all, not a bare prefix.
    WriteFileBytes(dir + L"empty.png", "");
    EXPECT_EQ(ImageFileToDataUrl(dir + L"empty.png"), "");
    EXPECT_EQ(ImageFileToDataUrl(dir + L"missing.png"), "");

    // Larger than one 2,049-byte piece: the pieces join without padding in between.
    std::string big(5000, '\0');
    // 31 is odd, so every 256 bytes in a row hold each byte value once. 2,049 is 3 * 683, so a
    // full piece encodes to 2,732 characters without padding; the 5,000 bytes split into 2,049,
    // 2,049 and 902, and only the last piece ends in "=".
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
    WriteFileBytes(dir + L"big.jpg", big);
    // The caller's type text goes into the URL as given: "jpeg" and "jpg" stay different for the
    // same file.
    EXPECT_EQ(FileToDataUrl(dir + L"big.jpg", "jpeg"), "data:image/jpeg;base64," + Base64EncodeString(big));
    EXPECT_EQ(FileToDataUrlA(WideToAnsi(dir + L"big.jpg"), "jpg"), "data:image/jpg;base64," + Base64EncodeString(big));
    EXPECT_EQ(FileToDataUrl(dir + L"missing.jpg", "jpg"), "");
}

TEST(DataUrl, TenMebibytesIsTheLimit) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir());
    const std::string limit(10485760, 'a');
    WriteFileBytes(dir + L"limit.gif", limit);
    const std::string url = ImageFileToDataUrl(dir + L"limit.gif");
    // Base64 rounds up to whole groups of three: (10485760 + 2) / 3 is 3,495,254 groups, or
    // 13,981,016 characters after the prefix.
    EXPECT_EQ(url.size(), std::string("data:image/gif;base64,").size() + (10485760 + 2) / 3 * 4);
    WriteFileBytes(dir + L"over.gif", limit + "a");
    EXPECT_EQ(ImageFileToDataUrl(dir + L"over.gif"), "");
}

TEST(Base64PathHelpers, FoldersAndDrives) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir());
    const std::wstring deep = dir + L"a\\b\\c";
    EXPECT_TRUE(CreateDirectoryRecursive(deep));
    EXPECT_TRUE(PathExists(deep));
    EXPECT_TRUE(CreateDirectoryRecursive(deep));  // already there
    EXPECT_FALSE(PathExists(dir + L"nothing"));
    EXPECT_FALSE(CreateDirectoryRecursive(L""));

    // The cached form has no trailing backslash, so callers add their own; back() below needs a
    // non-empty string, hence the ASSERT.
    const std::wstring exeDir = GetExeDirectoryNoSlashCached();
    ASSERT_FALSE(exeDir.empty());
    EXPECT_NE(exeDir.back(), L'\\');
    EXPECT_TRUE(PathExists(exeDir));
    EXPECT_EQ(GetExeDirectoryNoSlashCached(), exeDir);

    EXPECT_FALSE(GetAppDataDirectoryCached().empty());
    // Relies on the test machine having C: as a fixed drive and nothing mapped to Q:.
    EXPECT_TRUE(IsOnFixedDrive(L"C:\\windows"));
    EXPECT_FALSE(IsOnFixedDrive(L"Q:\\no-such-drive"));
}
