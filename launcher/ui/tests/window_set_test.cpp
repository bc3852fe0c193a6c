// The settings window: the two check boxes and their stores, the target folder of a change, the
// refused drives and folders, and a small move with progress, cancel and completion.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "MigrationTips.h"
#include "WindowSet.h"
#include "folder_move_test_support.h"
#include "folder_rights.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/path_text.h"
#include "foundation/registry_key.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "modal_driver.h"
#include "test_env.h"

using uitest::DriveModal;
using uitest::FakeDrives;
using uitest::Pump;
using uitest::ReadAll;
using uitest::ReadIni;
using uitest::StopDrivingModal;
using uitest::WaitGone;
using uitest::WriteFile;

namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

class WindowSetTest : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        scratch = Utf8ToWide(qvtest::MakeScratchDir());
        instance = L"t" + std::to_wstring(::GetCurrentProcessId());
        params = std::make_shared<WindowSetParams>();
        params->instanceId = instance;
        params->folderChangeAllowed = true;
        params->rootDirectory = scratch + L"root\\";
        params->setGameFolder = [this](const std::string& folder) { stored.push_back(Utf8ToWide(folder)); };
        std::filesystem::create_directories(std::filesystem::path(params->rootDirectory));
    }
    void TearDown() override {
        uitest::StopDrivingModal();
        if (wnd && ::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
        RegistryKey run;
        const bool readOnly = false;
        if (run.Open(HKEY_CURRENT_USER, kRunKey, &readOnly, false)) run.DeleteValue(RunValueName());
        // The default folder below a drive root is made at once; this process's own name only.
        for (const wchar_t* root : {L"c:\\", L"d:\\"})
            ::RemoveDirectoryW((root + std::wstring(L"qvgame_t") + std::to_wstring(::GetCurrentProcessId())).c_str());
        LauncherWindowsTest::TearDown();
    }

    std::wstring Ini() const { return params->rootDirectory + L"hardConfig.ini"; }
    std::wstring RunValueName() const { return L"qvgame_" + instance; }
    void SetInstallFolder(const std::wstring& folder) {
        ::WritePrivateProfileStringW(L"GameInfo", L"game_install_path", folder.c_str(), Ini().c_str());
    }

    void Open(const std::wstring& folderName = L"") {
        wnd = std::make_unique<WindowSet>(params, folderName);
        wnd->SetDriveSource(&drives);
        wnd->SetFolderRightsCheck([this](const std::wstring& folder) {
            checked.push_back(folder);
            return othersMayChange.count(folder) ? FolderRightsVerdict{false, L"S-1-5-11 may change it"}
                                                 : FolderRightsVerdict{true, L""};
        });
        wnd->SetFolderChooser([this](HWND, const std::wstring& current, std::wstring& chosen) {
            offered = current;
            chosen = pick;
            return !pick.empty();
        });
        ASSERT_NE(wnd->Create(nullptr, L"设置", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
        Pump(30);
    }

    // Answers the question box with "ok" and records every notice's text.
    void AnswerBoxes() {
        DriveModal([this] {
            MigrationTips* box = MigrationTips::Current();
            if (box == nullptr || !::IsWindow(box->GetHWND()) || box->GetHWND() == lastBox) return false;
            lastBox = box->GetHWND();
            notices.push_back(box->FindControl(L"content")->GetText());
            if (notices.back() == L"是否需要迁移游戏目录?") {
                box->OnApply();
                return true;
            }
            box->OnApply();
            return true;
        });
    }

    // The move switched nothing: the window, hardConfig.ini and the stored folder still name it.
    void ExpectGameStaysIn(const std::wstring& installed) {
        EXPECT_EQ(wnd->InstallFolder(), installed);
        EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), installed);
        EXPECT_TRUE(stored.empty());
    }

    std::wstring scratch, instance, pick, offered;
    // Folders that another account of the PC may change, as the rights check finds them; the
    // folders it was asked about.
    std::set<std::wstring> othersMayChange;
    std::vector<std::wstring> checked;
    std::shared_ptr<WindowSetParams> params;
    std::vector<std::wstring> stored;
    std::vector<std::wstring> notices;
    HWND lastBox = nullptr;
    FakeDrives drives;
    std::unique_ptr<WindowSet> wnd;
};

