#include <gtest/gtest.h>

#include <windows.h>

#include "PartnerLibrary.h"
#include "foundation/exe_location.h"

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
