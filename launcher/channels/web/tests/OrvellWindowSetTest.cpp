// The settings window of the Orvell and Brumby channels: the Run value under the game's folder
// name, restart_login, the folder row, the language list; and the game-folder move on scratch
// trees: the path characters, the target folder, the refusals, the move itself, and what a failed
// or cancelled move leaves.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "BrowserDllHost.h"
#include "ChannelHost.h"
#include "ChannelParams.h"
#include "MigrationTips.h"
#include "OrvellChannelState.h"
#include "OrvellWindowSet.h"
#include "RecordingChannelHost.h"
#include "folder_links.h"
#include "folder_move_test_support.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/registry_key.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "modal_driver.h"

using GAMELAUNCHER::ChannelHost;
using GAMELAUNCHER::ChannelParams;
using GAMELAUNCHER::OrvellWindowSet;
using GAMELAUNCHER::RecordingChannelHost;
using uitest::DriveModal;
using uitest::FakeDrives;
using uitest::Pump;
using uitest::ReadIni;
using uitest::WaitGone;
using uitest::WriteFile;
using qvtest::FolderLink;

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Expected for unsuitable kinds of drive too, not only for too little free space.
constexpr wchar_t kNoRoom[] =
    L"Insufficient disk space. Please allocate disk space or change the install location and try again.";
constexpr wchar_t kNotEnglish[] = L"Please install in a path with only English letters.";
// Besides being compared, this text tells AnswerBoxes that it has the question in front of it and
// not a plain notice.
constexpr wchar_t kQuestion[] = L"Do you need to migrate the game directory?";

bool Exists(const std::wstring& path) { return fs::exists(fs::path(path)); }

// The Run key of a scratch user hive: HKEY_CURRENT_USER points to a key of the test while it runs.
class ScratchUserHive {
public:
    // A leftover key is deleted first, so that the Run key is missing at the start. The scratch
    // key has to be made before the override, while HKEY_CURRENT_USER still means the real hive.
    explicit ScratchUserHive(const std::wstring& name) : m_name(L"Software\\qvtest\\" + name) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_name.c_str());
        ::RegCreateKeyExW(HKEY_CURRENT_USER, m_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
        // Tests must check Active before they go on: if the override failed, they would read and
        // write the real Run key.
        m_overridden = ::RegOverridePredefKey(HKEY_CURRENT_USER, m_key) == ERROR_SUCCESS;
    }
    // The override is lifted first, because m_name is a path below the real HKEY_CURRENT_USER;
    // with the override in place the delete would look for it inside the scratch key.
    ~ScratchUserHive() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (m_key) ::RegCloseKey(m_key);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, m_name.c_str());
    }
    bool Active() const { return m_overridden; }
    // Opens below m_key and never creates anything, so asking does not change the answer.
    bool RunKeyExists() const {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(m_key, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        ::RegCloseKey(key);
        return true;
    }

private:
    std::wstring m_name;
    HKEY m_key = nullptr;
    bool m_overridden = false;
};