TEST_F(WindowSetTest, BootBoxFollowsTheRunValueAndRewritesItAtOpening) {
    // Present (with an old path): the box turns selected and the value gets the running program.
    {
        RegistryKey run;
        const bool readOnly = false;
        ASSERT_TRUE(run.Open(HKEY_CURRENT_USER, kRunKey, &readOnly, true));
        ASSERT_TRUE(run.SetString(RunValueName(), L"\"C:\\old\\game.exe\""));
    }
    Open();
    auto* boot = static_cast<DuiLib::COptionUI*>(wnd->FindControl(L"btn_boot"));
    ASSERT_NE(boot, nullptr);
    EXPECT_TRUE(boot->IsSelected());
    RegistryKey run;
    const bool readOnly = false;
    ASSERT_TRUE(run.Open(HKEY_CURRENT_USER, kRunKey, &readOnly, false));
    std::wstring text;
    ASSERT_TRUE(run.QueryString(RunValueName(), text));
    EXPECT_EQ(text, L"\"" + GetExePath() + L"\"    /auto_start=1");

    // Unticked: the value goes; ticked: it comes back.
    boot->Selected(false, true);
    EXPECT_FALSE(wnd->IsBootEnabled());
    boot->Selected(true, true);
    EXPECT_TRUE(wnd->IsBootEnabled());
}

TEST_F(WindowSetTest, BootBoxWithoutRunValueCreatesNone) {
    Open();
    EXPECT_FALSE(static_cast<DuiLib::COptionUI*>(wnd->FindControl(L"btn_boot"))->IsSelected());
    EXPECT_FALSE(wnd->IsBootEnabled());
}

TEST_F(WindowSetTest, RestartBoxReadsTheExactNo) {
    struct Case {
        const char* file;  // null: no hardConfig.ini
        bool selected;
        const wchar_t* after;
    } cases[] = {
        {"[GameInfo]\nrestart_login=no\n", false, L"no"},
        {"[GameInfo]\nrestart_login=No\n", true, L"yes"},
        {"[GameInfo]\nrestart_login=yes\n", true, L"yes"},
        {"[GameInfo]\n", true, L"yes"},
        {nullptr, true, L"<none>"},
    };
    params->folderChangeAllowed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        std::filesystem::remove(std::filesystem::path(Ini()));
        if (c.file) WriteFile(Ini(), c.file);
        Open();
        auto* restart = static_cast<DuiLib::COptionUI*>(wnd->FindControl(L"btn_game_exit"));
        EXPECT_EQ(restart->IsSelected(), c.selected);
        // A box that turned selected wrote "yes"; without the file nothing is written.
        EXPECT_EQ(ReadIni(Ini(), L"restart_login"), c.after);
        EXPECT_FALSE(wnd->FindControl(L"path_verlayout")->IsVisible());
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
    WriteFile(Ini(), "[GameInfo]\nrestart_login=yes\n");
    Open();
    static_cast<DuiLib::COptionUI*>(wnd->FindControl(L"btn_game_exit"))->Selected(false, true);
    EXPECT_EQ(ReadIni(Ini(), L"restart_login"), L"no");
}

TEST_F(WindowSetTest, DefaultFolderIsPickedOnceAndStored) {
    Open();
    std::wstring expected = L"d:\\qvgame_" + instance + L"\\game\\";
    EXPECT_EQ(wnd->InstallFolder(), expected);
    EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), expected);
    EXPECT_EQ(wnd->FindControl(L"path_edit")->GetText(), expected);
}

