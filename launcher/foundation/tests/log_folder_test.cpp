// Which logs of the log folder go: the oldest run logs past the folder's size, never anything else.
#include "foundation/log_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

FolderEntry Entry(const std::wstring& name, unsigned long long size, bool folder = false, bool link = false) {
    FolderEntry e;
    e.name = name;
    e.size = size;
    e.attributes = folder ? 0x10u : 0x20u;
    e.link = link;
    return e;
}

constexpr unsigned long long MiB = 1ull << 20;

}  // namespace

TEST(LogFolder, RunLogNames) {
    struct Case {
        const wchar_t* name;
        bool log;
    } cases[] = {
        {L"main_20261216123456_log.txt", true},
        {L"MAIN_20261216123456_LOG.TXT", true},
        {L"main_2026121612345_log.txt", false},    // 13 digits
        {L"main_202612161234567_log.txt", false},  // 15 digits
        {L"main_2026121612345x_log.txt", false},
        {L"main_20261216123456_log.txt.bak", false},
        {L"game_20261216123456_log.txt", false},
        {L"main__log.txt", false},
        {L"", false},
        // Later runs of the same second.
        {L"main_20261216123456_2_log.txt", true},
        {L"main_20261216123456_99_log.txt", true},
        {L"main_20261216123456_100_log.txt", false},
        {L"main_20261216123456_0_log.txt", false},
        {L"main_20261216123456_02_log.txt", false},
        {L"main_20261216123456_x_log.txt", false},
        {L"main_20261216123456__log.txt", false},
        {L"main_20261216123456-2_log.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRunLogName(c.name, L"main_"), c.log) << c.name;
}

TEST(LogFolder, TheOldestLogsPastTheFolderSizeGoOldestFirst) {
    const std::vector<FolderEntry> entries = {
        Entry(L"main_20260102000000_log.txt", 100 * MiB),
        Entry(L"notes.txt", 500 * MiB),                         // not a log: never chosen
        Entry(L"main_20260104000000_log.txt", 100 * MiB),       // the newest
        Entry(L"main_20250101000000_log.txt", 100 * MiB),       // the oldest
        Entry(L"main_20260103000000_log.txt", 100 * MiB),
        Entry(L"main_20200101000000_log.txt", 0, true),         // a folder named like a log
        Entry(L"main_20200101000001_log.txt", 900 * MiB, false, true),  // a link
    };
    // 72 MiB of room and the newest log fit 256 MiB; the next would not.
    EXPECT_EQ(OldLogsToRemove(entries, L"main_", 256 * MiB, 72 * MiB),
              (std::vector<std::wstring>{L"main_20250101000000_log.txt", L"main_20260102000000_log.txt",
                                         L"main_20260103000000_log.txt"}));
    // Exactly at the limit is within it.
    EXPECT_EQ(OldLogsToRemove(entries, L"main_", 300 * MiB, 0),
              (std::vector<std::wstring>{L"main_20250101000000_log.txt"}));
    // The run's own room past the limit leaves no old log; no logs, nothing to remove.
    EXPECT_EQ(OldLogsToRemove(entries, L"main_", 256 * MiB, 300 * MiB).size(), 4u);
    EXPECT_TRUE(OldLogsToRemove({}, L"main_", 256 * MiB, 72 * MiB).empty());
    // Many small logs all stay.
    std::vector<FolderEntry> small;
    for (int i = 0; i < 1000; ++i) small.push_back(Entry(L"main_2026" + std::to_wstring(1000000000 + i) + L"_log.txt", 4096));
    EXPECT_TRUE(OldLogsToRemove(small, L"main_", 256 * MiB, 72 * MiB, small.size() + 1).empty());
}

// Small logs within the bytes are bounded by their number, the running log counted; the running
// log is never chosen, whatever its time sorts as (a clock that was once ahead names logs newer).
TEST(LogFolder, TheNumberOfLogsKeptIsBoundedAndTheRunningLogIsNeverChosen) {
    std::vector<FolderEntry> entries;
    for (int i = 0; i < 300; ++i) entries.push_back(Entry(L"main_2026" + std::to_wstring(1000000000 + i) + L"_log.txt", 4096));
    const std::wstring running = L"main_20000101000000_log.txt";  // older than every other
    entries.push_back(Entry(running, 4096));
    const std::vector<std::wstring> removed = OldLogsToRemove(entries, L"main_", 256 * MiB, 72 * MiB, 200, running);
    ASSERT_EQ(removed.size(), 101u) << "199 old logs and the running one are kept";
    EXPECT_EQ(removed.front(), L"main_20261000000000_log.txt") << "the oldest first";
    EXPECT_EQ(removed.back(), L"main_20261000000100_log.txt");
    EXPECT_EQ(std::count(removed.begin(), removed.end(), running), 0);
    // The running log in another case is still the running log; a bound of one keeps it alone.
    EXPECT_EQ(OldLogsToRemove(entries, L"main_", 256 * MiB, 72 * MiB, 1, L"MAIN_20000101000000_LOG.TXT").size(), 300u);
    EXPECT_EQ(OldLogsToRemove(entries, L"main_", 256 * MiB, 72 * MiB, 0, running).size(), 300u);
}

// Whatever order the folder is listed in, the logs handed back while listing are exactly those past
// the number kept, and the newest stay held; other entries and the running log are never taken.
TEST(LogFolder, NewestRunLogsHandsBackThoseMadePastTheNumberInAnyListingOrder) {
    std::vector<FolderEntry> logs;
    for (int i = 0; i < 30; ++i) logs.push_back(Entry(L"main_202601010000" + std::to_wstring(10 + i) + L"_log.txt", 10));
    std::vector<FolderEntry> oldestFirst = logs;
    std::vector<FolderEntry> newestFirst(logs.rbegin(), logs.rend());
    std::vector<FolderEntry> interleaved;
    for (int i = 0; i < 15; ++i) {
        interleaved.push_back(logs[29 - i]);
        interleaved.push_back(logs[i]);
    }
    for (const std::vector<FolderEntry>* order : {&oldestFirst, &newestFirst, &interleaved}) {
        NewestRunLogs newest(L"main_", L"main_20260101000099_log.txt", 10);
        std::vector<std::wstring> past;
        std::vector<FolderEntry> listing = *order;
        listing.insert(listing.begin() + 5, Entry(L"main_20260101000099_log.txt", 10));  // the running log
        listing.insert(listing.begin() + 7, Entry(L"notes.txt", 10));
        listing.insert(listing.begin() + 9, Entry(L"main_20250101000000_log.txt", 0, true));
        for (const FolderEntry& e : listing) {
            const std::wstring name = newest.Add(e);
            if (!name.empty()) past.push_back(name);
        }
        std::sort(past.begin(), past.end());
        std::vector<std::wstring> expected;
        for (int i = 0; i < 21; ++i) expected.push_back(logs[i].name);  // 9 old logs and the running one stay
        EXPECT_EQ(past, expected);
        std::vector<std::wstring> held;
        for (const FolderEntry& e : newest.Held()) held.push_back(e.name);
        std::sort(held.begin(), held.end());
        std::vector<std::wstring> newestNine;
        for (int i = 21; i < 30; ++i) newestNine.push_back(logs[i].name);
        EXPECT_EQ(held, newestNine);
    }
}