// A test fills in the parameters, the ini file and the drive answers, calls Open, sets pick and
// then works the window directly. Tests with several cases repeat this with Close at the end of
// each case.
class OrvellWindowSetTest : public uitest::LauncherWindowsTest {
protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        // Moves accept only paths of English letters, digits and a few signs: a scratch folder of
        // that kind on the C: drive.
        scratch = L"C:\\qvorvell" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        std::error_code ignored;
        fs::remove_all(fs::path(scratch), ignored);
        fs::create_directories(fs::path(scratch + L"root"));
        params = std::make_shared<ChannelParams>();
        // Part of the Run value's name when the game has no folder name, so the process id keeps
        // that value apart from those of other runs.
        params->sguid = "s" + std::to_string(::GetCurrentProcessId());
        params->merro_sdk_flodername = L"MyGame";
        params->open_auto_install_path = "1";
        host.rootDirectory = scratch + L"root\\";
        host.languageKeys = {"en", "zh_CN"};
        host.languageNames = {{"en", L"English"}, {"zh_CN", L"\u7b80\u4f53\u4e2d\u6587"}};
        host.language = "en";
    }
    // The driver stops first and the window closes next, since the callbacks of both use members
    // of this fixture. The scratch folder goes only after that.
    void TearDown() override {
        uitest::StopDrivingModal();
        Close();
        RegistryKey run;
        const bool readOnly = false;
        if (run.Open(HKEY_CURRENT_USER, kRunKey, &readOnly, false)) {
            // Both names a window can have used are removed, because most tests work on the user's
            // real Run key and a failed one may leave its value there.
            run.DeleteValue(L"MyGame");
            run.DeleteValue(L"qvgame_" + Utf8ToWide(params->sguid));
        }
        Pump(50);
        std::error_code ignored;
        fs::remove_all(fs::path(scratch), ignored);
        LauncherWindowsTest::TearDown();
    }

    // Lies in the same root folder that Open hands to the window, so both look at one file.
    std::wstring Ini() const { return scratch + L"root\\hardConfig.ini"; }
    // The default text has the section but no keys, which lets a test see what the window itself
    // writes.
    void MakeIni(const std::string& text = "[GameInfo]\n") { WriteFile(Ini(), text); }

    // The drive source, the page reload and the folder chooser are replaced before the window is
    // created, so no real drive data, browser or dialog is needed.
    void Open() {
        wnd = std::make_unique<OrvellWindowSet>(host, params, scratch + L"root\\", LoginPageHelper(browser));
        wnd->SetDriveSource(&drives);
        wnd->SetPageReload([this] { ++reloads; });
        // Reads pick when it is called, so a test may set it after Open. An empty pick acts as a
        // cancelled dialog, and the length of offered tells how often the chooser was shown.
        wnd->SetFolderChooser([this](HWND, const std::wstring& current, std::wstring& chosen) {
            offered.push_back(current);
            chosen = pick;
            return !pick.empty();
        });
        // A fatal failure here leaves only Open, not the test that called it.
        ASSERT_NE(wnd->Create(nullptr, L"\u8bbe\u7f6e", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0), nullptr);
        Pump(30);
    }
    // Also works when the window was already closed or never opened; a second call finds wnd empty
    // and does nothing.
    void Close() {
        if (wnd && ::IsWindow(wnd->GetHWND())) ::DestroyWindow(wnd->GetHWND());
        wnd.reset();
    }
    // GetInterface returns an untyped pointer, so the interface name and the type of the cast have
    // to agree.
    DuiLib::COptionUI* Box(const wchar_t* name) {
        return static_cast<DuiLib::COptionUI*>(wnd->FindControl(name)->GetInterface(L"Option"));
    }
    DuiLib::CComboUI* Languages() {
        return static_cast<DuiLib::CComboUI*>(wnd->FindControl(L"lang_list")->GetInterface(L"Combo"));
    }
    std::wstring Field() { return wnd->FindControl(L"path_edit")->GetText(); }

    // Answers every box with its button ("ok") and records the texts; answerQuestion false closes
    // the question instead.
    void AnswerBoxes(bool answerQuestion = true) {
        // Called again and again while a modal box runs, so it handles at most one box per call
        // and has to recognise a box that it has already answered.
        DriveModal([this, answerQuestion] {
            MigrationTips* box = MigrationTips::Current();
            // An answered box may still be up for a moment; without the comparison with lastBox
            // its text would be recorded twice.
            if (box == nullptr || !::IsWindow(box->GetHWND()) || box->GetHWND() == lastBox) return false;
            lastBox = box->GetHWND();
            notices.push_back(box->FindControl(L"content")->GetText());
            if (notices.back() == kQuestion && !answerQuestion)
                box->OnCloseButton();
            else
                box->OnApply();
            // The driving ends with the question. The progress box that follows is also a
            // MigrationTips and must neither be answered nor recorded, so a successful move leaves
            // just the question in notices. After a plain notice the driver stays ready for
            // another box.
            return notices.back() == kQuestion;
        });
    }

    RecordingChannelHost host;
    // No browser library: the page reload is recorded instead.
    BrowserDllHost browser{nullptr};
    std::shared_ptr<ChannelParams> params;
    // pick is the full path that the chooser returns, not one relative to scratch.
    std::wstring scratch, pick;
    std::vector<std::wstring> offered, notices;
    HWND lastBox = nullptr;
    int reloads = 0;
    FakeDrives drives;
    // Declared last so that it is destroyed first, before the host, the browser and the drives
    // that the window was given.
    std::unique_ptr<OrvellWindowSet> wnd;
};

