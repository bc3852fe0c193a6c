/*
 * Checks the file digests that take wide paths, by writing small files through the Windows API and
 * hashing them by name.
 */
#include "foundation/md5.h"

#include "foundation/string_util.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <windows.h>

TEST(Md5File, WidePathsIncludingNonAscii) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir());
    const std::wstring path = dir + L"\u00e9t\u00e9 \u4e2d.bin";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "abc", 3, &written, nullptr);
    // The file was opened with share mode 0, so it must be closed before the digest function can
    // open it.
    CloseHandle(h);
    EXPECT_EQ(GetFileMd5(path), "900150983cd24fb0d6963f7d28e17f72");

    const std::wstring empty = dir + L"empty.bin";
    h = CreateFileW(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    // An empty file has the digest of zero bytes, while a missing one gives an empty text, so a
    // caller can tell the two apart.
    EXPECT_EQ(GetFileMd5(empty), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(GetFileMd5(dir + L"missing.bin"), "");
    unsigned char digest[16];
    EXPECT_EQ(GetFileDigestW(nullptr, digest), 0);
}
