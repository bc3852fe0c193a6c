#include "WindowSet.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <cwchar>
#include <thread>
#include <vector>

#include "MigrationTips.h"
#include "foundation/auto_start.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_system.h"
#include "foundation/file_logger.h"
#include "foundation/find_handle_win.h"
#include "foundation/install_top_folder.h"
#include "foundation/link_entry_win.h"
#include "foundation/path_text.h"
#include "foundation/protected_folder.h"
#include "foundation/registry_key.h"
#include "foundation/string_util.h"

namespace {

constexpr wchar_t kGameInfo[] = L"GameInfo";
constexpr uint64_t kDefaultFolderNeedKb = 5242880;  // 5 GiB
constexpr DWORD kRemoteStorageFlag = 0x100;         // FILE_SUPPORTS_REMOTE_STORAGE

bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::wstring WithBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towlower(c));
    return text;
}

// The full path (slashes, "." and ".." resolved) with one trailing backslash, in lower case.
std::wstring ComparablePath(const std::wstring& path) {
    wchar_t full[MAX_PATH] = {};
    DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return Lower(WithBackslash(n > 0 && n < MAX_PATH ? std::wstring(full, n) : path));
}

// One folder lies in the other (or they are the same folder, in any letter case): a copy between
// them would copy into its own output, and removing the old folder would remove the new one.
bool FoldersOverlap(const std::wstring& a, const std::wstring& b) {
    std::wstring x = ComparablePath(a), y = ComparablePath(b);
    return x.compare(0, y.size(), y) == 0 || y.compare(0, x.size(), x) == 0;
}

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// Removes a tree without following links: a link goes itself, its target stays.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry = {};
    {
        FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
        if (find.valid()) {
            do {
                if (IsDotEntry(entry.cFileName)) continue;
                std::wstring path = folder + L"\\" + entry.cFileName;
                bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                if (isFolder && !IsLinkEntry(entry))
                    RemoveTree(path);
                else if (isFolder)
                    ::RemoveDirectoryW(path.c_str());
                else
                    ::DeleteFileW(path.c_str());
            } while (::FindNextFileW(find.get(), &entry));
        }
    }
    ::RemoveDirectoryW(folder.c_str());
}

// What an update of the game leaves in its folder beside the game: its packages (with the download
// engine's files of one in progress), the joined sub-packages, its staging and the journal of its
// moves.
bool IsUpdateLeftover(const std::wstring& name, bool isFolder) {
    std::wstring n = Lower(name);
    if (isFolder) return n == L"staged" || n == L"replaced";
    for (const wchar_t* suffix : {L".tranche", L".trindex"}) {
        if (EndsWith(n, suffix)) n.resize(n.size() - wcslen(suffix));
    }
    for (const wchar_t* prefix : {L"game_all_package_", L"game_package_", L"game_increate_"}) {
        if (n.compare(0, wcslen(prefix), prefix) == 0) return true;
    }
    return n == L"tmpgamepackagedata.zip" || n == L"moves.txt";
}

// A folder that holds what an update left and nothing else (no link either).
bool IsUpdateFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW entry = {};
    FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find.valid()) return false;
    bool any = false;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (IsLinkEntry(entry) || !IsUpdateLeftover(entry.cFileName, isFolder)) return false;
        any = true;
    } while (::FindNextFileW(find.get(), &entry));
    return any;
}

// Removes the folders beside folder that an update of the game left (a failed update keeps its
// packages for its next try, which after a move happens beside the new folder).
void RemoveUpdateFoldersBeside(std::wstring folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    const size_t slash = folder.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash == 0) return;
    const std::wstring parent = folder.substr(0, slash);
    std::vector<std::wstring> update;
    WIN32_FIND_DATAW entry = {};
    {
        FindHandle find(::FindFirstFileW((parent + L"\\*").c_str(), &entry));
        if (!find.valid()) return;
        do {
            if (IsDotEntry(entry.cFileName) || !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                IsLinkEntry(entry))
                continue;
            const std::wstring path = parent + L"\\" + entry.cFileName;
            if (IsUpdateFolder(path)) update.push_back(path);
        } while (::FindNextFileW(find.get(), &entry));
    }
    for (const std::wstring& path : update) RemoveTree(path);
}