// ---- the settings ----

TEST_F(OrvellWindowSetTest, RunValueIsNamedAfterTheGameFolderAndRewrittenAtOpening) {
    // An empty folder name falls back to "qvgame_" and the sguid: with process id 1234 the value
    // is called qvgame_s1234.
    struct Case {
        const wchar_t* folderName;
        std::wstring valueName;
    } cases[] = {
        {L"MyGame", L"MyGame"},
        {L"", L"qvgame_" + Utf8ToWide(params->sguid)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valueName);
        params->merro_sdk_flodername = c.folderName;
        {
            RegistryKey run;
            const bool readOnly = false;
            ASSERT_TRUE(run.Open(HKEY_CURRENT_USER, kRunKey, &readOnly, true));
            // A value left by a program in another place. Its presence alone ticks the box, and
            // opening the window replaces the path with that of the running program.
            ASSERT_TRUE(run.SetString(c.valueName, L"\"C:\\old\\dravik.exe\"    /auto_start=1"));
        }
        Open();
        EXPECT_TRUE(Box(L"btn_boot")->IsSelected());
        RegistryKey run;
        const bool readOnly = true;
        ASSERT_TRUE(run.Open(HKEY_CURRENT_USER, kRunKey, &readOnly, false));
        std::wstring text;
        ASSERT_TRUE(run.QueryString(c.valueName, text));
        // The quotes and the four blanks before the argument are part of the stored text and are
        // compared exactly.
        EXPECT_EQ(text, L"\"" + GetExePath() + L"\"    /auto_start=1");
        // Unticking deletes the value at once; the key opened above sees the change without being
        // opened again.
        Box(L"btn_boot")->Selected(false, true);
        EXPECT_FALSE(run.QueryString(c.valueName, text));
        Close();
    }
}

TEST_F(OrvellWindowSetTest, LookingAtTheRunValueCreatesNoKeyAndTickingCreatesIt) {
    // Must stand before Open, because the window looks at the Run value while it opens.
    ScratchUserHive hive(L"orvell" + std::to_wstring(::GetCurrentProcessId()));
    ASSERT_TRUE(hive.Active());
    Open();
    EXPECT_FALSE(Box(L"btn_boot")->IsSelected());
    EXPECT_FALSE(hive.RunKeyExists());
    // Ticking is the first write, and so the first moment at which the key has to exist.
    Box(L"btn_boot")->Selected(true, true);
    EXPECT_TRUE(hive.RunKeyExists());
    EXPECT_TRUE(wnd->IsBootEnabled());
    // Closed here and not left to TearDown, which runs after the hive is gone and
    // HKEY_CURRENT_USER is the real one again.
    Close();
}

// Anything but "no" counts as on, and opening writes the result back: "No" turns into "yes", and a
// missing key is added as "yes". Without the ini file the box is ticked too, but nothing is
// written.
TEST_F(OrvellWindowSetTest, RestartLoginIsOffOnlyForTheExactNo) {
    struct Case {
        const char* file;  // null: no hardConfig.ini
        bool ticked;
        const wchar_t* after;
    } cases[] = {
        {"[GameInfo]\nrestart_login=no\n", false, L"no"},
        {"[GameInfo]\nrestart_login=No\n", true, L"yes"},
        {"[GameInfo]\nrestart_login=no \n", false, L"no"},  // the profile reader drops the blank
        {"[GameInfo]\n", true, L"yes"},
        {nullptr, true, L"<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Removes the file of the previous case, or the case without a file would find it. A
        // missing file is no error for remove.
        fs::remove(fs::path(Ini()));
        if (c.file) MakeIni(c.file);
        Open();
        EXPECT_EQ(Box(L"btn_game_exit")->IsSelected(), c.ticked);
        EXPECT_EQ(ReadIni(Ini(), L"restart_login"), c.after);
        // Fails only if a file turned up in the case that started without one.
        EXPECT_FALSE(Exists(Ini()) && !c.file) << "the file is never created";
        Close();
    }
}

TEST_F(OrvellWindowSetTest, FolderRowOnlyForTheText1) {
    params->game_root_path = "C:\\Games\\MyGame\\game\\";
    // The setting is compared as text, not as a number or a truth value: "01" and "true" leave the
    // row hidden just as the empty text does.
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"true", false}, {"01", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        params->open_auto_install_path = c.first;
        Open();
        EXPECT_EQ(uitest::ControlVisible(*wnd, L"path_verlayout"), c.second);
        // The path is shown exactly as the parameters hold it, with its closing backslash.
        if (c.second) {
            EXPECT_EQ(Field(), L"C:\\Games\\MyGame\\game\\");
        }
        // No window-wide Apply: every setting is written at once.
        EXPECT_FALSE(uitest::ControlVisible(*wnd, L"btn_apply"));
        EXPECT_FALSE(uitest::ControlVisible(*wnd, L"btn_cancle"));
        Close();
    }
}

