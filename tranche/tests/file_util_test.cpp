/*
 * Runs the path, file and logging helpers and compares what they return, and what they leave on
 * disk, with exact values. Path checking and name splitting come first, then files that are
 * created, resized, renamed and removed, and last the formatter that hands its text to a callback.
 * The tests share no variables: those that need a folder ask for a scratch directory, and paths
 * are built by appending straight to its name.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "file_util.h"
#include "test_env.h"
#include "test_files.h"
#include "verbose.h"

using namespace tranche;

TEST(CheckTargetFilePath, RefusesBadFileNames) {
    // The empty path and the two ending in a separator hold no file name. The backslash case and
    // the reserved characters are refused on every platform, as no #ifdef splits this list.
    const char* bad[] = {"", "dir/", "dir\\", "a?b.bin", "a:b.bin", "a*b", "a|b", "a<b", "a>b", "a\"b"};
    for (const char* p : bad) {
        std::string out = "unchanged";
        EXPECT_FALSE(CheckTargetFilePath(p, out)) << p;
        EXPECT_EQ(out, "unchanged");
    }
}

TEST(CheckTargetFilePath, MakesPathsAbsoluteWithTheSystemSeparator) {
    std::string root = qvtest::MakeScratchDir();
    std::string out;
    // The ".." cancels "x" although neither folder was made here, so the path need not exist to be
    // resolved.
    ASSERT_TRUE(CheckTargetFilePath(root + "sub/x/../file.bin", out));
#ifdef _WIN32
    EXPECT_EQ(out, root + "sub\\file.bin");
#else
    EXPECT_EQ(out, root + "sub/file.bin");
#endif
    ASSERT_TRUE(CheckTargetFilePath("relative.bin", out));
    EXPECT_EQ(GetFileName(out), "relative.bin");
    // The working directory varies, so only the added length shows that a folder was put in front.
    EXPECT_GT(out.size(), std::string("relative.bin").size());
    // The check creates nothing.
    EXPECT_FALSE(trtest::Exists(root + "sub"));
}

TEST(FileUtil, NameParts) {
    std::string s(1, kPathSeparator);
    EXPECT_EQ(AppendFileName("a", "b"), "a" + s + "b");
    EXPECT_EQ(AppendFileName("a" + s, "b"), "a" + s + "b");
    EXPECT_EQ(AppendFileName("", "b"), "b");
    EXPECT_EQ(GetDirectory("a" + s + "b" + s + "c.txt"), "a" + s + "b");
    EXPECT_EQ(GetDirectory("c.txt"), "");
    EXPECT_EQ(GetFileName("a" + s + "c.txt"), "c.txt");
    EXPECT_EQ(GetFileName("c.txt"), "c.txt");
}

TEST(FileUtil, CreateFixedSizeFileMakesFoldersAndKeepsLeadingBytes) {
    std::string root = qvtest::MakeScratchDir();
    std::string path = AppendFileName(AppendFileName(root + "deep", "er"), "f.bin");
    ASSERT_TRUE(CreateFixedSizeFile(path, 10));
    EXPECT_EQ(trtest::ReadAll(path), std::string(10, '\0'));
    trtest::WriteAll(path, "0123456789abcdef");
    ASSERT_TRUE(CreateFixedSizeFile(path, 4));
    EXPECT_EQ(trtest::ReadAll(path), "0123");
    // Growing from 4 to 6 must add zeros; the cut "45" must not come back.
    ASSERT_TRUE(CreateFixedSizeFile(path, 6));
    EXPECT_EQ(trtest::ReadAll(path), std::string("0123\0\0", 6));
    // A negative size empties the file rather than failing.
    ASSERT_TRUE(CreateFixedSizeFile(path, -3));
    EXPECT_EQ(GetFileSize(path), 0);
    EXPECT_EQ(GetFileSize(path + ".missing"), -1);
    EXPECT_TRUE(FileIsRW(path));
    EXPECT_FALSE(FileIsRW(""));
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(RemoveFile(path));
}

#ifdef _WIN32
TEST(FileUtil, CreateFixedSizeFileAtADriveRoot) {
    std::string path = "d:\\root-file-" + std::to_string(GetCurrentProcessId()) + ".bin";
    ASSERT_TRUE(CreateFixedSizeFile(path, 5));
    EXPECT_EQ(GetFileSize(path), 5);
    EXPECT_TRUE(RemoveFile(path));
}
#endif

TEST(FileUtil, RenameReplacesTarget) {
    std::string root = qvtest::MakeScratchDir();
    trtest::WriteAll(root + "a", "new");
    // Longer than "new", so a leftover tail would show.
    trtest::WriteAll(root + "b", "old contents");
    ASSERT_TRUE(RenameFile(root + "a", root + "b"));
    EXPECT_EQ(trtest::ReadAll(root + "b"), "new");
    EXPECT_FALSE(trtest::Exists(root + "a"));
}

TEST(FileUtil, Utf8Paths) {
    std::string root = qvtest::MakeScratchDir();
    std::string path = root + "\xE4\xB8\x8B\xE8\xBD\xBD.bin";  // two CJK characters
    ASSERT_TRUE(CreateFixedSizeFile(path, 3));
    EXPECT_EQ(GetFileSize(path), 3);
    EXPECT_EQ(UnicodeToUtf8(Utf8ToUnicode(path)), path);
}

TEST(FormatVerbose, GrowsTheBufferForLongTexts) {
    // With the terminating null, 1023 characters need 1024 bytes and 1024 need 1025, which
    // straddles a 1024-byte buffer. Length 0 must still give one call.
    for (size_t n : {size_t(0), size_t(1023), size_t(1024), size_t(5000)}) {
        std::vector<std::string> got;
        VerboseFunctor sink = [&](const std::string& s) { got.push_back(s); };
        std::string text(n, 'x');
        FormatVerbose(sink, "%s", text.c_str());
        ASSERT_EQ(got.size(), 1u) << n;
        EXPECT_EQ(got[0], text) << n;
    }
    std::vector<std::string> got;
    FormatVerbose([&](const std::string& s) { got.push_back(s); }, "Slice<%d>, Range: %lld-INFINITE.\n", 0, 500LL);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "Slice<0>, Range: 500-INFINITE.\n");
    FormatVerbose(VerboseFunctor(), "dropped %d\n", 1);  // no callback: nothing happens
}
