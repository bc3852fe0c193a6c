// Where the executable lies: the cutting rules over given module paths, and the real answer of
// the running test program.
#include "foundation/exe_location.h"

#include <gtest/gtest.h>

TEST(ExeLocation, CutsTheModulePath) {
    const std::wstring exe = L"C:\\Games\\x\\x.exe";
    EXPECT_EQ(ExeDirectoryOf(exe), L"C:\\Games\\x\\");
    EXPECT_EQ(ExeParentDirectoryOf(exe), L"C:\\Games\\");
    EXPECT_EQ(ExeGrandparentPathOf(L"C:\\a\\b\\c\\x.exe", L"y"), L"C:\\a\\y");
    EXPECT_EQ(ExeFileTitleOf(exe), L"x");
    // The only dot lies in the folder's name, before the last backslash, so it starts no extension
    // and there is no title.
    EXPECT_EQ(ExeFileTitleOf(L"C:\\a.b\\noext"), L"");
}

// Each level needs one more backslash: one for the folder, two for its parent, three for the
// grandparent. The title needs one too, so a bare x.exe has none.
TEST(ExeLocation, ShortModulePathsGiveEmptyTexts) {
    EXPECT_EQ(ExeDirectoryOf(L"x.exe"), L"");
    EXPECT_EQ(ExeParentDirectoryOf(L"C:\\x.exe"), L"");
    EXPECT_EQ(ExeGrandparentPathOf(L"C:\\a\\x.exe", L"y"), L"");
    EXPECT_EQ(ExeFileTitleOf(L"x.exe"), L"");
}

#ifdef _WIN32
TEST(ExeLocation, RunningProgramLiesInTheBuildBinFolder) {
    const std::wstring dir = GetExeDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'\\');
    EXPECT_EQ(GetExeDirectoryCached(), dir);
    EXPECT_EQ(GetExePath().substr(0, dir.size()), dir);
    EXPECT_EQ(GetExeFileTitle(), L"foundation_paths_test");
    EXPECT_EQ(GetExeParentDirectory() + L"bin\\", dir);
}
#endif
