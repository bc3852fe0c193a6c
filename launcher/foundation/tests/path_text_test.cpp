// Path texts: each operation over the cases its callers meet (drive paths, forward slashes,
// doubled separators, trailing separators, bare names).
#include "foundation/path_text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const wchar_t* in;
    const wchar_t* out;
};

// Takes anything callable with a wide text that returns the result. A failure prints the input in
// escaped form, so backslashes and unusual characters can be read.
template <typename F>
void ExpectAll(F f, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(f(c.in), std::wstring(c.out)) << "input: " << testing::PrintToString(std::wstring(c.in));
    }
}

}  // namespace

// The leading pair of a share path is a run like the others, so it shrinks to one backslash and
// the result no longer names the share.
TEST(PathText, NormalizeTurnsSlashesAndRunsIntoOneBackslash) {
    ExpectAll(
        [](std::wstring p) {
            // The function changes its argument in place, so the lambda works on its own copy and
            // returns that.
            NormalizePathSeparators(p);
            return p;
        },
        {{L"C:/a//b\\\\\\c", L"C:\\a\\b\\c"},
         {L"\\\\server\\share\\x", L"\\server\\share\\x"},
         {L"", L""},
         {L"plain", L"plain"}});
}

TEST(PathText, ParentFileNameAndDirectory) {
    // One closing separator is ignored, so "C:\a\b\" and "C:\a\b" have the same parent. The result
    // ends in a backslash, unlike that of GetDirectoryFromPath below.
    ExpectAll(GetParentDirectory, {{L"C:\\a\\b\\", L"C:\\a\\"},
                                   {L"C:\\a\\b", L"C:\\a\\"},
                                   {L"C:/a/b", L"C:\\a\\"},
                                   {L"name", L""},
                                   {L"", L""}});
    // The name is what follows the last separator, so a path that ends in one has an empty name.
    ExpectAll(GetFileNameFromPath,
              {{L"C:\\a\\", L""}, {L"name", L"name"}, {L"C:/a/b.txt", L"b.txt"}, {L"C:\\a\\\\b", L"b"}});
    ExpectAll(GetDirectoryFromPath, {{L"C:\\a\\b.txt", L"C:\\a"}, {L"C:/a//b", L"C:\\a"}, {L"b.txt", L""}});
}

TEST(PathText, TitleExtensionLastFolderAndDriveRoot) {
    // Only the last dot of the file name counts: "x.tar.gz" gives "x.tar", and the dot in the
    // folder "a.b" is left alone.
    ExpectAll(GetFileTitleFromPath, {{L"C:\\a.b\\file", L"file"},
                                     {L"C:\\dir\\x.tar.gz", L"x.tar"},
                                     {L"C:/dir/y.txt", L"y"},
                                     {L"z.exe", L"z"},
                                     {L"noext", L"noext"}});
    // A dot at the very start or very end of the name makes no extension.
    ExpectAll(GetFileExtension, {{L"a.txt", L"txt"},
                                 {L"C:\\a.b\\file", L""},
                                 {L"C:/a.b/file", L""},
                                 {L".hidden", L""},
                                 {L"name.", L""},
                                 {L"none", L""}});
    ExpectAll(GetLastFolderName, {{L"C:\\a\\b\\\\", L"b"}, {L"C:/a/b", L"b"}, {L"single", L"single"}});
    // A root needs the backslash after the colon: "C:x" is relative to the current folder of that
    // drive and gives an empty text.
    ExpectAll(GetDriveRootOfPath, {{L"C:\\Games\\x", L"C:\\"}, {L"C:x", L""}, {L"\\\\s\\x", L""}, {L"", L""}});
}

TEST(PathText, TrailingBackslashAndDotEntries) {
    // An empty path stays empty, since a lone backslash would name the root of the current drive.
    ExpectAll(AppendTrailingBackslash, {{L"C:\\a", L"C:\\a\\"}, {L"C:\\a\\", L"C:\\a\\"}, {L"", L""}});
    EXPECT_TRUE(IsDotEntry(L"."));
    EXPECT_TRUE(IsDotEntry(L".."));
    EXPECT_FALSE(IsDotEntry(L"..."));
    EXPECT_FALSE(IsDotEntry(L".git"));
}

// Full paths name one file wherever the program runs; every other form depends on the current
// folder, the current drive or a search.
TEST(PathText, FullPathsAreDriveRootsAndShares) {
    for (const wchar_t* full : {L"C:\\a\\x.dll", L"z:\\x.dll", L"\\\\server\\share\\x.dll", L"\\\\?\\C:\\long\\x.dll"})
        EXPECT_TRUE(IsFullPath(full)) << full;
    // The text is judged as it stands, so "C:/a/x.dll" is refused for its forward slashes; a drive
    // must be a letter, and a share needs a server name after the two backslashes.
    for (const wchar_t* other : {L"", L"x.dll", L"doubles\\x.dll", L".\\x.dll", L"..\\x.dll", L"\\a\\x.dll",
                                 L"C:x.dll", L"C:", L"\\\\", L"\\\\\\x.dll", L"1:\\x.dll", L"C:/a/x.dll"})
        EXPECT_FALSE(IsFullPath(other)) << other;
}

// The root may be a drive, a server with its share, or a drive behind the "\\?\" prefix; the
// result is that root plus one folder name, without a closing separator. Forward slashes are
// turned, but a doubled separator after the drive is kept. A bare root or a relative path gives an
// empty text.
TEST(PathText, TopFolderIsTheOneDirectlyBelowTheRoot) {
    ExpectAll(GetTopFolderOfPath,
              {{L"D:\\qvgame_1\\game\\", L"D:\\qvgame_1"},
               {L"D:\\qvgame_1", L"D:\\qvgame_1"},
               {L"d:/qvgame_1/game/", L"d:\\qvgame_1"},
               {L"D:\\\\qvgame_1\\game", L"D:\\\\qvgame_1"},
               {L"\\\\server\\share\\games\\x\\", L"\\\\server\\share\\games"},
               {L"\\\\?\\D:\\qvgame_1\\game\\", L"\\\\?\\D:\\qvgame_1"},
               {L"D:\\", L""},
               {L"\\\\server\\share\\", L""},
               {L"\\\\server\\share", L""},
               {L"qvgame_1\\game\\", L""},
               {L"\\qvgame_1\\game\\", L""},
               {L"", L""}});
}