// A drive becomes the default only with more than 5 GiB free; else the system drive is taken.
TEST_F(WindowSetTest, DefaultFolderNeedsFiveGibibytes) {
    const uint64_t fiveGiB = 5ull << 30;
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {fiveGiB + 1024, L"d:\\"}, {fiveGiB, L"c:\\"}, {1024 * 1024, L"c:\\"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        std::filesystem::remove(std::filesystem::path(Ini()));
        drives.free = c.first;
        Open();
        EXPECT_EQ(wnd->InstallFolder(), std::wstring(c.second) + L"qvgame_" + instance + L"\\game\\");
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
}

TEST_F(WindowSetTest, ChosenFolderBecomesTheGameFolderWhenNothingIsInstalled) {
    struct Case {
        std::wstring chosen;
        std::wstring folderName;
        std::wstring target;
    } cases[] = {
        {L"Games", L"", L"Games\\qvgame_7\\game\\"},
        {L"Games\\", L"", L"Games\\qvgame_7\\game\\"},
        {L"Games\\qvgame_7", L"", L"Games\\qvgame_7\\game\\"},
        {L"Games\\qvgame_7\\game\\", L"", L"Games\\qvgame_7\\game\\"},
        {L"Games\\QVGAME_7\\", L"", L"Games\\QVGAME_7\\qvgame_7\\game\\"},
        {L"Games\\", L"MyGame", L"Games\\MyGame\\game\\"},
    };
    instance = L"7";
    params->instanceId = L"7";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        SetInstallFolder(scratch + L"empty\\qvgame_7\\game\\");  // never installed
        stored.clear();
        Open(c.folderName);
        pick = scratch + c.chosen;
        wnd->OnChangeFolder();
        EXPECT_EQ(offered, scratch + L"empty\\qvgame_7\\game\\");
        EXPECT_EQ(wnd->InstallFolder(), scratch + c.target);
        EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), scratch + c.target);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0], scratch + c.target);
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
}

// The default folder's name is known in advance: one that another account made first is passed
// over for the next name, made at once.
TEST_F(WindowSetTest, ADefaultFolderThatOthersMayChangeIsPassedOver) {
    const std::wstring planted = L"d:\\qvgame_" + instance;
    const std::wstring next = planted + L"_2";
    ::CreateDirectoryW(planted.c_str(), nullptr);
    ::RemoveDirectoryW(next.c_str());
    othersMayChange.insert(planted);
    Open();
    EXPECT_EQ(wnd->InstallFolder(), next + L"\\game\\");
    EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), next + L"\\game\\");
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(next)));
    ::DestroyWindow(wnd->GetHWND());
    ::RemoveDirectoryW(next.c_str());
    ::RemoveDirectoryW(planted.c_str());
}

// A chosen folder that another account of the PC may change (a folder below a drive root that took
// the root's rights) would let it replace the game's program: the player is told which, nothing
// moves; the folders of the target that exist are each looked at, from the drive root down.
TEST_F(WindowSetTest, AChosenFolderThatOthersMayChangeIsNamedAndNotUsed) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    WriteFile(installed + L"a.bin", std::string(1000, 'a'));
    SetInstallFolder(installed);
    drives.free = 1 << 20;
    const std::wstring games = scratch + L"Games";
    std::filesystem::create_directories(std::filesystem::path(games + L"\\qvgame_7"));
    othersMayChange.insert(games);
    Open();
    pick = games + L"\\";
    AnswerBoxes();
    checked.clear();
    wnd->OnChangeFolder();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], L"本电脑的其他账户可以修改该目录，请选择其他目录!\n" + games);
    ExpectGameStaysIn(installed);
    ASSERT_FALSE(checked.empty());
    EXPECT_EQ(checked.back(), games) << "the first refused, from the top down";
    EXPECT_EQ(checked.front(), GetTopFolderOfPath(games));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(games + L"\\qvgame_7\\game")));
}

