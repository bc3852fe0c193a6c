// The data-folder families: the remembered download root chosen again when unusable, account
// folders, the plugin folder rules, over scratch folders and an invented drive list; the cached
// desktop-client folders against the test prefix's own profile.
#include <windows.h>

#include <gtest/gtest.h>

#include "fake_drives.h"
#include "foundation/data_folder_rules.h"
#include "foundation/desktop_client_folders.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "scratch.h"

using namespace qvfake;

namespace {

std::wstring Lower(std::wstring text) {
    ToLowerW(text);
    return text;
}

std::wstring ReadSetting(const std::wstring& ini, const wchar_t* key) {
    wchar_t buf[MAX_PATH] = {};
    GetPrivateProfileStringW(L"General", key, L"<none>", buf, MAX_PATH, ini.c_str());
    return buf;
}

bool IsHidden(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // count as hidden.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN);
}

// Drives P: (system, 100 GiB free), Q: (fixed, qGiB free) and R: (removable, 50 GiB): letters
// the test prefix does not map, so a chosen folder on them is never really created. Without the
// system drive, only Q: and R: are left.
FakeDrives Drives(uint64_t qGiB, bool withSystem = true) {
    FakeDrives fake;
    FakeDrive removable = Fixed(50);
    removable.type = 2;
    fake.drives = {{L"Q:\\", Fixed(qGiB)}, {L"R:\\", removable}};
    fake.system = L"";
    if (withSystem) {
        // The system drive goes to the front of the list, so a choice of Q: over P: cannot come
        // from list order alone.
        fake.drives.insert(fake.drives.begin(), {L"P:\\", Fixed(100)});
        fake.system = L"P:\\Windows\\system32";
    }
    return fake;
}

}  // namespace

// Traces the order of choice: the preferred folder, then the remembered one, then a new folder on
// a drive with enough room, and last the unusable value itself. Q: with 6 GiB wins over the system
// drive P: with 100 GiB; at exactly 5 GiB it no longer qualifies and P: is taken. The removable R:
// is not chosen even when it has the most space.
TEST(DataFolders, ConfiguredFolderIsKeptOrChosenAgain) {
    const std::wstring dir = WideScratchDir();
    ASSERT_TRUE(CreateDirectoryTree(dir + L"Emu"));
    ASSERT_TRUE(CreateDirectoryTree(dir + L"Games"));
    // Kept folders come back in lower case, so the expected paths are lowered too. A newly chosen
    // one has only its drive letter lowered and ends in a backslash.
    const std::wstring emu = Lower(dir) + L"emu", games = Lower(dir) + L"games";
    // The product is taken before the shift: 5 GiB is 5,242,880 KB and 6 GiB is 6,291,456 KB.
    const uint64_t fiveGiBKb = 5 * kGiB >> 10, qFree = 6 * kGiB >> 10;
    struct Case {
        const char* what;
        std::wstring preferred, stored;
        uint64_t qGiB, kbIn;
        bool withSystem;
        std::wstring folder;
        uint64_t kbOut;
    } cases[] = {
        {"preferred folder, trimmed and lowered", L" " + dir + L"Emu\t", L"", 6, fiveGiBKb, true, emu,
         fiveGiBKb},
        {"remembered folder when the preferred one is missing", dir + L"Missing", L"  " + dir + L"Games ", 6,
         fiveGiBKb, true, games, fiveGiBKb},
        {"a value on drive G: is chosen again", L"", L"G:\\Games", 6, fiveGiBKb, true, L"q:\\Marvane\\",
         qFree},
        {"a missing folder is chosen again", L"", dir + L"Nowhere", 6, fiveGiBKb, true, L"q:\\Marvane\\",
         qFree},
        {"0 KB asks for 5 GiB: 6 GiB free qualifies", L"", L"", 6, 0, true, L"q:\\Marvane\\", qFree},
        {"0 KB asks for 5 GiB: exactly 5 GiB does not", L"", L"", 5, 0, true, L"p:\\Marvane\\",
         100 * kGiB >> 10},
        {"no drive at all: the unusable value stays", L"", L"G:\\Games", 1, fiveGiBKb, false, L"g:\\games",
         fiveGiBKb},
    };
    // Each case gets its own ini file, because the call writes its result back and the next case
    // would otherwise read it as its remembered folder.
    int n = 0;
    for (const Case& c : cases) {
        const std::wstring ini = dir + L"config" + std::to_wstring(n++) + L".ini";
        if (!c.stored.empty())
            WritePrivateProfileStringW(L"General", L"dl_path", c.stored.c_str(), ini.c_str());
        FakeDrives drives = Drives(c.qGiB, c.withSystem);
        // In and out: the space needed goes in, and the free space of the drive comes out when a
        // new folder is chosen. A kept folder leaves the number as it was.
        uint64_t kb = c.kbIn;
        EXPECT_EQ(ResolveConfiguredFolder(c.preferred, ini, L"dl_path", kb, drives), c.folder) << c.what;
        EXPECT_EQ(kb, c.kbOut) << c.what;
        EXPECT_EQ(ReadSetting(ini, L"dl_path"), c.folder) << c.what << ": written back";
    }
    // Using an existing folder hides it as well. The lower-case path finds it because Windows file
    // names ignore case.
    EXPECT_TRUE(IsHidden(emu));
    EXPECT_TRUE(IsHidden(games));
}