TEST_F(OrvellWindowSetTest, LanguageListSelectsTheCurrentAndAppliesAnother) {
    Open();
    DuiLib::CComboUI* list = Languages();
    ASSERT_EQ(list->GetCount(), 2);
    // The host's language is "en", the first key, so item 0 is selected without any action.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(list->GetText(), L"English");
    EXPECT_FALSE(uitest::ControlVisible(*wnd, L"btn_langapply"));
    list->SelectItem(1);
    // The button follows the selection: it shows while the selected language differs from the
    // host's and hides again when the user goes back.
    EXPECT_TRUE(uitest::ControlVisible(*wnd, L"btn_langapply"));
    list->SelectItem(0);
    EXPECT_FALSE(uitest::ControlVisible(*wnd, L"btn_langapply"));

    // The same language: the host refuses and the page stays.
    wnd->OnLanguageApply();
    EXPECT_EQ(reloads, 0);
    list->SelectItem(1);
    wnd->OnLanguageApply();
    // The host is asked first and the page reloads once after it accepts. The window stays open,
    // and the button hides because the selection is now the current language.
    EXPECT_TRUE(host.Called("SetLanguage zh_CN"));
    EXPECT_EQ(host.language, "zh_CN");
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(::IsWindow(wnd->GetHWND()));
    EXPECT_FALSE(uitest::ControlVisible(*wnd, L"btn_langapply"));
}

TEST_F(OrvellWindowSetTest, KeyWithoutDisplayNameGetsNoItemButCountsForTheSelection) {
    // Three keys but two items: "xx" has an empty name, so English is item 0 and zh_CN is item 1,
    // while "en" has position 1 among the keys.
    host.languageKeys = {"xx", "en", "zh_CN"};
    host.languageNames["xx"] = L"";
    Open();
    DuiLib::CComboUI* list = Languages();
    ASSERT_EQ(list->GetCount(), 2);
    // "en" is the second key: the second item (zh_CN) ends up selected.
    EXPECT_EQ(list->GetCurSel(), 1);
    // The user data of an item holds its language key, which identifies the item whatever its
    // position or display name.
    EXPECT_EQ(list->GetUserData(), L"zh_CN");
    EXPECT_TRUE(uitest::ControlVisible(*wnd, L"btn_langapply"));
}

TEST_F(OrvellWindowSetTest, ChannelShowsOneWindowUntilItIsClosedAndClosesItForTheGame) {
    // The channel makes its own window here, so wnd stays empty and the Close in TearDown has
    // nothing to do.
    GAMELAUNCHER::OrvellChannelState channel(GAMELAUNCHER::ChannelSeams().WithHost(host));
    channel.AttachParams(params);
    channel.ShowSettingsWindow(true, false);
    WindowSet* first = channel.SettingsWindow();
    ASSERT_NE(first, nullptr);
    wchar_t className[64] = {};
    ::GetClassNameW(first->GetHWND(), className, 64);
    EXPECT_STREQ(className, L"OrvellWindowSet");
    HWND firstWindow = first->GetHWND();
    channel.ShowSettingsWindow(true, false);
    // Asking again while the window is open keeps the same object and does not build a second one.
    EXPECT_EQ(channel.SettingsWindow(), first);

    ::SendMessageW(firstWindow, WM_CLOSE, 0, 0);
    Pump(30);
    // The object outlives its window, which is how the channel can tell that the next request
    // needs a new one.
    EXPECT_TRUE(first->IsClosed());
    channel.ShowSettingsWindow(true, false);
    // Not compared with the first pointer: a new object may get the address of an old one, so only
    // its state is checked.
    ASSERT_NE(channel.SettingsWindow(), nullptr);
    EXPECT_FALSE(channel.SettingsWindow()->IsClosed());
    EXPECT_TRUE(::IsWindow(channel.SettingsWindow()->GetHWND()));

    // The page asks for the game: the window goes before the launcher window comes.
    HWND second = channel.SettingsWindow()->GetHWND();
    // The handle was taken before this call, because the settings object need not exist
    // afterwards; a bare handle can still be tested.
    channel.OnJsCall("onIntoGame", "{}", nullptr);
    Pump(30);
    EXPECT_FALSE(::IsWindow(second));
}

