// The log folder on disk: the oldest run logs past its size are deleted, nothing else is touched.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/log_folder.h"
#include "foundation/log_folder_cleanup.h"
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

    EXPECT_EQ(PruneLogFolder(dir, L"main_", 256ull << 20, 72ull << 20).removed, 2);
    EXPECT_FALSE(Exists(dir + L"main_20260101000000_log.txt"));
    EXPECT_FALSE(Exists(dir + L"main_20260102000000_log.txt"));
    EXPECT_TRUE(Exists(dir + L"main_20260103000000_log.txt"));
    EXPECT_TRUE(Exists(dir + L"notes.txt"));
    EXPECT_TRUE(Exists(dir + L"dump"));
    EXPECT_TRUE(Exists(dir + L"main_20250101000000_log.txt"));
    // Within its size now: the next start removes nothing; a missing folder is no failure.
    EXPECT_EQ(PruneLogFolder(dir.substr(0, dir.size() - 1), L"main_", 256ull << 20, 72ull << 20).removed, 0);
    EXPECT_EQ(PruneLogFolder(dir + L"none\\", L"main_", 256ull << 20, 72ull << 20).removed, 0);
}

// A log that a program holds open stays: another launcher writing its log (the logger shares
// delete access), or a reader. Only the idle log goes; the held ones are counted as held.
TEST(LogFolderOnDisk, ALogHeldOpenIsKept) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir()) + L"log\\";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring idle = dir + L"main_20260101000000_log.txt";
    const std::wstring written = dir + L"main_20260102000000_log.txt";
    const std::wstring read = dir + L"main_20260103000000_log.txt";
    for (const std::wstring& log : {idle, written, read}) MakeFileOfSize(log, 100ll << 20);
    OpenLog(true, true, written.c_str());
    HANDLE reader = ::CreateFileW(read.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // No room at all: every log is chosen.
    const LogFolderCleanupCount count = PruneLogFolder(dir, L"main_", 1, 1);
    OpenLog(true, false, nullptr);
    ::CloseHandle(reader);
    EXPECT_EQ(count.removed, 1);
    EXPECT_EQ(count.held, 2);
    EXPECT_FALSE(Exists(idle));
    EXPECT_TRUE(Exists(written)) << "the running launcher's log";
    EXPECT_TRUE(Exists(read));
}

// A symbolic link in the log folder named like an old log (made outside Wine by the test's fixture,
// which Wine cannot do): the file it points to, outside the folder, is never deleted.
TEST(LogFolderLink, ALinkNamedLikeALogNeverTakesTheFileItPointsTo) {
    const std::wstring root = L"d:\\log_link_fixture\\";
    const std::wstring target = root + L"outside\\precious.txt";
    const std::wstring link = root + L"log\\main_20200101000000_log.txt";
    ASSERT_TRUE(Exists(link)) << "the fixture made no link";
    ASSERT_TRUE(Exists(target));
    const LogFolderCleanupCount count = PruneLogFolder(root + L"log", L"main_", 1, 1);
    EXPECT_EQ(count.removed, 0);
    EXPECT_EQ(count.elsewhere, 1);
    std::ifstream in(target.c_str(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "the player's own file");
}

// Many small logs within the bytes: the clean-up, on its own thread, keeps the newest up to the
// number, the running log counted and never chosen though its name sorts as the oldest.
TEST(LogFolderOnDisk, TheCleanUpKeepsTheNewestLogsUpToTheirNumber) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir()) + L"log\\";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const std::wstring running = L"main_20000101000000_log.txt";
    MakeFileOfSize(dir + running, 10);
    for (int i = 0; i < 25; ++i) MakeFileOfSize(dir + L"main_2026010100" + std::to_wstring(1000 + i) + L"_log.txt", 10);
    LogFolderCleanup cleanup(dir, L"main_", running, L"[test]", 256ull << 20, 72ull << 20, 20);
    LogFolderCleanupCount count;
    ASSERT_TRUE(cleanup.WaitEnded(30000, &count));
    EXPECT_EQ(count.removed, 6) << "19 old logs and the running one stay";
    EXPECT_TRUE(Exists(dir + running));
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(Exists(dir + L"main_2026010100" + std::to_wstring(1000 + i) + L"_log.txt"), i >= 6) << i;
}