struct BrowseStart {
    const wchar_t* folder;
    const wchar_t* caption;
};

int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    const BrowseStart* start = reinterpret_cast<const BrowseStart*>(data);
    if (msg == BFFM_INITIALIZED) {
        ::SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start->folder));
        ::SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(start->folder));
        ::SetWindowTextW(hwnd, start->caption);
    } else if (msg == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            ::SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

}  // namespace

FolderChooser ShellFolderChooser(std::wstring prompt, std::wstring caption) {
    return [prompt, caption](HWND owner, const std::wstring& current, std::wstring& chosen) {
        BrowseStart start = {current.c_str(), caption.c_str()};
        BROWSEINFOW info = {};
        info.hwndOwner = owner;
        info.lpszTitle = prompt.c_str();
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
        info.lpfn = BrowseCallback;
        info.lParam = reinterpret_cast<LPARAM>(&start);
        LPITEMIDLIST item = ::SHBrowseForFolderW(&info);
        if (item == nullptr) return false;
        wchar_t path[MAX_PATH] = {};
        bool ok = ::SHGetPathFromIDListW(item, path) != FALSE;
        ::CoTaskMemFree(item);
        if (ok) chosen = path;
        return ok;
    };
}

void RemoveFolderAsync(std::wstring folder) {
    std::thread([folder]() {
        try {
            RemoveTree(folder);
            RemoveUpdateFoldersBeside(folder);
            wchar_t parent[MAX_PATH] = {};
            if (::PathCombineW(parent, folder.c_str(), L"..") != nullptr) ::RemoveDirectoryW(parent);
        } catch (...) {
        }
    }).detach();
}

DUI_BEGIN_MESSAGE_MAP(WindowSet, DuiLib::WindowImplBase)
DUI_ON_CLICK_CTRNAME(L"btn_change_folder", OnChangeFolderClick)
DUI_ON_CLICK_CTRNAME(L"btn_apply", OnApplyClick)
DUI_ON_CLICK_CTRNAME(L"btn_cancle", OnCancelClick)
DUI_ON_SELECTCHANGED_CTRNAME(L"btn_boot", OnBootChanged)
DUI_ON_SELECTCHANGED_CTRNAME(L"btn_game_exit", OnGameExitChanged)
DUI_END_MESSAGE_MAP()

WindowSet::WindowSet(std::shared_ptr<WindowSetParams> params, std::wstring folderName)
    : m_params(params ? std::move(params) : std::make_shared<WindowSetParams>()),
      m_strFolderName(std::move(folderName)),
      m_chooseFolder(ShellFolderChooser(L"请指定一个有效的游戏目录文件夹：", L"选择文件夹")),
      m_drives(&WindowsDrives()) {}

WindowSet::~WindowSet() {
    m_migration->stop = true;
    if (m_migrationTask.valid()) m_migrationTask.wait();
}

std::wstring WindowSet::HardConfigPath() const { return m_params->rootDirectory + L"hardConfig.ini"; }

bool WindowSet::HardConfigExists() const { return PathIsExistingFile(HardConfigPath()); }

DuiLib::COptionUI* WindowSet::FindOption(const wchar_t* name) {
    DuiLib::CControlUI* control = FindControl(name);
    return control != nullptr ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

void WindowSet::InitWindow() {
    BaseWnd::InitWindow();
    if (m_params->folderChangeAllowed) {
        m_strInstallFolder = InitialInstallFolder();
        m_pathField = FindControl(L"path_edit");
        if (m_pathField != nullptr) m_pathField->SetText(m_strInstallFolder.c_str());
    } else {
        SetControlVisible(L"path_verlayout", false);
    }
    // The language row belongs to the web-account channels' window.
    SetControlVisible(L"lang_layout", false);
    m_bootBox = FindOption(L"btn_boot");
    m_restartBox = FindOption(L"btn_game_exit");
    // Set with notification: a box that turns selected writes its setting again at once.
    if (m_bootBox != nullptr) m_bootBox->Selected(IsBootEnabled(), true);
    if (m_restartBox != nullptr) m_restartBox->Selected(IsRestartLogin(), true);
}

LRESULT WindowSet::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    LRESULT result = WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
    m_bClosed = true;
    return result;
}