// ---- the folder move ----

TEST_F(OrvellWindowSetTest, PathsOfOtherCharactersAreRefused) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    // One empty file makes a game of 0 bytes, so an accepted path takes effect without a question
    // or a copy, and any notice comes from the check of the characters.
    WriteFile(source + L"empty.bin", "");
    params->game_root_path = WideToUtf8(source);
    MakeIni();
    // Letters, digits, blanks, underscores and parentheses pass; a hyphen, a dot or Chinese
    // characters do not. The check sees the whole path, so the scratch folder's own name has to
    // pass as well.
    const std::pair<std::wstring, bool> cases[] = {
        {L"Game Files (x86)", true},
        {L"Under_score 09", true},
        {L"\u6e38\u620f", false},
        {L"My-Games", false},
        {L"My.Games", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.first));
        // Set again for each case, because an accepted path is written back to the parameters.
        params->game_root_path = WideToUtf8(source);
        notices.clear();
        // Windows may give a new box the handle value of an earlier one, and AnswerBoxes would
        // then skip it as already answered.
        lastBox = nullptr;
        Open();
        pick = scratch + c.first;
        AnswerBoxes();
        wnd->OnChangeFolder();
        if (c.second) {
            EXPECT_TRUE(notices.empty());
            EXPECT_EQ(wnd->InstallFolder(), pick + L"\\MyGame\\game\\");
        } else {
            // Refused with a single notice, and the folder stays as it was.
            EXPECT_EQ(notices, std::vector<std::wstring>{kNotEnglish});
            EXPECT_EQ(wnd->InstallFolder(), source);
        }
        Close();
    }
}

// A game folder of 0 bytes: the chosen place only becomes the game folder; nothing is asked or
// copied. The target gets the folder name and "game" unless the chosen path already ends so.
TEST_F(OrvellWindowSetTest, TargetFolderFollowsTheChosenPath) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    WriteFile(source + L"empty.bin", "");
    // Only the missing parts are added: new gets both, new\MyGame gets "game", and new\MyGame\game
    // gets nothing. The comparison minds upper and lower case, so mygame does not count as the
    // folder name and gets both parts. Only the end of the path matters, as the last case shows.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"new", L"new\\MyGame\\game\\"},
        {L"new\\", L"new\\MyGame\\game\\"},
        {L"new\\MyGame", L"new\\MyGame\\game\\"},
        {L"new\\MyGame\\game", L"new\\MyGame\\game\\"},
        {L"new\\mygame", L"new\\mygame\\MyGame\\game\\"},
        {L"new\\MyGame\\game\\MyGame", L"new\\MyGame\\game\\MyGame\\game\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.first));
        params->game_root_path = WideToUtf8(source);
        // Starts with the old path, so that the check below proves it was replaced.
        MakeIni("[GameInfo]\ngame_install_path=" + WideToUtf8(source) + "\n");
        notices.clear();
        Open();
        pick = scratch + c.first;
        AnswerBoxes();
        wnd->OnChangeFolder();
        const std::wstring target = scratch + c.second;
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(wnd->InstallFolder(), target);
        EXPECT_EQ(Field(), target);
        EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), target);
        // The new folder has to arrive in the window, its field, the ini file and the parameters
        // alike; otherwise they would disagree about where the game is.
        EXPECT_EQ(params->game_root_path, WideToUtf8(target));
        // Nothing was copied, so the old file remains and the target has not even been created.
        EXPECT_TRUE(Exists(source + L"empty.bin"));
        EXPECT_FALSE(Exists(target));
        Close();
    }
}

