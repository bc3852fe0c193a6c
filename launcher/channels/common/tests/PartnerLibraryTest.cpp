#include <gtest/gtest.h>

#include <windows.h>

#include "PartnerLibrary.h"
#include "foundation/exe_location.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

TEST(PartnerLibrary, LoadsByFullPathAndFindsExportsThatExist) {
    PartnerLibrary library(L"RuzeWndDll.dll", GetExeDirectory() + L"doubles");
    ASSERT_TRUE(library.Load()) << library.LastError();
    EXPECT_EQ(library.Path(), GetExeDirectory() + L"doubles\\RuzeWndDll.dll");
    EXPECT_NE(library.Find<void* (*)()>("getInstance"), nullptr);
    EXPECT_EQ(library.Find<void* (*)()>("NoSuchExport"), nullptr);

    PartnerLibrary without(L"RuzeWndDll.dll", GetExeDirectory() + L"doubles\\variants\\ruzewnd_noexport\\");
    ASSERT_TRUE(without.Load());
    EXPECT_EQ(without.Find<void* (*)()>("getInstance"), nullptr);
}

// A copy in the current folder (or anywhere on the search path) is never taken for the missing one.
TEST(PartnerLibrary, NeverTakesACopyFromTheCurrentFolder) {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW((GetExeDirectory() + L"doubles").c_str()));
    PartnerLibrary library(L"RuzeWndDll.dll", GetExeDirectory());  // not beside the test program
    EXPECT_FALSE(library.Load());
    EXPECT_NE(library.LastError(), 0u);
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Find<void* (*)()>("getInstance"), nullptr);
    SetCurrentDirectoryW(previous);
}

TEST(PartnerLibrary, FreeLetsTheModuleGo) {
    const std::wstring name = L"RuzeWndDll.dll";
    PartnerLibrary library(name, GetExeDirectory() + L"doubles");
    ASSERT_TRUE(library.Load());
    EXPECT_NE(GetModuleHandleW(name.c_str()), nullptr);
    library.Free();
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Find<void* (*)()>("getInstance"), nullptr);
    EXPECT_EQ(GetModuleHandleW(name.c_str()), nullptr);
    library.Free();  // twice is nothing
    ASSERT_TRUE(library.Load());  // and it loads again
    EXPECT_NE(library.Find<void* (*)()>("getInstance"), nullptr);
}

namespace {

// Runs the body with the current folder set to the one given, then restores it.
template <typename Body>
void InFolder(const std::wstring& folder, Body body) {
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    body();
    SetCurrentDirectoryW(previous);
}

}  // namespace

// A folder that is no full path never turns into a search: here each one would name the copy below
// the current folder.
TEST(PartnerLibrary, AFolderThatIsNoFullPathLoadsNothing) {
    const std::wstring exeDir = GetExeDirectory();
    const std::wstring drive = exeDir.substr(0, 2);              // "C:"
    const std::wstring rooted = exeDir.substr(2) + L"doubles\\";  // "\...\doubles\"
    InFolder(exeDir, [&] {
        for (const std::wstring& folder : {std::wstring(L"doubles\\"), std::wstring(L".\\doubles"), rooted,
                                           drive + L"doubles\\"}) {
            PartnerLibrary library(L"RuzeWndDll.dll", folder);
            EXPECT_FALSE(library.Load()) << WideToUtf8(folder);
            EXPECT_EQ(library.LastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << WideToUtf8(folder);
            EXPECT_EQ(GetModuleHandleW(L"RuzeWndDll.dll"), nullptr) << WideToUtf8(folder);
        }
    });
    // No folder at all (the launcher's could not be found): the bare name would find the copy in
    // the current folder.
    InFolder(exeDir + L"doubles", [&] {
        PartnerLibrary library(L"RuzeWndDll.dll", std::wstring());
        EXPECT_FALSE(library.Load());
        EXPECT_EQ(library.LastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        EXPECT_EQ(GetModuleHandleW(L"RuzeWndDll.dll"), nullptr);
    });
}