LRESULT WindowSet::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_NCLBUTTONDBLCLK) {
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == kMigrationDoneMsg) {
        FinishMigration(static_cast<uint64_t>(wParam));
        bHandled = TRUE;
        return 0;
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void WindowSet::FinishMigration(uint64_t number) {
    // The task's outcome, handled here because the folder and the run parameters belong to this
    // thread. Only the move now running completes, and only when its copy completed.
    std::shared_ptr<MigrationState> state = m_migration;
    if (!state || state->number != number || state->outcome.load() != MigrationState::Completed) return;
    const std::wstring target = state->target;
    const std::wstring old = m_strInstallFolder;
    // An update that began while the copy ran changed (or is changing) the old folder after its
    // files were copied: the copy is not the game any more.
    if (GameFilesBusy()) return FailMigration(*state, FolderMoveText::UpdateRunning);
    if (VersionStamp(old) != state->version) return FailMigration(*state, FolderMoveText::MoveFailed);
    // The old folder goes only once the new one is recorded: a next start that still reads the
    // old path would find no game there.
    if (target.empty() || !RecordInstallPath(target)) return FailMigration(*state, FolderMoveText::MoveFailed);
    // Done once: a second message of this move finds it recorded.
    state->outcome = MigrationState::Recorded;
    m_strInstallFolder = target;
    if (m_params->setGameFolder) m_params->setGameFolder(WideToUtf8(target));
    if (m_pathField != nullptr) m_pathField->SetText(target.c_str());
    if (!old.empty()) RemoveFolderAsync(old);
}

void WindowSet::FailMigration(MigrationState& state, FolderMoveText why) {
    state.outcome = MigrationState::Failed;
    RemoveCreatedAsync(state.createdFiles, state.createdFolders);
    // Said once the progress box is gone; at once when it has gone already.
    if (m_showingProgress) {
        m_moveFailed = true;
        m_moveFailure = why;
    } else {
        ShowNotice(why);
    }
}

std::string WindowSet::VersionStamp(const std::wstring& folder) {
    const std::wstring ini = WithBackslash(folder) + L"ver.ini";
    std::wstring changed;
    GetFileModifyTimeText(ini, changed);
    return WideToUtf8(changed) + "\n" + ReadFileHead(ini, 64 * 1024);
}

void WindowSet::OnBootChanged(DuiLib::TNotifyUI&) {
    if (m_bootBox != nullptr) SetBoot(m_bootBox->IsSelected());
}

void WindowSet::OnGameExitChanged(DuiLib::TNotifyUI&) {
    if (m_restartBox != nullptr) SetRestartLogin(m_restartBox->IsSelected());
}

void WindowSet::OnApply() {
    SetInstallPath(m_strInstallFolder);
    PostMessage(WM_CLOSE);
}

void WindowSet::OnCancel() { PostMessage(WM_CLOSE); }

bool WindowSet::IsBootEnabled() {
    // Only a look: a missing key is not created here (writing creates it, non-volatile).
    RegistryKey run;
    const bool readOnly = true;
    if (!run.Open(HKEY_CURRENT_USER, kRunKeyPath, &readOnly, false)) return false;
    std::wstring text;
    return run.QueryString(RunValueName(), text) && !text.empty();
}

void WindowSet::SetBoot(bool enable) {
    const std::wstring name = RunValueName();
    // The Run value: the quoted executable path, four blanks, the start flag.
    if (enable)
        EnableAutoStart(L"  /auto_start=1", name);
    else
        DisableAutoStart(name);
}

bool WindowSet::IsRestartLogin() {
    if (!HardConfigExists()) return true;
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(kGameInfo, L"restart_login", L"", value, 512, HardConfigPath().c_str());
    return std::wstring(value) != L"no";
}

void WindowSet::SetRestartLogin(bool restart) {
    if (!HardConfigExists()) return;
    ::WritePrivateProfileStringW(kGameInfo, L"restart_login", restart ? L"yes" : L"no", HardConfigPath().c_str());
}

std::wstring WindowSet::GetInstallPath() {
    std::wstring folder;
    if (HardConfigExists()) {
        wchar_t value[512] = {};
        ::GetPrivateProfileStringW(kGameInfo, L"game_install_path", L"", value, 512, HardConfigPath().c_str());
        folder = value;
    }
    if (!folder.empty()) return folder;
    std::wstring root;
    uint64_t kb = kDefaultFolderNeedKb;
    if (m_drives == nullptr || !SelectInstallDriveFrom(*m_drives, root, kb) || root.empty()) return folder;
    // The top folder's name is known in advance: one that another account made first is passed
    // over for the next free name, made at once with rights of its own.
    const std::wstring name = L"qvgame_" + m_params->instanceId;
    const InstallTopChoice top = ClaimInstallTopFolder(WithBackslash(root) + name, name,
                                                       m_checkRights ? m_checkRights : CheckFolderRights);
    if (top.folder.empty()) return folder;
    folder = top.folder + L"\\game\\";
    for (const std::wstring& refused : top.refused)
        WriteLog(L"[window set] the install folder %ls is passed over: another account of this PC may change it",
                 refused.c_str());
    CreateDirectoryTree(m_params->rootDirectory);
    ::WritePrivateProfileStringW(kGameInfo, L"game_install_path", folder.c_str(), HardConfigPath().c_str());
    return folder;
}

void WindowSet::SetInstallPath(const std::wstring& folder) {
    if (folder.empty()) return;
    if (m_params->setGameFolder) m_params->setGameFolder(WideToUtf8(folder));
    RecordInstallPath(folder);
    if (m_pathField != nullptr) m_pathField->SetText(folder.c_str());
}

bool WindowSet::RecordInstallPath(const std::wstring& folder) {
    // Without hardConfig.ini the folder holds for this run only; nothing is created.
    if (!HardConfigExists()) return true;
    const std::wstring ini = HardConfigPath();
    if (!::WritePrivateProfileStringW(kGameInfo, L"game_install_path", folder.c_str(), ini.c_str())) return false;
    // Read back as a start reads it (a too long path would come back cut).
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(kGameInfo, L"game_install_path", L"", value, 512, ini.c_str());
    return folder == value;
}

bool WindowSet::GameFilesBusy() const {
    if (m_params->updateRunning && m_params->updateRunning()) return true;
    if (!HardConfigExists()) return false;
    // Every value of the record but the version names the unpack's archive, folders or steps;
    // any of them set means an unpack that the next start finishes.
    std::vector<wchar_t> section(32768, L'\0');
    const DWORD n = ::GetPrivateProfileSectionW(L"UnZipDataInfo", section.data(), static_cast<DWORD>(section.size()),
                                                HardConfigPath().c_str());
    for (const wchar_t* line = section.data(); line < section.data() + n && *line; line += wcslen(line) + 1) {
        const wchar_t* equals = wcschr(line, L'=');
        if (equals == nullptr) continue;
        std::wstring key(line, equals);
        std::wstring value(equals + 1);
        while (!key.empty() && key.back() == L' ') key.pop_back();
        while (!value.empty() && value.front() == L' ') value.erase(value.begin());
        if (!value.empty() && Lower(key) != L"vercode") return true;
    }
    return false;
}

uint64_t WindowSet::UsableFreeBytes(const std::wstring& chosen) {
    if (chosen.size() <= 2 || m_drives == nullptr) return 0;
    std::wstring root = chosen.substr(0, 3);
    if (m_drives->DriveType(root) != DRIVE_FIXED) return 0;
    unsigned long flags = 0;
    if (m_drives->VolumeFlags(root, flags) && (flags & kRemoteStorageFlag) != 0) return 0;
    uint64_t free = 0;
    return m_drives->FreeBytes(root, free) ? free : 0;
}

std::wstring WindowSet::MoveText(FolderMoveText which) const {
    switch (which) {
        case FolderMoveText::Ok:
            return L"确认";
        case FolderMoveText::NoRoom:
            return L"当前盘符所剩空间不足!";
        case FolderMoveText::Question:
            return L"是否需要迁移游戏目录?";
        case FolderMoveText::Moving:
            return L"迁徙中...";
        case FolderMoveText::HoldsLink:
            return L"游戏目录中含有指向其他位置的链接，无法迁移!";
        case FolderMoveText::UpdateRunning:
            return L"游戏正在更新，请更新完成后再迁移!";
        case FolderMoveText::MoveFailed:
            return L"游戏目录迁移失败，游戏仍在原目录!";
        case FolderMoveText::OtherAccounts:
            return L"本电脑的其他账户可以修改该目录，请选择其他目录!";
        default:
            return L"该磁盘目录不符合要求，请检查!";
    }
}

void WindowSet::ShowNotice(FolderMoveText which, const std::wstring& detail) {
    MigrationTipsParams notice;
    notice.skin = L"XML_MIGRATION_TIPS";
    notice.content = MoveText(which) + (detail.empty() ? std::wstring() : L"\n" + detail);
    notice.applyText = MoveText(FolderMoveText::Ok);
    notice.parent = m_hWnd;
    MigrationTips::ShowConfirm(std::move(notice));
}

void WindowSet::OnChangeFolder() {
    // Without a current game folder (the folder row is hidden) there is nothing to move, and an
    // empty source would make the copy list the root of the current drive.
    if (m_strInstallFolder.empty()) return;
    if (GameFilesBusy()) return ShowNotice(FolderMoveText::UpdateRunning);
    if (NeedsExistingSource() && !::PathIsDirectoryW(m_strInstallFolder.c_str()))
        return ShowNotice(FolderMoveText::MissingSource);
    const std::wstring folderName =
        m_strFolderName.empty() ? L"qvgame_" + m_params->instanceId : m_strFolderName;

    std::wstring picked;
    if (!m_chooseFolder || !m_chooseFolder(m_hWnd, m_strInstallFolder, picked) || picked.empty()) return;
    if (!AcceptsFolderPath(picked)) return ShowNotice(FolderMoveText::BadPath);
    wchar_t buffer[MAX_PATH] = {};
    if (picked.size() >= MAX_PATH - 1) return;
    picked.copy(buffer, picked.size());
    ::PathAddBackslashW(buffer);
    const std::wstring chosen = buffer;

    const uint64_t free = UsableFreeBytes(chosen);
    if (free == 0) return ShowNotice(FolderMoveText::BadDrive);

    std::wstring target = chosen;
    if (!EndsWith(target, folderName + L"\\game\\")) {
        if (EndsWith(target, folderName + L"\\"))
            target += L"game\\";
        else
            target += folderName + L"\\game\\";
    }

    const std::wstring notOurs = FirstFolderOfOtherAccounts(target);
    if (!notOurs.empty()) return ShowNotice(FolderMoveText::OtherAccounts, notOurs);

    uint64_t bytes = 0;
    int files = 0;
    int links = 0;
    // A game folder that is there but cannot be read whole is not an empty one: adopting the
    // target would point the game at a folder without its files, and it would be fetched again.
    const bool installed = ::PathIsDirectoryW(m_strInstallFolder.c_str()) != FALSE;
    if (installed && !CountFiles(m_strInstallFolder, bytes, files, links)) return;
    // A link (a big subfolder kept on another drive, a linked screenshots folder) can be neither
    // copied as a link nor left behind: the game would miss what it leads to.
    if (links > 0) return ShowNotice(FolderMoveText::HoldsLink);
    if (!installed || bytes == 0 || files == 0 || target == m_strInstallFolder) {
        m_strInstallFolder = target;
        SetInstallPath(target);
        return;
    }
    if (FoldersOverlap(target, m_strInstallFolder)) return ShowNotice(FolderMoveText::Overlap);
    // The copy never writes over what the target holds: a failed or stopped move could not give
    // those files back.
    if (HoldsAnyOf(m_strInstallFolder, target)) return ShowNotice(FolderMoveText::TargetHoldsFiles);
    if (free < bytes) return ShowNotice(FolderMoveText::NoRoom);

    bool yes = false;
    MigrationTipsParams question;
    question.skin = L"XML_MIGRATION_TIPS";
    question.content = MoveText(FolderMoveText::Question);
    question.applyText = MoveText(FolderMoveText::Ok);
    question.parent = m_hWnd;
    question.callback = [&yes](std::wstring result, std::wstring, int) { yes = result == L"ok"; };
    MigrationTips::ShowConfirm(std::move(question));
    if (!yes) return;
    // The question may have stood a while: an update may have begun meanwhile.
    if (GameFilesBusy()) return ShowNotice(FolderMoveText::UpdateRunning);

    // A fresh state per migration: a poster of an earlier one still winding down keeps its own.
    m_migration = std::make_shared<MigrationState>();
    m_migration->totalFiles = files;
    m_migration->number = ++m_lastMoveNumber;
    m_migration->target = target;
    m_migration->version = VersionStamp(m_strInstallFolder);
    m_moveFailed = false;

    MigrationProgressParams progress;
    progress.skin = L"XML_MIGRATION_COPY_LOADING";
    progress.content = MoveText(FolderMoveText::Moving);
    progress.parent = m_hWnd;
    const std::wstring source = m_strInstallFolder;
    HWND owner = m_hWnd;
    std::shared_ptr<MigrationState> state = m_migration;
    progress.onCreated = [this, source, target, owner, state](HWND box) {
        // Replacing the future of an earlier migration waits until that one has returned.
        m_migrationTask =
            std::async(std::launch::async, &WindowSet::MigrateGameFolder, this, source, target, box, owner, state);
    };
    m_showingProgress = true;
    MigrationTips::ShowProgress(std::move(progress));
    m_showingProgress = false;
    // The box closed before the copy ended: the player stopped the move, and it never completes,
    // even when the copy had just got to its end.
    int running = MigrationState::Running;
    state->outcome.compare_exchange_strong(running, MigrationState::Stopped);
    // Closing the box stops a copy that still runs at its next folder entry.
    state->stop = true;
    if (m_moveFailed) {
        m_moveFailed = false;
        ShowNotice(m_moveFailure);
    }
}

std::wstring WindowSet::FirstFolderOfOtherAccounts(const std::wstring& target) {
    std::vector<std::wstring> existing;
    std::wstring path = target;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    // From the target up to the folder below the drive root; the root itself is the system's.
    while (!GetTopFolderOfPath(path).empty()) {
        if (GetPathKind(path) == 2) existing.push_back(path);
        const size_t cut = path.find_last_of(L'\\');
        if (cut == std::wstring::npos) break;
        path.resize(cut);
    }
    for (auto it = existing.rbegin(); it != existing.rend(); ++it) {
        const FolderRightsVerdict verdict = m_checkRights ? m_checkRights(*it) : CheckFolderRights(*it);
        if (verdict.accepted) continue;
        WriteLog(L"[window set] the chosen folder %ls is not this account's alone (%ls): the game does not go there",
                 it->c_str(), verdict.why.c_str());
        return *it;
    }
    return std::wstring();
}

bool WindowSet::MigrateGameFolder(std::wstring source, std::wstring target, HWND progressWindow, HWND owner,
                                  std::shared_ptr<MigrationState> state) {
    bool complete = false;
    try {
        state->copiedFiles = 0;
        std::thread poster(&WindowSet::PostMigrationProgress, state, progressWindow);
        bool ok = CopyFolder(source, target, *state);
        state->stop = true;
        poster.join();
        complete = ok && state->copiedFiles == state->totalFiles;
    } catch (...) {
        state->stop = true;
    }
    // Completed only when the player has not stopped the move first.
    int running = MigrationState::Running;
    complete = state->outcome.compare_exchange_strong(
                   running, complete ? MigrationState::Completed : MigrationState::Failed) &&
               complete;
    // The switch to the new folder happens on the UI thread, which records it before the old
    // folder goes. When the window is gone nobody records it: the copy goes, the old stays.
    bool handedOver = complete && ::PostMessageW(owner, kMigrationDoneMsg, static_cast<WPARAM>(state->number), 0);
    // Files that were in the target before stay: only what this copy made goes.
    if (!handedOver) RemoveCreatedAsync(state->createdFiles, state->createdFolders);
    if (progressWindow != nullptr) ::PostMessageW(progressWindow, WM_CLOSE, 0, 0);
    return true;
}

void WindowSet::PostMigrationProgress(std::shared_ptr<MigrationState> state, HWND progressWindow) {
    if (progressWindow == nullptr) return;
    while (!state->stop) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!state->stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (state->stop) break;
        int total = state->totalFiles;
        if (total > 0)
            ::PostMessageW(progressWindow, MigrationProgressMsg, static_cast<WPARAM>(state->copiedFiles.load()),
                           static_cast<LPARAM>(total));
    }
}