TEST_F(OrvellWindowSetTest, RefusedMovesChangeNothing) {
    // Each case spoils one condition and leaves the others good, so that its notice can come only
    // from that one.
    struct Case {
        const char* what;
        unsigned type;
        unsigned long flags;
        // In bytes. The game below takes 1000 + 24 = 1024, so 1023 is one short and 1 << 20 is
        // plenty.
        uint64_t free;
        std::wstring source;  // relative to the scratch folder; empty: no game folder
        bool sourceExists;
        std::wstring chosen;
        std::vector<std::wstring> notices;
        // False where the game folder is missing or not set: that is found out before the chooser
        // opens, and with no folder set there is not even a notice.
        bool chooserShown;
    } cases[] = {
        {"removable drive", DRIVE_REMOVABLE, 0, 1 << 20, L"old\\MyGame\\game\\", true, L"new", {kNoRoom}, true},
        {"network drive", DRIVE_REMOTE, 0, 1 << 20, L"old\\MyGame\\game\\", true, L"new", {kNoRoom}, true},
        {"remote storage", DRIVE_FIXED, 0x100, 1 << 20, L"old\\MyGame\\game\\", true, L"new", {kNoRoom}, true},
        {"no free space", DRIVE_FIXED, 0, 0, L"old\\MyGame\\game\\", true, L"new", {kNoRoom}, true},
        {"one byte short", DRIVE_FIXED, 0, 1023, L"old\\MyGame\\game\\", true, L"new", {kNoRoom}, true},
        {"same folder, other case", DRIVE_FIXED, 0, 1 << 20, L"old\\MyGame\\game\\", true, L"OLD\\MyGame\\game",
         {L"Please choose a folder outside the current game folder."}, true},
        {"same folder, no trailing backslash", DRIVE_FIXED, 0, 1 << 20, L"old\\MyGame\\game", true,
         L"old\\MyGame\\game", {L"Please choose a folder outside the current game folder."}, true},
        {"target inside the game folder", DRIVE_FIXED, 0, 1 << 20, L"old\\MyGame\\game\\", true,
         L"old\\MyGame\\game\\sub", {L"Please choose a folder outside the current game folder."}, true},
        {"game folder missing", DRIVE_FIXED, 0, 1 << 20, L"gone\\MyGame\\game\\", false, L"new",
         {L"The current game folder was not found."}, false},
        {"no game folder", DRIVE_FIXED, 0, 1 << 20, L"", false, L"new", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty source stays empty; joined to scratch it would name the scratch folder itself
        // as the game.
        const std::wstring source = c.source.empty() ? std::wstring() : scratch + c.source;
        if (c.sourceExists) {
            // One case has no closing backslash, so one is added here; Windows takes a doubled
            // separator as a single one.
            WriteFile(source + L"\\a.bin", std::string(1000, 'a'));
            WriteFile(source + L"\\sub\\b.bin", std::string(24, 'b'));
        }
        params->game_root_path = WideToUtf8(source);
        // "old" is only a marker: any saving by a refused move would overwrite it.
        MakeIni("[GameInfo]\ngame_install_path=old\n");
        drives.type = c.type;
        drives.flags = c.flags;
        drives.free = c.free;
        notices.clear();
        offered.clear();
        // Forgets the box of the previous case, whose handle value may come back for a new window.
        lastBox = nullptr;
        Open();
        pick = scratch + c.chosen;
        AnswerBoxes();
        wnd->OnChangeFolder();
        Pump(50);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(offered.size(), c.chooserShown ? 1u : 0u);
        EXPECT_EQ(wnd->InstallFolder(), source);
        EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), L"old");
        EXPECT_EQ(params->game_root_path, WideToUtf8(source));
        // A refusal has to come before any folder is created at the target.
        EXPECT_FALSE(Exists(scratch + L"new"));
        if (c.sourceExists) {
            EXPECT_TRUE(Exists(source + L"\\sub\\b.bin"));
        }
        Close();
        std::error_code ignored;
        // Gives the next case a fresh tree, and the cases without a game folder none at all.
        fs::remove_all(fs::path(scratch + L"old"), ignored);
    }
}