// One start removes old logs up to its own number; the rest are counted as left.
TEST(LogFolderOnDisk, OneStartRemovesTheOldestUpToItsNumberAndLeavesTheRest) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir()) + L"log\\";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    for (int i = 0; i < 25; ++i) MakeFileOfSize(dir + L"main_2026010100" + std::to_wstring(1000 + i) + L"_log.txt", 10);
    const LogFolderCleanupCount count = PruneLogFolder(dir, L"main_", 256ull << 20, 72ull << 20, 20, std::wstring(), 3);
    EXPECT_TRUE(count.listed);
    EXPECT_EQ(count.chosen, 6) << "25 logs and the running one's place, 20 kept";
    EXPECT_EQ(count.removed, 3);
    EXPECT_EQ(count.Left(), 3);
    // Which of the six oldest go first is the listing's order: the newest 19 all stay.
    int oldestLeft = 0;
    for (int i = 0; i < 25; ++i) {
        const bool there = Exists(dir + L"main_2026010100" + std::to_wstring(1000 + i) + L"_log.txt");
        if (i < 6)
            oldestLeft += there ? 1 : 0;
        else
            EXPECT_TRUE(there) << i;
    }
    EXPECT_EQ(oldestLeft, 3);
}

// A player who starts the launcher often for short runs: each run adds its log and its exit comes
// at once, yet the folder of old logs shrinks from run to run (each exit stopped the clean-up
// before its first deletion, and the folder grew by one log a run).
TEST(LogFolderOnDisk, ShortRunsShrinkALargeFolder) {
    const std::wstring dir = AnsiToWide(qvtest::MakeScratchDir()) + L"log\\";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const int kLogs = 3000;
    for (int i = 0; i < kLogs; ++i) MakeFileOfSize(dir + L"main_202601" + std::to_wstring(10000000 + i) + L"_log.txt", 10);
    auto logsInFolder = [&dir] {
        std::vector<FolderEntry> entries;
        EXPECT_TRUE(ListFolderEntries(dir.substr(0, dir.size() - 1), entries));
        return static_cast<int>(entries.size());
    };
    const int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        const std::wstring running = L"main_2027010100000" + std::to_wstring(run) + L"_log.txt";
        MakeFileOfSize(dir + running, 10);
        LogFolderCleanup cleanup(dir, L"main_", running, L"[test]", 256ull << 20, 72ull << 20, 200);
        cleanup.Stop(LogFolderCleanup::kStopLimitMs);
    }
    // Each run removed at least two logs for the one it added.
    EXPECT_LE(logsInFolder(), kLogs - kRuns);
}

// The exit stops the clean-up of a large folder after the deletion under way, without waiting for
// its end, and the log says what it removed and what it left for a later start (a stopped clean-up
// once wrote nothing).
TEST(LogFolderOnDisk, AStoppedCleanUpSaysWhatItDidAndLeft) {
    const std::wstring root = AnsiToWide(qvtest::MakeScratchDir());
    const std::wstring dir = root + L"log\\";
    ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
    const int kLogs = 3000;
    for (int i = 0; i < kLogs; ++i) MakeFileOfSize(dir + L"main_202601" + std::to_wstring(10000000 + i) + L"_log.txt", 10);
    const std::wstring logPath = root + L"run_log.txt";
    OpenLog(true, true, logPath.c_str());
    {
        LogFolderCleanup cleanup(dir, L"main_", L"main_20270101000000_log.txt", L"[test]", 256ull << 20, 72ull << 20,
                                 20);
        cleanup.Stop(30000);
    }
    OpenLog(true, false, nullptr);
    std::ifstream in(logPath.c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string log;  // the UTF-16 log's ASCII
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) log.push_back(bytes[i]);
    int present = 0;
    for (int i = 0; i < kLogs; ++i)
        present += Exists(dir + L"main_202601" + std::to_wstring(10000000 + i) + L"_log.txt") ? 1 : 0;
    const int removed = kLogs - present;
    if (log.find("[test] log folder: the clean-up was stopped at the exit while it listed the folder; nothing removed") !=
        std::string::npos) {
        EXPECT_EQ(0, removed) << log;
    } else {
        const std::string line = "[test] log folder: removed " + std::to_string(removed) + " old logs";
        EXPECT_NE(std::string::npos, log.find(line)) << log;
        const std::string left = "[test] log folder: " + std::to_string(kLogs - 19 - removed) +
                                 " old logs left for a later start (the clean-up was stopped at the exit)";
        const std::string unlisted = "[test] log folder: the clean-up was stopped at the exit while it listed the "
                                     "folder; the logs it did not reach are left for a later start";
        EXPECT_TRUE(log.find(left) != std::string::npos || log.find(unlisted) != std::string::npos) << log;
        EXPECT_LT(removed, kLogs - 19) << "the clean-up ran to its end before the stop";
    }
}
