// The log folder on disk: the oldest run logs past its size are deleted, nothing else is touched.
#include <windows.h>

#include <gtest/gtest.h>

#include "foundation/log_folder.h"
#include "foundation/string_util.h"
#include "test_env.h"

namespace {

// A file of the given size that takes no room (the size is set, nothing written).
void MakeFileOfSize(const std::wstring& path, long long size) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = size;
    ASSERT_TRUE(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file));
    ::CloseHandle(file);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST(LogFolderOnDisk, DeletesTheOldestLogsPastItsSizeAndNothingElse) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir()) + L"log\\";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const long long mib = 1ll << 20;
    MakeFileOfSize(dir + L"main_20260101000000_log.txt", 100 * mib);
    MakeFileOfSize(dir + L"main_20260102000000_log.txt", 100 * mib);
    MakeFileOfSize(dir + L"main_20260103000000_log.txt", 100 * mib);
    MakeFileOfSize(dir + L"notes.txt", 300 * mib);
    ASSERT_TRUE(::CreateDirectoryW((dir + L"dump").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((dir + L"main_20250101000000_log.txt").c_str(), nullptr));

    EXPECT_EQ(PruneLogFolder(dir, L"main_", 256ull << 20, 72ull << 20), 2);
    EXPECT_FALSE(Exists(dir + L"main_20260101000000_log.txt"));
    EXPECT_FALSE(Exists(dir + L"main_20260102000000_log.txt"));
    EXPECT_TRUE(Exists(dir + L"main_20260103000000_log.txt"));
    EXPECT_TRUE(Exists(dir + L"notes.txt"));
    EXPECT_TRUE(Exists(dir + L"dump"));
    EXPECT_TRUE(Exists(dir + L"main_20250101000000_log.txt"));
    // Within its size now: the next start removes nothing; a missing folder is no failure.
    EXPECT_EQ(PruneLogFolder(dir.substr(0, dir.size() - 1), L"main_", 256ull << 20, 72ull << 20), 0);
    EXPECT_EQ(PruneLogFolder(dir + L"none\\", L"main_", 256ull << 20, 72ull << 20), 0);
}