TEST(DataFolders, UnusableValueThatStaysIsCreatedHidden) {
    const std::wstring dir = WideScratchDir();
    const std::wstring ini = dir + L"config.ini";
    WritePrivateProfileStringW(L"General", L"dl_path", (dir + L"Later\\Deep").c_str(), ini.c_str());
    // Leaves Q: with 1 GiB and the removable R:, neither of which qualifies, so the stored path
    // has to stay. Both of its missing levels are then created.
    FakeDrives noDrive = Drives(1, false);
    uint64_t kb = 0;
    const std::wstring folder = ResolveConfiguredFolder(L"", ini, L"dl_path", kb, noDrive);
    EXPECT_EQ(folder, Lower(dir) + L"later\\deep");
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_TRUE(IsHidden(folder));
}

TEST(DataFolders, AccountFolderPlainNameWinsElseEncodedName) {
    const std::wstring base = WideScratchDir() + L"account\\";
    // Only alice has a plain folder before the calls, so only that name keeps it. The bytes of
    // "bob" encode to "Ym9i", and the folder of that name is made by the call. An empty name gives
    // the base folder itself.
    ASSERT_TRUE(CreateDirectoryTree(base + L"alice"));
    struct Case {
        std::wstring name, folder;
    } cases[] = {
        {L"", base},
        {L"alice", base + L"alice\\"},
        {L"bob", base + L"Ym9i\\"},
        {L"\u7528\u6237", base + L"55So5oi3\\"},  // the UTF-8 bytes are encoded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AccountFolderIn(base, c.name), c.folder);
        EXPECT_TRUE(DirectoryExists(c.folder));
    }
    EXPECT_FALSE(DirectoryExists(base + L"bob")) << "new folders get the encoded name only";
}

