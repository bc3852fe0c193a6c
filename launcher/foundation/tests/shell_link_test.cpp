// Shortcuts written to the scratch drive and read back through the shell-link objects.
#include "foundation/shell_link.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/file_system.h"
#include "scratch.h"

namespace {
// Joins the current thread to a COM apartment for as long as the object lives. Because the
// destructor leaves it, the pairing also holds when a failed ASSERT returns from the test early.
class ComOnThisThread {
public:
    ComOnThisThread() { CoInitialize(nullptr); }
    ~ComOnThisThread() { CoUninitialize(); }
};
}  // namespace

TEST(ShellLink, WithoutANameTheLinkIsNamedAfterTheTarget) {
    ComOnThisThread com;
    const std::wstring dir = WideScratchDir();
    const std::wstring links = dir + L"Links";
    ASSERT_TRUE(CreateDirectoryTree(links));
    const std::wstring target = L"C:\\Games\\x\\x.exe";
    // The name argument is null, so the link takes the target's file name with the extension
    // exchanged: x.exe gives x.lnk in the links folder.
    ASSERT_TRUE(CreateShortcut(target.c_str(), links.c_str(), nullptr, L"C:\\Games\\x", L"--token=\"a b\"", nullptr, 0,
                               L"desc", SW_SHOWNORMAL));
    const std::wstring link = links + L"\\x.lnk";
    EXPECT_TRUE(FileExists(link));
    EXPECT_EQ(GetShortcutTarget(link), target);
    EXPECT_EQ(GetShortcutArguments(link), L"--token=\"a b\"");
    EXPECT_EQ(GetShortcutCommandLine(link), target + L" --token=\"a b\"");

    // A target without a backslash and a null folder are both refused, while reading a link that
    // does not exist gives an empty text.
    EXPECT_FALSE(CreateShortcut(L"noslash.exe", links.c_str(), nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1));
    EXPECT_FALSE(CreateShortcut(target.c_str(), nullptr, L"n.lnk", nullptr, nullptr, nullptr, 0, nullptr, 1));
    EXPECT_EQ(GetShortcutTarget(links + L"\\missing.lnk"), L"");
}

TEST(ShellLink, NamedLinkWithIconAndWorkingFolder) {
    ComOnThisThread com;
    const std::wstring dir = WideScratchDir();
    std::ofstream(std::filesystem::path(dir + L"icon.png")) << "png";
    std::ofstream(std::filesystem::path(dir + L"icon.ico")) << "ico";
    const std::wstring target = L"C:\\Games\\Game Folder\\game.exe";
    // WideScratchDir ends in a backslash, and substr drops it to pass the bare folder. The name
    // "Game" has no extension; the link is found as Game.lnk.
    ASSERT_TRUE(CreateShortcutWithIconIn(dir.substr(0, dir.size() - 1), target, L"/auto", L"Game", dir + L"icon.png"));
    const std::wstring link = dir + L"Game.lnk";
    ASSERT_TRUE(FileExists(link));
    EXPECT_EQ(GetShortcutTarget(link), target);
    EXPECT_EQ(GetShortcutArguments(link), L"/auto");
    EXPECT_TRUE(SetShortcutIcon(link, dir + L"icon.ico"));
    EXPECT_FALSE(SetShortcutIcon(link, L""));
    EXPECT_FALSE(SetShortcutIcon(dir + L"none.lnk", dir + L"icon.ico"));
}
