// Drive selection over a given drive list, so the rules are tested exactly; under Wine a smoke
// test that the real choice is one of the prefix's own drives, never the host's root.
#include "foundation/drives.h"

#include <gtest/gtest.h>

#include "fake_drives.h"

using namespace qvfake;

TEST(Drives, SystemDriveUnlessAnotherHasMoreThanRequired) {
    FakeDrives fake;
    fake.drives = {{L"C:\\", Fixed(100)}, {L"D:\\", Fixed(4)}};
    std::wstring root;
    // Goes in as the room required, in KiB (5 GiB here), and comes back as the chosen drive's free
    // room. It therefore has to be set again before each call.
    uint64_t kb = 5242880;
    ASSERT_TRUE(SelectInstallDriveFrom(fake, root, kb));
    EXPECT_EQ(root, L"c:\\");
    EXPECT_EQ(kb, 100 * kGiB >> 10) << "kb tells the chosen drive's real free space";

    // 6 GiB is more than the 5 required, so D: wins although C: has far more: the system drive is
    // the fallback, not a competitor.
    fake.drives[1].second = Fixed(6);
    kb = 5242880;
    ASSERT_TRUE(SelectInstallDriveFrom(fake, root, kb));
    EXPECT_EQ(root, L"d:\\");
    EXPECT_EQ(kb, 6 * kGiB >> 10);
}

// Each drive but H: breaks one rule: D: has exactly the required room, E: is removable, F: is a
// network drive and G: carries the remote-storage flag. C: is the system drive, kept for the case
// that no other one qualifies.
TEST(Drives, StrictlyMoreRoomAndOnlyPlainFixedDrivesQualify) {
    FakeDrives fake;
    FakeDrive exact = Fixed(5);
    FakeDrive removable = Fixed(50);
    removable.type = 2;
    FakeDrive network = Fixed(50);
    network.type = 4;
    FakeDrive remote = Fixed(50);
    remote.flags = 0x100;
    FakeDrive unreadableFlags = Fixed(50);
    unreadableFlags.flagsReadable = false;
    fake.drives = {{L"C:\\", Fixed(1)}, {L"D:\\", exact},  {L"E:\\", removable},
                   {L"F:\\", network},  {L"G:\\", remote}, {L"H:\\", unreadableFlags}};
    std::wstring root;
    uint64_t kb = 5 * kGiB >> 10;
    ASSERT_TRUE(SelectInstallDriveFrom(fake, root, kb));
    EXPECT_EQ(root, L"h:\\") << "a volume whose flags cannot be read is not skipped";

    // Removes H:, the one candidate that qualified. The fallback C: is then given although its 1
    // GiB is below the requirement, so success does not promise enough room.
    fake.drives.pop_back();
    kb = 5 * kGiB >> 10;
    ASSERT_TRUE(SelectInstallDriveFrom(fake, root, kb));
    EXPECT_EQ(root, L"c:\\") << "exactly as free as required is not enough";

    // Without the remote-storage test, G: qualifies; last ends with the last fixed drive's room.
    uint64_t last = 0;
    kb = 5 * kGiB >> 10;
    ASSERT_TRUE(SelectInstallDriveWithLastFreeFrom(fake, root, kb, last));
    EXPECT_EQ(root, L"g:\\");
    EXPECT_EQ(last, 50 * kGiB >> 10);
    // The same choice as above, but the root keeps the spelling of the drive list instead of being
    // lower-cased.
    kb = 5 * kGiB >> 10;
    ASSERT_TRUE(SelectInstallDriveKeepCaseFrom(fake, root, kb, last));
    EXPECT_EQ(root, L"G:\\");
}

TEST(Drives, NoSystemRootAndNoCandidateFails) {
    FakeDrives fake;
    // Without a system folder there is no fallback drive, and D: is too small. Failure empties the
    // root but leaves the requirement in kb as it was.
    fake.system = L"";
    fake.drives = {{L"D:\\", Fixed(1)}};
    std::wstring root = L"unchanged";
    uint64_t kb = 5242880;
    EXPECT_FALSE(SelectInstallDriveFrom(fake, root, kb));
    EXPECT_TRUE(root.empty());
    EXPECT_EQ(kb, 5242880u);
    EXPECT_EQ(SystemRootOf(L"C:\\Windows\\system32"), L"C:\\");
    // A colon with no drive letter before it gives no root.
    EXPECT_EQ(SystemRootOf(L":\\x"), L"");
}

