// Files and folders on the scratch drive: existence tests, tree creation and deletion, reading a
// small file, and the shell deletion of a long path.
#include "foundation/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <vector>

#include "folder_links.h"
#include "foundation/directory_listing.h"
#include "scratch.h"

namespace {

void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << bytes;
}

}  // namespace

TEST(FileSystem, ExistenceTestsAcceptSlashesTrailingSeparatorsAndWildcards) {
    const std::wstring dir = WideScratchDir();
    ASSERT_TRUE(CreateDirectoryW((dir + L"sub").c_str(), nullptr));
    WriteFile(dir + L"sub\\a.txt", "x");

    EXPECT_TRUE(DirectoryExists(dir + L"sub"));
    EXPECT_TRUE(DirectoryExists(dir + L"sub\\"));
    std::wstring forward = dir + L"sub/";
    EXPECT_TRUE(DirectoryExists(forward));
    EXPECT_FALSE(FileExists(dir + L"sub\\"));
    EXPECT_TRUE(FileExists(dir + L"sub\\a.txt"));
    EXPECT_FALSE(DirectoryExists(dir + L"sub\\a.txt"));
    EXPECT_TRUE(FileExists(dir + L"sub\\*.txt"));
    EXPECT_FALSE(FileExists(dir + L"sub\\*.log"));
    EXPECT_FALSE(FileExists(dir + L"missing"));
    EXPECT_FALSE(FileExists(L""));

    EXPECT_TRUE(PathIsExistingFile(dir + L"sub\\a.txt"));
    EXPECT_FALSE(PathIsExistingFile(dir + L"sub"));
    EXPECT_EQ(GetPathKind(dir + L"sub"), 2);
    EXPECT_EQ(GetPathKind(dir + L"sub\\a.txt"), 1);
    EXPECT_EQ(GetPathKind(dir + L"nothing"), 0);
}

TEST(FileSystem, CreateMultipleDirectoryReportsItsLastStep) {
    const std::wstring dir = WideScratchDir();
    EXPECT_FALSE(CreateMultipleDirectory(L""));
    EXPECT_TRUE(CreateMultipleDirectory(dir + L"a\\b"));
    EXPECT_TRUE(DirectoryExists(dir + L"a\\b"));
    // The deepest folder exists already: nothing is created and the result is false.
    EXPECT_FALSE(CreateMultipleDirectory(dir + L"a\\b\\"));
    // Only "\" separates: a "/" stays part of one name, which Windows then refuses.
    EXPECT_TRUE(CreateDirectoryTree(dir + L"t1\\t2\\t3\\"));
    EXPECT_TRUE(DirectoryExists(dir + L"t1\\t2\\t3"));
    EXPECT_TRUE(CreateDirectoryTree(dir + L"t1\\t2"));
}

// The write test leaves nothing behind. (A folder that refuses this account cannot be made under
// Wine, which gives every test full rights on its files: the update tests refuse through their double.)
TEST(FileSystem, WriteTestOfAFolderLeavesNothingBehind) {
    const std::wstring dir = WideScratchDir();
    EXPECT_FALSE(IsFolderWriteDenied(dir));
    EXPECT_FALSE(IsFolderWriteDenied(dir + L"missing\\"));
    EXPECT_FALSE(IsFolderWriteDenied(dir + L"missing\\below"));
    EXPECT_FALSE(IsFolderWriteDenied(L""));
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(dir)));
}