void WindowSet::CreateFolderRecorded(const std::wstring& folder, MigrationState& state) {
    std::vector<std::wstring> missing;
    std::wstring path = folder;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    while (!path.empty() && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        missing.push_back(path);
        size_t cut = path.find_last_of(L'\\');
        if (cut == std::wstring::npos) break;
        path.resize(cut);
    }
    // A folder made directly below a drive root gets rights of its own, not the root's that let
    // every account of the PC replace the game's program.
    CreateFolderTreeProtectingTop(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::PathIsDirectoryW(it->c_str())) state.createdFolders.push_back(*it);
}

void WindowSet::RemoveCreatedAsync(std::vector<std::wstring> files, std::vector<std::wstring> folders) {
    std::thread([files, folders]() {
        for (const std::wstring& file : files) ::DeleteFileW(file.c_str());
        // Deepest first; a folder that still holds something of the player's stays.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::RemoveDirectoryW(it->c_str());
    }).detach();
}

bool WindowSet::CopyFolder(const std::wstring& source, const std::wstring& target, MigrationState& state) {
    CreateFolderRecorded(target, state);
    WIN32_FIND_DATAW entry = {};
    FindHandle find(::FindFirstFileW((source + L"\\*").c_str(), &entry));
    if (!find.valid()) return false;
    do {
        if (state.stop) return false;
        if (IsDotEntry(entry.cFileName)) continue;
        // A link that appeared after the count: the copy cannot carry it.
        if (IsLinkEntry(entry)) return false;
        std::wstring name = entry.cFileName;
        std::wstring from = source + L"\\" + name;
        std::wstring to = target + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CopyFolder(from, to, state)) return false;
        } else {
            // A file that reached the target after the check above stays as it is: the copy fails.
            if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) return false;
            state.createdFiles.push_back(to);
            ++state.copiedFiles;
        }
    } while (::FindNextFileW(find.get(), &entry));
    return true;
}