// The folder for game 346 depends on what is on disk, so the same sub values are asked before and
// after app and 9999 are created. Afterwards 2625310001 moves up to the plugin folder itself and
// 2625410001 goes to 9999, while 777 keeps its own folder. Game 100 ignores its sub value.
TEST(DataFolders, GamePluginFolder) {
    const std::wstring install = WideScratchDir();
    const std::wstring p = install + L"plugin\\346\\";
    struct Case {
        const wchar_t *game, *sub;
        std::wstring folder;
    } before[] =
        {
            {L"100", L"7", install + L"plugin\\100\\"},
            {L"346", L"", p},
            {L"346", L"777", p + L"777\\"},
            {L"346", L"2625310001", p + L"2625310001\\"},
            {L"346", L"2625410001", p + L"2625410001\\"},
        },
      after[] = {
          {L"346", L"2625310001", p},
          {L"346", L"2625410001", p + L"9999\\"},
          {L"346", L"777", p + L"777\\"},
      };
    // Has to run before the two folders below are created, or the first table no longer holds.
    for (const Case& c : before) EXPECT_EQ(GamePluginFolderIn(install, c.game, c.sub), c.folder) << c.sub;
    ASSERT_TRUE(CreateDirectoryTree(p + L"app"));
    ASSERT_TRUE(CreateDirectoryTree(p + L"9999"));
    for (const Case& c : after) EXPECT_EQ(GamePluginFolderIn(install, c.game, c.sub), c.folder) << c.sub;
    // This answer has no drive letter and both starts and ends with a backslash.
    EXPECT_EQ(GetGameInstallFolder(L"3000219", L"1"), L"\\THORNE\\GameLauncher\\");
}

TEST(DataFolders, CachedDesktopClientFoldersInTheProfile) {
    const std::wstring root = GetDesktopClientDataRoot();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), L'\\');
    EXPECT_TRUE(DirectoryExists(root));

    // The first name asked in the process is the one remembered. A test that ran earlier in the
    // same process and asked for another name would make the next check fail.
    const std::wstring client = GetDesktopClientFolder(L"TovaniDesktop\\");
    EXPECT_EQ(client, root + L"TovaniDesktop\\");
    EXPECT_TRUE(DirectoryExists(client));
    EXPECT_EQ(GetDesktopClientFolder(L"Other\\"), client) << "the first call's folder is kept";
    EXPECT_EQ(GetDataRootSubfolder(L"Other\\"), root + L"Other\\") << "a cache of its own";
    EXPECT_EQ(GetDesktopClientGamebagFolder(), client + L"gamebag\\");
    EXPECT_EQ(GetDesktopClientAccountFolder(L""), client + L"account\\");
    EXPECT_EQ(GetPlatformGamebagFolder(), root + L"Marvane\\gamebag\\");
    EXPECT_TRUE(DirectoryExists(GetPlatformGamebagFolder()));

    const std::wstring roaming = GetDesktopClientRoamingFolder();
    // Only the end of the path is compared, since the part before it depends on the user's
    // profile. The size check comes first because the unsigned subtraction would wrap on a shorter
    // path and substr would throw.
    const std::wstring tail = L"\\TovaniDesktop\\";
    ASSERT_GT(roaming.size(), tail.size());
    EXPECT_EQ(roaming.substr(roaming.size() - tail.size()), tail);
    EXPECT_TRUE(DirectoryExists(roaming));
}

TEST(DataFolders, ExecutableAndProfileFolders) {
    const std::wstring withSlash = GetExeDirectory();
    EXPECT_EQ(GetExeDirectoryNoSlash() + L"\\", withSlash);
    EXPECT_EQ(GetExeDirectoryWithSlash(), withSlash);

    const std::wstring parent = GetAppDataParent();
    ASSERT_FALSE(parent.empty());
    EXPECT_EQ(parent.back(), L'\\');
    EXPECT_EQ(GetAppDataRootDirectory() + L"\\", parent);

    // LocalLow is a sibling of Local, so the last part of the path is replaced, not extended. An
    // empty input stays empty and does not become a path relative to nothing.
    EXPECT_EQ(GameLocalLowFolderOf(L"C:\\Users\\u\\AppData\\Local"),
              L"C:\\Users\\u\\AppData\\LocalLow\\Tovani\\KYR_PC\\");
    EXPECT_EQ(GameLocalLowFolderOf(L""), L"");
    // The folder may be absent on the test machine, so both results are accepted; on failure the
    // caller's string must be left untouched.
    std::wstring localLow = L"unchanged";
    if (!GetGameLocalLowFolder(localLow)) {
        EXPECT_EQ(localLow, L"unchanged");
    }
}