TEST_F(WindowSetTest, RefusedDrivesAndFoldersChangeNothing) {
    instance = L"7";
    params->instanceId = L"7";
    struct Case {
        const char* what;
        unsigned type;
        unsigned long flags;
        uint64_t free;
        std::wstring installed;
        std::wstring chosen;
        const wchar_t* notice;
    } cases[] = {
        {"removable", DRIVE_REMOVABLE, 0, 1 << 20, L"old\\qvgame_7\\game\\", L"new\\", L"该磁盘目录不符合要求，请检查!"},
        {"network", DRIVE_REMOTE, 0, 1 << 20, L"old\\qvgame_7\\game\\", L"new\\", L"该磁盘目录不符合要求，请检查!"},
        {"remote storage", DRIVE_FIXED, 0x100, 1 << 20, L"old\\qvgame_7\\game\\", L"new\\", L"该磁盘目录不符合要求，请检查!"},
        {"full drive", DRIVE_FIXED, 0, 0, L"old\\qvgame_7\\game\\", L"new\\", L"该磁盘目录不符合要求，请检查!"},
        {"one byte short", DRIVE_FIXED, 0, 1023, L"old\\qvgame_7\\game\\", L"new\\", L"当前盘符所剩空间不足!"},
        // A target inside the game folder would copy into itself and then delete the copy with
        // the old folder; a game folder inside the target would be deleted under the new one.
        {"target inside", DRIVE_FIXED, 0, 1 << 20, L"old\\qvgame_7\\game\\", L"old\\qvgame_7\\game\\sub\\",
         L"该磁盘目录不符合要求，请检查!"},
        {"game folder inside", DRIVE_FIXED, 0, 1 << 20, L"new\\qvgame_7\\game\\old\\", L"new\\",
         L"该磁盘目录不符合要求，请检查!"},
        {"same folder in other case", DRIVE_FIXED, 0, 1 << 20, L"old\\qvgame_7\\game\\", L"OLD\\qvgame_7\\game\\",
         L"该磁盘目录不符合要求，请检查!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring installed = scratch + c.installed;
        WriteFile(installed + L"a.bin", std::string(1000, 'a'));
        WriteFile(installed + L"sub\\b.bin", std::string(24, 'b'));
        SetInstallFolder(installed);
        drives.type = c.type;
        drives.flags = c.flags;
        drives.free = c.free;
        notices.clear();
        lastBox = nullptr;
        stored.clear();
        Open();
        pick = scratch + c.chosen;
        AnswerBoxes();
        wnd->OnChangeFolder();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], c.notice);
        ExpectGameStaysIn(installed);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(installed + L"sub\\b.bin")));
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
}

TEST_F(WindowSetTest, MoveWithExactlyEnoughRoomCopiesSwitchesAndRemovesTheOldFolder) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    WriteFile(installed + L"a.bin", std::string(1000, 'a'));
    WriteFile(installed + L"sub\\deeper\\b.bin", std::string(24, 'b'));
    SetInstallFolder(installed);
    drives.free = 1024;  // exactly the game's size
    Open();
    pick = scratch + L"new";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    const std::wstring target = scratch + L"new\\qvgame_7\\game\\";
    EXPECT_EQ(notices, std::vector<std::wstring>{L"是否需要迁移游戏目录?"});
    EXPECT_EQ(wnd->InstallFolder(), target);
    EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), target);
    EXPECT_EQ(stored, std::vector<std::wstring>{target});
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(target + L"sub\\deeper\\b.bin")), 24u);
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(target + L"a.bin")), 1000u);
    // The old folder goes, and with it its now empty parent.
    EXPECT_TRUE(WaitGone(scratch + L"old\\qvgame_7"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(scratch + L"old")));
}

// A failed update keeps its packages in its folder beside the game for its next try, which after a
// move happens beside the new folder: the old one goes with the old game folder. A folder beside
// the game that holds anything else stays.
TEST_F(WindowSetTest, MoveRemovesWhatAFailedUpdateLeftBesideTheOldFolder) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring parent = scratch + L"old\\qvgame_7\\";
    const std::wstring installed = parent + L"game\\";
    WriteFile(installed + L"a.bin", std::string(100, 'a'));
    WriteFile(parent + L"1.1_101\\game_increate_102", std::string(50, 'p'));
    WriteFile(parent + L"1.1_101\\game_increate_103.tranche", std::string(20, 'p'));
    WriteFile(parent + L"1.1_101\\game_increate_103.trindex", "index");
    WriteFile(parent + L"2.0_200\\staged\\data.pak", "staged");
    WriteFile(parent + L"2.0_200\\tmpGamePackageData.zip", "joined");
    WriteFile(parent + L"shots\\game_package_0", "the player's");
    WriteFile(parent + L"shots\\photo.png", "the player's");
    SetInstallFolder(installed);
    drives.free = 1 << 20;
    Open();
    pick = scratch + L"new";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    EXPECT_EQ(wnd->InstallFolder(), scratch + L"new\\qvgame_7\\game\\");
    EXPECT_TRUE(WaitGone(installed));
    EXPECT_TRUE(WaitGone(parent + L"1.1_101"));
    EXPECT_TRUE(WaitGone(parent + L"2.0_200"));
    EXPECT_EQ("the player's", ReadAll(parent + L"shots\\photo.png"));
    EXPECT_EQ("the player's", ReadAll(parent + L"shots\\game_package_0"));
}

