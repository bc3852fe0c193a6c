// A protected folder: its rights read back from the system.
#include "foundation/protected_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "folder_rights.h"
#include "scratch.h"

TEST(ProtectedFolder, HasItsOwnRightsWhichTheFoldersAndFilesInItInherit) {
    // What is handed to the system, read through the system's own parser.
    const qvtest::FolderRights given = qvtest::RightsOfDescriptor(ProtectedFolderRights());
    ASSERT_TRUE(given.read);
    EXPECT_TRUE(given.protectedFromParent);
    EXPECT_TRUE(given.entries == qvtest::ProtectedFolderEntries());

    // What the system keeps of it.
    const std::wstring folder = WideScratchDir() + L"qvgame_1";
    ASSERT_TRUE(CreateProtectedFolder(folder));
    qvtest::ExpectProtectedRights(folder);
    // Wine gives a new folder the host's mode, whatever its parent: the inheritance shows on Windows.
    if (!qvtest::KeepsSecurityDescriptors()) return;
    const std::wstring game = folder + L"\\game";
    ASSERT_TRUE(::CreateDirectoryW(game.c_str(), nullptr));
    const qvtest::FolderRights inner = qvtest::ReadFolderRights(game);
    const std::vector<qvtest::RightsEntry> expected = qvtest::ProtectedFolderEntries();
    ASSERT_EQ(inner.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inner.entries[i].sid, expected[i].sid);
        EXPECT_EQ(inner.entries[i].mask, expected[i].mask);
        EXPECT_NE(inner.entries[i].flags & INHERITED_ACE, 0);
    }
}

TEST(ProtectedFolder, AnExistingFolderIsLeftAsItIs) {
    const std::wstring folder = WideScratchDir() + L"there";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    const qvtest::FolderRights before = qvtest::ReadFolderRights(folder);
    EXPECT_FALSE(CreateProtectedFolder(folder));
    const qvtest::FolderRights after = qvtest::ReadFolderRights(folder);
    EXPECT_EQ(after.protectedFromParent, before.protectedFromParent);
    EXPECT_TRUE(after.entries == before.entries);
    EXPECT_FALSE(CreateProtectedFolder(WideScratchDir() + L"missing\\below"));
}