TEST(Drives, MostFreeSpace) {
    FakeDrives fake;
    // D: and E: tie at 30 GiB; the earlier one in the list must win in both functions.
    fake.drives = {{L"C:\\", Fixed(10)}, {L"D:\\", Fixed(30)}, {L"E:\\", Fixed(30)}};
    std::wstring root;
    uint64_t kb = 0;
    EXPECT_TRUE(FindDriveWithMostFreeSpaceFrom(fake, root, kb));
    EXPECT_EQ(root, L"D:\\");
    EXPECT_EQ(kb, 30 * kGiB >> 10);
    EXPECT_TRUE(FindDriveWithMostFreeBytesFrom(fake, root));
    EXPECT_EQ(root, L"D:\\");

    // With no free byte anywhere the two functions differ: the first still succeeds and names C:\,
    // which is not even in the list, while the second reports failure.
    fake.drives = {{L"D:\\", Fixed(0)}};
    EXPECT_TRUE(FindDriveWithMostFreeSpaceFrom(fake, root, kb));
    EXPECT_EQ(root, L"C:\\");
    std::wstring none = L"x";
    EXPECT_FALSE(FindDriveWithMostFreeBytesFrom(fake, none));
}

TEST(Drives, AppDataRootIsTheParentOfRoaming) {
    EXPECT_EQ(AppDataRootOf(L"C:\\Users\\u\\AppData\\Roaming"), L"C:\\Users\\u\\AppData");
    // A path without a backslash has no parent to cut to and comes back whole.
    EXPECT_EQ(AppDataRootOf(L"nofolder"), L"nofolder");
}

#ifdef _WIN32
TEST(Drives, WinePrefixChoiceStaysOnItsOwnDrives) {
    std::wstring root;
    uint64_t kb = 1;
    ASSERT_TRUE(SelectInstallDrive(root, kb));
    EXPECT_NE(root, L"z:\\") << "the host's root is not a drive of the test prefix";
    EXPECT_EQ(root.size(), 3u);
    EXPECT_GT(GetDiskFreeBytes(L"d:\\"), 0u);
    EXPECT_EQ(GetDiskFreeBytes(L"q:\\nothing\\"), 0u);
    // A power of two of at least a sector, for a drive's root and a folder below it alike.
    const uint64_t cluster = GetDiskClusterBytes(L"d:\\");
    EXPECT_GE(cluster, 512u);
    // Clearing the lowest set bit leaves 0 for a power of two, as in 4096 & 4095. Zero itself
    // would pass too, which is why the lower bound is checked first.
    EXPECT_EQ(0u, cluster & (cluster - 1));
    EXPECT_EQ(cluster, GetDiskClusterBytes(L"d:\\some\\folder\\"));
    EXPECT_EQ(0u, GetDiskClusterBytes(L""));
    std::wstring shortRoot;
    // 0 means that the room suffices, and the root is cut from the folder's path. A relative path
    // names no drive and gives 1.
    EXPECT_EQ(IsDiskSpaceShort(L"d:\\folder", 0, shortRoot), 0);
    EXPECT_EQ(shortRoot, L"d:\\");
    EXPECT_EQ(IsDiskSpaceShort(L"relative", 0, shortRoot), 1);
    const std::wstring appData = GetAppDataRootDirectory();
    EXPECT_FALSE(appData.empty());
    // This folder comes without a trailing backslash and the temporary one with it, so code that
    // appends a name must treat them differently.
    EXPECT_NE(appData.back(), L'\\');
    EXPECT_EQ(GetTempDirectory().back(), L'\\');
    EXPECT_FALSE(GetCommonAppDataDirectory().empty());
}
#endif