// The player chooses a drive root: the folder the move makes directly below it has rights of its
// own.
TEST_F(WindowSetTest, AGameFolderMovedToADriveRootHasRightsOfItsOwn) {
    const std::wstring installed = scratch + L"old\\qvgame_" + instance + L"\\game\\";
    WriteFile(installed + L"a.bin", std::string(1000, 'a'));
    SetInstallFolder(installed);
    drives.free = 1 << 20;
    const std::wstring top = L"d:\\qvgame_" + instance;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(top), ignored);
    Open();
    pick = L"d:\\";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    EXPECT_EQ(wnd->InstallFolder(), top + L"\\game\\");
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(top + L"\\game\\a.bin")), 1000u);
    qvtest::ExpectProtectedRights(top);
    std::filesystem::remove_all(std::filesystem::path(top), ignored);
}

TEST_F(WindowSetTest, ClosingTheQuestionMovesNothing) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    WriteFile(installed + L"a.bin", "x");
    SetInstallFolder(installed);
    Open();
    pick = scratch + L"new";
    DriveModal([] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        box->OnCloseButton();
        return true;
    });
    wnd->OnChangeFolder();
    EXPECT_EQ(wnd->InstallFolder(), installed);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch + L"new\\qvgame_7")));
}

TEST_F(WindowSetTest, ClosingTheProgressBoxStopsTheCopyAndKeepsTheOldFolder) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    for (int i = 0; i < 1500; ++i) WriteFile(installed + L"d" + std::to_wstring(i % 10) + L"\\f" + std::to_wstring(i), "x");
    SetInstallFolder(installed);
    Open();
    pick = scratch + L"new";
    std::wstring progressText;
    DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        if (box->FindControl(L"content")->GetText() == L"是否需要迁移游戏目录?") {
            box->OnApply();
            return false;
        }
        // The first progress message arrives about 200 ms into the copy.
        std::wstring text = box->FindControl(L"content")->GetText();
        if (text == L"迁徙中...") return false;
        progressText = text;
        ::PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0);
        return true;
    });
    wnd->OnChangeFolder();
    ASSERT_FALSE(progressText.empty()) << "the copy ended before its first progress message";
    EXPECT_EQ(progressText.compare(0, 6, L"迁徙中..."), 0);
    EXPECT_EQ(progressText.back(), L'%');
    Pump(100);
    ExpectGameStaysIn(installed);
    EXPECT_TRUE(WaitGone(scratch + L"new\\qvgame_7"));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(installed + L"d9\\f1499")));
}