TEST(FileSystem, RecursiveDeletionKeepsReadOnlyFilesAndPlainDeletionKeepsFullFolders) {
    const std::wstring dir = WideScratchDir();
    const std::wstring root = dir + L"tree";
    ASSERT_TRUE(CreateDirectoryTree(root + L"\\x\\y"));
    WriteFile(root + L"\\top.txt", "1");
    WriteFile(root + L"\\x\\y\\deep.txt", "2");

    DeleteDirectory(root, 0);
    EXPECT_TRUE(DirectoryExists(root)) << "a folder with files stays without the recursive flag";

    WriteFile(root + L"\\x\\locked.txt", "3");
    SetFileAttributesW((root + L"\\x\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    DeleteDirectory(root, 1);
    EXPECT_FALSE(FileExists(root + L"\\top.txt"));
    EXPECT_FALSE(DirectoryExists(root + L"\\x\\y"));
    EXPECT_TRUE(FileExists(root + L"\\x\\locked.txt"));

    SetFileAttributesW((root + L"\\x\\locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteDirectoryTree(root));
    EXPECT_FALSE(DirectoryExists(root));
}

// A player's game folder may hold a junction to a folder on another drive, or a linked screenshots
// folder: emptying the game folder removes the link, never the files it leads to.
TEST(FileSystem, DeletingATreeRemovesLinksWithoutEnteringThem) {
    const std::wstring dir = WideScratchDir();
    const std::wstring root = dir + L"game";
    const std::wstring outside = dir + L"outside";
    ASSERT_TRUE(CreateDirectoryTree(root + L"\\data\\maps"));
    ASSERT_TRUE(CreateDirectoryTree(outside + L"\\shots"));
    WriteFile(root + L"\\game.exe", "exe");
    WriteFile(root + L"\\data\\maps\\m1.bin", "map");
    WriteFile(outside + L"\\keep.bin", std::string(5000, 'k'));
    WriteFile(outside + L"\\shots\\s1.png", "png");
    qvtest::FolderLink link(root + L"\\data\\linked", outside);
    ASSERT_TRUE(link.Made()) << "neither a junction nor a host link";
    ASSERT_TRUE(FileExists(root + L"\\data\\linked\\keep.bin"));

    std::vector<std::wstring> dirs;
    ASSERT_TRUE(ListSubdirectoriesRecursive(root, dirs, L"*"));
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::wstring>{root + L"\\data", root + L"\\data\\linked", root + L"\\data\\maps"}))
        << "the link is listed, what lies behind it is not";
    std::vector<std::wstring> files;
    ASSERT_TRUE(ListFilesRecursive(root, files, L"*", L"*.*"));
    EXPECT_EQ(files.size(), 2u) << "only the tree's own files";

    DeleteFilesInTree(root);
    EXPECT_FALSE(FileExists(root + L"\\game.exe"));
    EXPECT_FALSE(FileExists(root + L"\\data\\maps\\m1.bin"));
    RemoveSubdirectories(root);
    DeleteDirectory(root, 1);
    EXPECT_FALSE(DirectoryExists(root + L"\\data\\maps"));
    if (!link.OnHost()) {
        EXPECT_FALSE(DirectoryExists(root)) << "the junction itself goes";
    }

    std::ifstream keep(std::filesystem::path(outside + L"\\keep.bin"), std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(keep)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(kept == std::string(5000, 'k')) << "the file behind the link lost " << 5000 - kept.size() << " bytes";
    EXPECT_TRUE(FileExists(outside + L"\\shots\\s1.png"));
    EXPECT_TRUE(DirectoryExists(outside + L"\\shots"));
}

TEST(FileSystem, RemoveSubdirectoriesWithoutAnyIsTrue) {
    const std::wstring dir = WideScratchDir();
    EXPECT_TRUE(RemoveSubdirectories(dir + L"."));
    EXPECT_FALSE(DeleteFilesInTree(dir + L"."));
}

TEST(FileSystem, ReadFileToBufferStopsAtTheLimitWithoutTerminator) {
    const std::wstring dir = WideScratchDir();
    WriteFile(dir + L"big.bin", std::string(10000, 'q'));
    std::vector<char> buf(4200, '#');
    EXPECT_EQ(ReadFileToBuffer(dir + L"big.bin", buf.data(), 4096, L"rb"), 4096);
    EXPECT_EQ(buf[4095], 'q');
    EXPECT_EQ(buf[4096], '#') << "nothing is written past the bytes read";

    std::vector<char> untouched(16, '#');
    EXPECT_EQ(ReadFileToBuffer(dir + L"missing.bin", untouched.data(), 16, L"rb"), 0);
    EXPECT_EQ(untouched[0], '#');
    EXPECT_EQ(ReadFileToBuffer(dir + L"big.bin", untouched.data(), 0, L"rb"), 0);
}

TEST(FileSystem, ReadFileToBufferInTextModeTurnsCrLfIntoLf) {
    const std::wstring dir = WideScratchDir();
    WriteFile(dir + L"cfg.json", "{\r\n\"a\":1\r\n}");
    char buf[64] = {};
    const int n = ReadFileToBuffer(dir + L"cfg.json", buf, 64, L"r");
    EXPECT_EQ(n, 11) << "the count is the file size, not the bytes of text";
    EXPECT_STREQ(buf, "{\n\"a\":1\n}");
}

TEST(FileSystem, WriteTextFileCreatesTheFolderAndHiddenAttributeIsAdded) {
    const std::wstring dir = WideScratchDir();
    const std::wstring path = dir + L"new\\folder\\note.txt";
    WriteTextFile("hello", path);
    char buf[16] = {};
    EXPECT_EQ(ReadFileToBuffer(path, buf, 16, L"rb"), 5);
    EXPECT_EQ(GetFileSize64(path), 5u);
    EXPECT_EQ(GetFileSize64(L""), 0u);
    SetHiddenAttribute(path.c_str());
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(FileSystem, ShellDeletePathRemovesATreeAndLongPaths) {
    const std::wstring dir = WideScratchDir();
    ASSERT_TRUE(CreateDirectoryTree(dir + L"gone\\inner"));
    WriteFile(dir + L"gone\\inner\\f.txt", "x");
    EXPECT_EQ(ShellDeletePath((dir + L"gone").c_str()), 0);
    EXPECT_FALSE(DirectoryExists(dir + L"gone"));
    EXPECT_NE(ShellDeletePath(L""), 0);
    EXPECT_NE(ShellDeletePath(nullptr), 0);

    // A path of more than 260 characters is handed to the shell whole: cut to the shell's old
    // limit it would name another folder (the sibling below), which must survive.
    std::wstring longPath = dir;
    while (longPath.size() < 240) longPath += L"abcdefghij\\";
    longPath += L"abcdefghijklmnopqrstuvwxyz";
    const std::wstring cut = longPath.substr(0, 258);
    ASSERT_GT(cut.size(), cut.find_last_of(L'\\') + 1) << "the cut falls inside the last name";
    ASSERT_TRUE(CreateDirectoryTree(L"\\\\?\\" + longPath)) << "could not build the long path fixture";
    ASSERT_TRUE(CreateDirectoryTree(L"\\\\?\\" + cut));
    EXPECT_GE(longPath.size(), 260u);
    const int result = ShellDeletePath(longPath.c_str());
    const auto present = [](const std::wstring& path) {
        return GetFileAttributesW((L"\\\\?\\" + path).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    EXPECT_TRUE(present(cut)) << "a cut path deleted its neighbour";
    // The shell may refuse so long a path; when it says it is done, the folder is gone.
    if (result == 0) {
        EXPECT_FALSE(present(longPath));
    }
    std::printf("long path deletion: %d\n", result);
}

TEST(FileSystem, CopiesWholeFilesAndTails) {
    const std::wstring dir = WideScratchDir();
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "line " + std::to_string(i) + "\n";
    WriteFile(dir + L"log.txt", body);

    EXPECT_TRUE(CopyFileInChunks(dir + L"log.txt", dir + L"copy\\log.txt"));
    EXPECT_EQ(GetFileSize64(dir + L"copy\\log.txt"), body.size());
    EXPECT_FALSE(CopyFileInChunks(dir + L"none.txt", dir + L"copy\\none.txt"));

    EXPECT_TRUE(CopyFileTail(dir + L"log.txt", dir + L"tail.txt", 3));
    std::ifstream in(std::filesystem::path(dir + L"tail.txt"), std::ios::binary);
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The tail begins with the line break found: a file ending in a break gives lines - 1 lines.
    EXPECT_EQ(tail, "\nline 1998\nline 1999\n");

    WriteFile(dir + L"short.txt", "a\nb");
    EXPECT_TRUE(CopyFileTail(dir + L"short.txt", dir + L"short_tail.txt", 10));
    EXPECT_EQ(GetFileSize64(dir + L"short_tail.txt"), 3u) << "fewer breaks: the whole file";
}

TEST(FileSystem, TimeTextsHaveNoLeadingZeros) {
    const std::wstring dir = WideScratchDir();
    WriteFile(dir + L"t.txt", "x");
    std::wstring text = L"old";
    ASSERT_TRUE(GetFileModifyTimeText(dir + L"t.txt", text));
    EXPECT_NE(text.find(L'/'), std::wstring::npos);
    EXPECT_NE(text.find(L':'), std::wstring::npos);
    EXPECT_FALSE(GetFileCreationTimeText(dir + L"none.txt", text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(GetExeModifyTimeText().empty());
}

// The update's own work folders are deleted whole in one walk: read-only files too when asked (a
// game's read-only file moved aside must not keep the folder for good), every file counted, and a
// link inside removed without touching what it leads to.
TEST(FileSystem, DeleteTreeInOneWalkClearsReadOnlyFilesAndLeavesLinkTargets) {
    const std::wstring dir = WideScratchDir();
    const std::wstring outside = dir + L"outside";
    ASSERT_TRUE(CreateDirectoryTree(outside));
    WriteFile(outside + L"\\keep.bin", "keep");
    for (bool clearReadOnly : {false, true}) {
        SCOPED_TRACE(clearReadOnly ? "read-only files cleared" : "read-only files kept");
        const std::wstring root = dir + (clearReadOnly ? L"cleared" : L"kept");
        ASSERT_TRUE(CreateDirectoryTree(root + L"\\a\\b\\c"));
        ASSERT_TRUE(CreateDirectoryTree(root + L"\\empty"));
        WriteFile(root + L"\\top.txt", "1");
        WriteFile(root + L"\\a\\one.txt", "2");
        WriteFile(root + L"\\a\\b\\c\\deep.txt", "3");
        WriteFile(root + L"\\a\\b\\locked.txt", "4");
        SetFileAttributesW((root + L"\\a\\b\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        qvtest::FolderLink link(root + L"\\a\\linked", outside);
        ASSERT_TRUE(link.Made());

        int deleted = 0;
        const bool gone = DeleteTree(root, clearReadOnly, [&deleted] { ++deleted; });
        // This Wine cannot remove a host link (nor so the folder holding it).
        if (!link.OnHost()) {
            EXPECT_EQ(clearReadOnly, gone);
        }
        EXPECT_EQ(clearReadOnly ? 4 : 3, deleted);
        EXPECT_EQ(!clearReadOnly, FileExists(root + L"\\a\\b\\locked.txt"));
        EXPECT_FALSE(DirectoryExists(root + L"\\a\\b\\c"));
        EXPECT_FALSE(DirectoryExists(root + L"\\empty"));
        EXPECT_FALSE(FileExists(root + L"\\top.txt"));
        EXPECT_TRUE(FileExists(outside + L"\\keep.bin")) << "the walk entered the link";
        if (!clearReadOnly) {
            SetFileAttributesW((root + L"\\a\\b\\locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
            EXPECT_TRUE(DeleteTree(root, false) || link.OnHost());
        }
    }
}