TEST_F(OrvellWindowSetTest, MoveWithExactlyEnoughRoomCopiesSavesAndRemovesTheOldTree) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    WriteFile(source + L"a.bin", std::string(1000, 'a'));
    WriteFile(source + L"sub\\deeper\\b.bin", std::string(24, 'b'));
    params->game_root_path = WideToUtf8(source);
    MakeIni();
    // The counterpart of the refused case with 1023 bytes: together they fix the limit, free space
    // equal to the size being enough.
    drives.free = 1024;  // exactly the game's size
    Open();
    pick = scratch + L"new";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    const std::wstring target = scratch + L"new\\MyGame\\game\\";
    // No notice about room or characters came before the question.
    EXPECT_EQ(notices, std::vector<std::wstring>{kQuestion});
    EXPECT_EQ(wnd->InstallFolder(), target);
    EXPECT_EQ(Field(), target);
    // All places that keep the folder are checked again, this time after a real copy.
    EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), target);
    EXPECT_EQ(params->game_root_path, WideToUtf8(target));
    EXPECT_EQ(fs::file_size(fs::path(target + L"a.bin")), 1000u);
    // A file two levels down shows that subfolders are made and filled as well.
    EXPECT_EQ(fs::file_size(fs::path(target + L"sub\\deeper\\b.bin")), 24u);
    // The old tree goes, and its parent with it once empty; the grandparent holds nothing of ours.
    EXPECT_TRUE(WaitGone(scratch + L"old\\MyGame"));
    EXPECT_TRUE(Exists(scratch + L"old"));
}

TEST_F(OrvellWindowSetTest, ClosedQuestionMovesNothing) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    WriteFile(source + L"a.bin", "x");
    params->game_root_path = WideToUtf8(source);
    Open();
    pick = scratch + L"new";
    // The question is closed with its close button, which has to count as a no.
    AnswerBoxes(false);
    wnd->OnChangeFolder();
    EXPECT_EQ(notices, std::vector<std::wstring>{kQuestion});
    EXPECT_EQ(wnd->InstallFolder(), source);
    // Not even an empty target folder may be left by a move that was declined.
    EXPECT_FALSE(Exists(scratch + L"new"));
}