// A target that already holds a file where the move would put one of the game's is left as it
// was: refused before the question, or, when the file arrives after it, by a copy that stops
// there. An unrelated file of the target does not stand in the way and stays.
TEST_F(WindowSetTest, FilesTheTargetHoldsAreNeverOverwritten) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring target = scratch + L"new\\qvgame_7\\game\\";
    const struct {
        const char* what;
        std::wstring held;  // below the target
        bool arrivesAfterQuestion;
        bool moves;
    } cases[] = {
        {"same file", L"a.bin", false, false},
        {"same file deeper", L"sub\\deeper\\b.bin", false, false},
        {"file in the way of a folder", L"sub", false, false},
        {"file arriving during the question", L"sub\\deeper\\b.bin", true, false},
        {"unrelated file", L"readme.txt", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
        WriteFile(installed + L"a.bin", std::string(1000, 'a'));
        WriteFile(installed + L"sub\\deeper\\b.bin", std::string(24, 'b'));
        SetInstallFolder(installed);
        if (!c.arrivesAfterQuestion) WriteFile(target + c.held, "the player's");
        notices.clear();
        lastBox = nullptr;
        stored.clear();
        Open();
        pick = scratch + L"new";
        DriveModal([&] {
            MigrationTips* box = MigrationTips::Current();
            if (box == nullptr || !::IsWindow(box->GetHWND()) || box->GetHWND() == lastBox) return false;
            lastBox = box->GetHWND();
            notices.push_back(box->FindControl(L"content")->GetText());
            if (c.arrivesAfterQuestion) WriteFile(target + c.held, "the player's");
            box->OnApply();
            return true;
        });
        wnd->OnChangeFolder();
        uitest::StopDrivingModal();
        Pump(100);
        EXPECT_EQ(ReadAll(target + c.held), "the player's");
        if (c.moves) {
            EXPECT_EQ(notices, std::vector<std::wstring>{L"是否需要迁移游戏目录?"});
            EXPECT_EQ(wnd->InstallFolder(), target);
            EXPECT_EQ(ReadAll(target + L"a.bin"), std::string(1000, 'a'));
        } else {
            const wchar_t* notice =
                c.arrivesAfterQuestion ? L"是否需要迁移游戏目录?" : L"该磁盘目录不符合要求，请检查!";
            EXPECT_EQ(notices, std::vector<std::wstring>{notice});
            ExpectGameStaysIn(installed);
            // Nothing of the game's is left in the target, nor missing from the game folder.
            if (c.held != L"a.bin") {
                EXPECT_TRUE(WaitGone(target + L"a.bin"));
            }
            EXPECT_EQ(ReadAll(installed + L"a.bin"), std::string(1000, 'a'));
            EXPECT_EQ(ReadAll(installed + L"sub\\deeper\\b.bin"), std::string(24, 'b'));
        }
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(scratch + L"new"), ignored);
        std::filesystem::remove_all(std::filesystem::path(scratch + L"old"), ignored);
    }
}

// A game folder with a subfolder that cannot be listed (a name ending in a dot, which only the
// "\\?\" form of a path can reach) cannot be counted: the move fails and changes nothing, where
// adopting the target would point the game at an empty folder.
TEST_F(WindowSetTest, GameFolderThatCannotBeReadMovesNothing) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    WriteFile(installed + L"a.bin", std::string(1000, 'a'));
    wchar_t full[MAX_PATH] = {};
    ASSERT_GT(::GetFullPathNameW(installed.c_str(), MAX_PATH, full, nullptr), 0u);
    const std::wstring locked = std::wstring(L"\\\\?\\") + full + L"locked.";
    ASSERT_TRUE(::CreateDirectoryW(locked.c_str(), nullptr));
    HANDLE inside =
        ::CreateFileW((locked + L"\\c.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(inside, INVALID_HANDLE_VALUE);
    ::CloseHandle(inside);
    uint64_t bytes = 0;
    int files = 0;
    int links = 0;
    EXPECT_FALSE(WindowSet::CountFiles(installed, bytes, files, links));

    SetInstallFolder(installed);
    Open();
    pick = scratch + L"new";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    EXPECT_TRUE(notices.empty());
    ExpectGameStaysIn(installed);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch + L"new\\qvgame_7")));
    EXPECT_EQ(ReadAll(installed + L"a.bin"), std::string(1000, 'a'));
    ::DeleteFileW((locked + L"\\c.bin").c_str());
    ::RemoveDirectoryW(locked.c_str());
}