bool WindowSet::HoldsAnyOf(const std::wstring& source, const std::wstring& target) {
    WIN32_FIND_DATAW entry = {};
    FindHandle find(::FindFirstFileW((source + L"\\*").c_str(), &entry));
    if (!find.valid()) return false;
    do {
        if (IsDotEntry(entry.cFileName) || IsLinkEntry(entry)) continue;
        const std::wstring to = target + L"\\" + entry.cFileName;
        const DWORD held = ::GetFileAttributesW(to.c_str());
        if (held == INVALID_FILE_ATTRIBUTES) continue;
        // A file in the way of a folder counts too: the copy could not make that folder.
        const bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!folder || (held & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            HoldsAnyOf(source + L"\\" + entry.cFileName, to))
            return true;
    } while (::FindNextFileW(find.get(), &entry));
    return false;
}

bool WindowSet::CountFiles(const std::wstring& folder, uint64_t& bytes, int& files, int& links) {
    WIN32_FIND_DATAW entry = {};
    FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find.valid()) return false;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        if (IsLinkEntry(entry)) {
            ++links;
            continue;
        }
        std::wstring name = entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CountFiles(folder + L"\\" + name, bytes, files, links)) return false;
        } else {
            ++files;
            bytes += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (::FindNextFileW(find.get(), &entry));
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}