// A copy that fails (a game file held open by another program) removes what it made and only
// that: files the player already had in the chosen folder stay, and so does the game folder.
TEST_F(OrvellWindowSetTest, FailedCopyRemovesOnlyWhatItMade) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    // The folder a exists on both sides, so the clean-up has to take out the copied files without
    // taking the folder. When folders are listed by name, a is copied before the copy fails in z.
    WriteFile(source + L"a\\1.bin", "one");
    WriteFile(source + L"a\\2.bin", "two");
    WriteFile(source + L"z\\locked.bin", "locked");
    const std::wstring target = scratch + L"new\\MyGame\\game\\";
    WriteFile(target + L"a\\mine.txt", "the player's");
    WriteFile(target + L"notes.txt", "the player's");
    params->game_root_path = WideToUtf8(source);
    MakeIni("[GameInfo]\ngame_install_path=old\n");
    // A share mode of 0 makes other attempts to open the file fail until this handle is closed, so
    // it must stay open for the whole move.
    HANDLE held = ::CreateFileW((source + L"z\\locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Open();
    pick = scratch + L"new";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    ::CloseHandle(held);
    EXPECT_EQ(notices, std::vector<std::wstring>{kQuestion});
    EXPECT_EQ(wnd->InstallFolder(), source);
    // The new path is saved only after a complete copy, so the marker is still there.
    EXPECT_EQ(ReadIni(Ini(), L"game_install_path"), L"old");
    EXPECT_TRUE(WaitGone(target + L"a\\1.bin"));
    // The folder z was not at the target before, so it has to go completely.
    EXPECT_TRUE(WaitGone(target + L"z"));
    EXPECT_TRUE(Exists(target + L"a\\mine.txt"));
    EXPECT_TRUE(Exists(target + L"notes.txt"));
    // The source is removed only after a successful move, so even the files that could be copied
    // are still in it.
    EXPECT_TRUE(Exists(source + L"a\\1.bin"));
    EXPECT_TRUE(Exists(source + L"z\\locked.bin"));
}

TEST_F(OrvellWindowSetTest, ClosingTheProgressBoxStopsTheCopyAndKeepsTheOldFolder) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    // 1500 files of one byte in ten folders give the copy enough to do for the progress box to be
    // caught while it runs.
    for (int i = 0; i < 1500; ++i)
        WriteFile(source + L"d" + std::to_wstring(i % 10) + L"\\f" + std::to_wstring(i), "x");
    params->game_root_path = WideToUtf8(source);
    Open();
    pick = scratch + L"new";
    bool closed = false;
    // AnswerBoxes stops at the question, so this test needs a driver that also acts on the box
    // after it.
    DriveModal([&] {
        MigrationTips* box = MigrationTips::Current();
        if (box == nullptr || !::IsWindow(box->GetHWND())) return false;
        if (box->FindControl(L"content")->GetText() == kQuestion) {
            box->OnApply();
            return false;
        }
        // The close message is posted, not sent, so the box handles it in its own message loop
        // after this callback has returned.
        closed = true;
        ::PostMessageW(box->GetHWND(), WM_CLOSE, 0, 0);
        return true;
    });
    wnd->OnChangeFolder();
    // Without this check a copy that ended before its box was seen would look like a failed
    // cancellation.
    ASSERT_TRUE(closed);
    Pump(100);
    EXPECT_EQ(wnd->InstallFolder(), source);
    EXPECT_EQ(params->game_root_path, WideToUtf8(source));
    // The chosen folder did not exist before the move, so it goes too, not only the files inside
    // it.
    EXPECT_TRUE(WaitGone(scratch + L"new"));
    // The last file made: 1499 % 10 is 9, so it lies in d9.
    EXPECT_TRUE(Exists(source + L"d9\\f1499"));
}

// A link inside the game folder (a big subfolder kept on another drive: a junction on Windows, the
// host's symbolic link under Wine) can be neither copied as a link nor left behind: the move is
// refused with a notice, and nothing is copied or deleted.
TEST_F(OrvellWindowSetTest, ALinkInTheGameFolderRefusesTheMove) {
    const std::wstring source = scratch + L"old\\MyGame\\game\\";
    WriteFile(source + L"a.bin", std::string(10, 'a'));
    // Large enough to give it away if the link were followed: the count would then be 5010 bytes
    // and not 10.
    WriteFile(scratch + L"outside\\keep.bin", std::string(5000, 'k'));
    FolderLink link(source + L"linked", scratch + L"outside");
    ASSERT_TRUE(link.Made()) << "neither a junction nor a host link";
    // Shows that the link really leads to the other folder, so the count below is not right by
    // accident.
    ASSERT_TRUE(Exists(source + L"linked\\keep.bin"));
    uint64_t bytes = 0;
    int files = 0;
    int links = 0;
    // A link is counted by itself and not entered: one file, 10 bytes, one link.
    ASSERT_TRUE(WindowSet::CountFiles(source, bytes, files, links));
    EXPECT_EQ(files, 1);
    EXPECT_EQ(bytes, 10u);
    EXPECT_EQ(links, 1);

    params->game_root_path = WideToUtf8(source);
    Open();
    pick = scratch + L"new";
    AnswerBoxes();
    wnd->OnChangeFolder();
    Pump(100);
    // The notice stands alone: the move is refused before the question is asked.
    EXPECT_EQ(notices, std::vector<std::wstring>{L"The game folder holds a link to another place and cannot be moved."});
    EXPECT_EQ(wnd->InstallFolder(), source);
    EXPECT_EQ(params->game_root_path, WideToUtf8(source));
    EXPECT_FALSE(Exists(scratch + L"new\\MyGame"));
    EXPECT_EQ(fs::file_size(fs::path(source + L"a.bin")), 10u);
    // What lies behind the link must be untouched, since a delete that followed the link would
    // empty a folder outside the game.
    EXPECT_EQ(fs::file_size(fs::path(scratch + L"outside\\keep.bin")), 5000u);
}

}  // namespace