// While an update changes the game's files, or an interrupted unpack waits in hardConfig.ini for
// the next start, a move would leave the old files in the new folder and put the new ones in the
// old: it is refused. A record that only keeps the version is no pending unpack.
TEST_F(WindowSetTest, MoveIsRefusedWhileAnUpdateRunsOrAnUnpackIsPending) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring refused = L"游戏正在更新，请更新完成后再迁移!";
    using Record = std::vector<std::pair<const wchar_t*, const wchar_t*>>;  // [UnZipDataInfo]
    struct Case {
        const char* what;
        bool updating;
        Record record;
        bool moves;
    } cases[] = {
        {"update running", true, {}, false},
        {"unpack pending", false,
         {{L"uzipfile", L"D:\\t\\p.zip"}, {L"uzipfloder", L"D:\\t\\"}, {L"uzipdestfloder", L"D:\\g\\"}, {L"vercode", L"12"}},
         false},
        {"pending step of another kind", false, {{L"uzipfile", L""}, {L"stage", L"D:\\t\\s\\"}}, false},
        {"finished unpack", false,
         {{L"uzipfile", L""}, {L"uzipfloder", L""}, {L"uzipdestfloder", L""}, {L"vercode", L"12"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring installed = scratch + L"old" + Utf8ToWide(c.what).substr(0, 3) + L"\\qvgame_7\\game\\";
        WriteFile(installed + L"a.bin", std::string(1000, 'a'));
        ::WritePrivateProfileStringW(L"UnZipDataInfo", nullptr, nullptr, Ini().c_str());
        for (const auto& line : c.record) ::WritePrivateProfileStringW(L"UnZipDataInfo", line.first, line.second, Ini().c_str());
        SetInstallFolder(installed);
        params->updateRunning = [&c] { return c.updating; };
        notices.clear();
        lastBox = nullptr;
        stored.clear();
        Open();
        pick = scratch + L"new" + Utf8ToWide(c.what).substr(0, 3);
        AnswerBoxes();
        wnd->OnChangeFolder();
        Pump(100);
        const std::wstring target = pick + L"\\qvgame_7\\game\\";
        if (c.moves) {
            EXPECT_EQ(notices, std::vector<std::wstring>{L"是否需要迁移游戏目录?"});
            EXPECT_EQ(wnd->InstallFolder(), target);
        } else {
            EXPECT_EQ(notices, std::vector<std::wstring>{refused});
            ExpectGameStaysIn(installed);
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(target)));
            EXPECT_EQ(ReadAll(installed + L"a.bin"), std::string(1000, 'a'));
        }
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
}

// An update that begins while the copy runs changes the old folder after its files were copied:
// the move ends without switching, the copy goes and the old folder stays the game's.
TEST_F(WindowSetTest, AnUpdateDuringTheCopyKeepsTheOldFolder) {
    instance = L"7";
    params->instanceId = L"7";
    const struct {
        const char* what;
        const wchar_t* notice;
        std::function<void(const std::wstring& installed)> update;
    } cases[] = {
        {"still running at the end", L"游戏正在更新，请更新完成后再迁移!", nullptr},
        {"came and went", L"游戏目录迁移失败，游戏仍在原目录!",
         [](const std::wstring& installed) { WriteFile(installed + L"ver.ini", "[ver]\nver_code=101\n"); }},
        {"left its unpack pending", L"游戏正在更新，请更新完成后再迁移!",
         [this](const std::wstring&) {
             ::WritePrivateProfileStringW(L"UnZipDataInfo", L"uzipfile", L"D:\\t\\p.zip", Ini().c_str());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring tag = std::to_wstring(&c - cases);
        const std::wstring installed = scratch + L"old" + tag + L"\\qvgame_7\\game\\";
        for (int i = 0; i < 1500; ++i)
            WriteFile(installed + L"d" + std::to_wstring(i % 10) + L"\\f" + std::to_wstring(i), "x");
        WriteFile(installed + L"ver.ini", "[ver]\nver_code=100\n");
        ::WritePrivateProfileStringW(L"UnZipDataInfo", nullptr, nullptr, Ini().c_str());
        SetInstallFolder(installed);
        bool updating = false;
        params->updateRunning = [&updating] { return updating; };
        notices.clear();
        stored.clear();
        Open();
        pick = scratch + L"new" + tag;
        bool began = false;
        DriveModal([&] {
            MigrationTips* box = MigrationTips::Current();
            if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
            const std::wstring text = box->FindControl(L"content")->GetText();
            if (text.compare(0, 6, L"迁徙中...") == 0) {
                // The update begins once the copy is under way (its first progress message).
                if (!began && text.back() == L'%') {
                    began = true;
                    if (c.update)
                        c.update(installed);
                    else
                        updating = true;
                }
                return false;
            }
            notices.push_back(text);
            box->OnApply();
            return notices.size() == 2;
        });
        wnd->OnChangeFolder();
        Pump(100);
        ASSERT_TRUE(began) << "the copy ended before its first progress message";
        EXPECT_EQ(notices, (std::vector<std::wstring>{L"是否需要迁移游戏目录?", c.notice}));
        ExpectGameStaysIn(installed);
        EXPECT_TRUE(WaitGone(pick + L"\\qvgame_7"));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(installed + L"d9\\f1499")));
        StopDrivingModal();
        ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
}

// A copy that is complete but whose folder cannot be written into hardConfig.ini: a next start
// would still look in the old folder, so the old folder stays, the copy goes and the player hears
// that the move failed.
TEST_F(WindowSetTest, MoveWhoseFolderCannotBeRecordedKeepsTheOldFolder) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    WriteFile(installed + L"a.bin", std::string(1000, 'a'));
    WriteFile(installed + L"sub\\b.bin", std::string(24, 'b'));
    SetInstallFolder(installed);
    Open();
    // Held without sharing while the move runs: hardConfig.ini cannot be written.
    HANDLE held = ::CreateFileW(Ini().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    pick = scratch + L"new";
    // Answers the question and then the notice that follows the copy.
    DriveModal([this] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND()) || box->GetHWND() == lastBox) return false;
        const std::wstring text = box->FindControl(L"content")->GetText();
        if (text.compare(0, 6, L"迁徙中...") == 0) return false;  // the progress box
        lastBox = box->GetHWND();
        notices.push_back(text);
        box->OnApply();
        return false;
    });
    wnd->OnChangeFolder();
    Pump(100);
    ::CloseHandle(held);
    const std::wstring target = scratch + L"new\\qvgame_7\\game\\";
    EXPECT_EQ(notices, (std::vector<std::wstring>{L"是否需要迁移游戏目录?", L"游戏目录迁移失败，游戏仍在原目录!"}));
    ExpectGameStaysIn(installed);
    EXPECT_TRUE(WaitGone(scratch + L"new\\qvgame_7"));
    Pump(300);
    EXPECT_EQ(ReadAll(installed + L"a.bin"), std::string(1000, 'a'));
    EXPECT_EQ(ReadAll(installed + L"sub\\b.bin"), std::string(24, 'b'));
}

