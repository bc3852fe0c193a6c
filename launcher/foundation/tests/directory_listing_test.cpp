// Listings on the scratch drive: breadth-first order, files of the folder itself last, and the
// newest file by creation time.
#include "foundation/directory_listing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/file_system.h"
#include "folder_links.h"
#include "foundation/link_entry_win.h"
#include "foundation/string_util.h"
#include "scratch.h"

namespace {

void Touch(const std::wstring& path) { std::ofstream(std::filesystem::path(path)) << "x"; }

}  // namespace

TEST(DirectoryListing, SubfoldersComeBreadthFirstAndFilesOfTheFolderLast) {
    const std::wstring root = WideScratchDir() + L"r";
    ASSERT_TRUE(CreateDirectoryTree(root + L"\\a\\a1\\a2"));
    ASSERT_TRUE(CreateDirectoryTree(root + L"\\b"));
    Touch(root + L"\\top.txt");
    Touch(root + L"\\a\\a1\\deep.txt");

    std::vector<std::wstring> dirs;
    ASSERT_TRUE(ListSubdirectoriesRecursive(root, dirs, L"*"));
    ASSERT_EQ(dirs.size(), 4u);
    // First level (any order Windows gives), then a1, then a2.
    EXPECT_EQ(dirs[2], root + L"\\a\\a1");
    EXPECT_EQ(dirs[3], root + L"\\a\\a1\\a2");

    std::vector<std::wstring> files = {L"stale"};
    ASSERT_TRUE(ListFilesRecursive(root, files, L"*", L"*.*"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], root + L"\\a\\a1\\deep.txt");
    EXPECT_EQ(files[1], root + L"\\top.txt");

    std::vector<std::wstring> direct;
    ASSERT_TRUE(ListSubdirectories(root, direct, L"*"));
    EXPECT_EQ(direct.size(), 2u);
    const std::vector<std::wstring> names = GetSubdirectoryNames(root);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b"}));

    // One level with each entry's kind and size; an empty folder lists, a missing one does not.
    std::ofstream(std::filesystem::path(root + L"\\a\\five.bin")) << "12345";
    std::vector<FolderEntry> entries = {FolderEntry()};
    ASSERT_TRUE(ListFolderEntries(root + L"\\a", entries));
    ASSERT_EQ(entries.size(), 2u);
    const FolderEntry& file = entries[0].IsFolder() ? entries[1] : entries[0];
    const FolderEntry& folder = entries[0].IsFolder() ? entries[0] : entries[1];
    EXPECT_EQ(file.name, L"five.bin");
    EXPECT_EQ(file.size, 5u);
    EXPECT_FALSE(file.IsFolder());
    EXPECT_EQ(folder.name, L"a1");
    EXPECT_TRUE(folder.IsFolder());
    EXPECT_FALSE(folder.link);
    EXPECT_TRUE(ListFolderEntries(root + L"\\b", entries));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(ListFolderEntries(root + L"\\missing", entries));

    std::vector<std::wstring> none;
    EXPECT_FALSE(ListSubdirectoriesRecursive(root + L"\\missing", none, L"*"));
    EXPECT_FALSE(ListFilesInDirectory(root + L"\\b", none, L"*"));
}

TEST(DirectoryListing, NewestFileByCreationTimeWithASuffixPattern) {
    const std::wstring dir = WideScratchDir() + L"logs";
    ASSERT_TRUE(CreateDirectoryTree(dir));
    // Created in order, apart in time. Wine keeps no settable creation time on Linux file
    // systems, so the files are really made one after the other instead of stamped.
    for (const wchar_t* name : {L"\\old.txt", L"\\new.txt", L"\\newest.log"}) {
        Touch(dir + name);
        Sleep(60);
    }
    ASSERT_LT(GetFileCreationTime(dir + L"\\old.txt"), GetFileCreationTime(dir + L"\\new.txt"));

    EXPECT_EQ(FindNewestFileInDirectory(dir, L".txt"), "new.txt");
    EXPECT_EQ(FindNewestFileInDirectory(dir, L""), "newest.log");
    EXPECT_EQ(FindNewestFileInDirectory(dir, L".dmp"), "");
    EXPECT_EQ(FindNewestFileInDirectory(dir + L"\\missing", L""), "");
    EXPECT_EQ(GetFileCreationTime(dir + L"\\none.txt"), 0u);
}

// Which reparse points a walk treats as links: those that lead to another place. Reparse points
// that hold their own data (deduplicated files, cloud placeholders) are ordinary entries.
TEST(DirectoryListing, OnlyReparsePointsThatLeadElsewhereAreLinks) {
    const DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    struct Case {
        DWORD attributes;
        DWORD tag;
        bool link;
    } cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, 0, false},                      // a plain folder
        {FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK, false},  // a stale tag without the attribute
        {reparse, IO_REPARSE_TAG_SYMLINK, true},
        {reparse, IO_REPARSE_TAG_MOUNT_POINT, true},
        {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, true},  // a link to a file
        {reparse, 0xA000001D, true},                                   // another name surrogate (a WSL link)
        {reparse, 0, true},                                            // the listing gave no tag
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x80000013, false},             // deduplicated file
        {reparse, 0x9000601A, false},                                  // cloud placeholder folder
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x8000001B, false},             // app execution alias data
    };
    for (const Case& c : cases) {
        WIN32_FIND_DATAW entry = {};
        entry.dwFileAttributes = c.attributes;
        entry.dwReserved0 = c.tag;
        EXPECT_EQ(IsLinkEntry(entry), c.link) << std::hex << c.attributes << " " << c.tag;
    }
}

// A link to a folder, with or without a trailing "\", is one; a folder of its own, a file, a path
// that is not there, a drive root and a wildcard are not.
TEST(DirectoryListing, IsLinkToFolderTellsALinkFromAFolder) {
    const std::wstring dir = WideScratchDir();
    ASSERT_TRUE(CreateDirectoryTree(dir + L"target"));
    ASSERT_TRUE(CreateDirectoryTree(dir + L"plain"));
    Touch(dir + L"file.txt");
    qvtest::FolderLink link(dir + L"link", dir + L"target");
    ASSERT_TRUE(link.Made());
    EXPECT_TRUE(IsLinkToFolder(dir + L"link"));
    EXPECT_TRUE(IsLinkToFolder(dir + L"link\\"));
    for (const std::wstring& path : {dir + L"plain", dir + L"plain\\", dir + L"file.txt", dir + L"missing",
                                     std::wstring(L"d:\\"), std::wstring(L"d:"), dir + L"li*", std::wstring()}) {
        EXPECT_FALSE(IsLinkToFolder(path)) << WideToUtf8(path);
    }
}