// The done message names its move: one for a move the player stopped, or for no move at all,
// switches nothing and deletes nothing.
TEST_F(WindowSetTest, ADoneMessageOfAStoppedMoveChangesNothing) {
    instance = L"7";
    params->instanceId = L"7";
    const std::wstring installed = scratch + L"old\\qvgame_7\\game\\";
    for (int i = 0; i < 1500; ++i) WriteFile(installed + L"d" + std::to_wstring(i % 10) + L"\\f" + std::to_wstring(i), "x");
    SetInstallFolder(installed);
    Open();
    ::SendMessageW(wnd->GetHWND(), WindowSet::kMigrationDoneMsg, 7, 0);
    EXPECT_EQ(wnd->InstallFolder(), installed) << "no move runs";
    pick = scratch + L"new";
    DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        if (box->FindControl(L"content")->GetText() == L"是否需要迁移游戏目录?") {
            box->OnApply();
            return false;
        }
        ::PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0);  // the player stops the move at once
        return true;
    });
    wnd->OnChangeFolder();
    // The stopped move was the window's first: its number is 1.
    ::SendMessageW(wnd->GetHWND(), WindowSet::kMigrationDoneMsg, 1, 0);
    Pump(300);
    ExpectGameStaysIn(installed);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(installed + L"d9\\f1499")));
    EXPECT_TRUE(WaitGone(scratch + L"new\\qvgame_7"));
}

TEST_F(WindowSetTest, ApplySavesTheFolderAndCloses) {
    SetInstallFolder(scratch + L"g\\");
    Open();
    ::WritePrivateProfileStringW(L"GameInfo", L"game_install_path", L"elsewhere", Ini().c_str());
    wnd->OnApply();
    Pump(50);
    EXPECT_TRUE(wnd->IsClosed());
    EXPECT_FALSE(::IsWindow(wnd->GetHWND()));
    EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), scratch + L"g\\");
}

}  // namespace
