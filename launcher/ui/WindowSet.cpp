#include "WindowSet.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <thread>

#include "MigrationTips.h"
#include "foundation/auto_start.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_system.h"
#include "foundation/find_handle_win.h"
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

// One folder lies in the other (or they are the same folder, in any letter case): a copy between
// them would copy into its own output, and removing the old folder would remove the new one.
bool FoldersOverlap(const std::wstring& a, const std::wstring& b) {
    std::wstring x = Lower(WithBackslash(a)), y = Lower(WithBackslash(b));
    return x.compare(0, y.size(), y) == 0 || y.compare(0, x.size(), x) == 0;
}

int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data) {
    if (msg == BFFM_INITIALIZED) {
        ::SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
        ::SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, data);
        ::SetWindowTextW(hwnd, L"选择文件夹");
    } else if (msg == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            ::SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

bool ShellChooseFolder(HWND owner, const std::wstring& current, std::wstring& chosen) {
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = L"请指定一个有效的游戏目录文件夹：";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(current.c_str());
    LPITEMIDLIST item = ::SHBrowseForFolderW(&info);
    if (item == nullptr) return false;
    wchar_t path[MAX_PATH] = {};
    bool ok = ::SHGetPathFromIDListW(item, path) != FALSE;
    ::CoTaskMemFree(item);
    if (ok) chosen = path;
    return ok;
}

}  // namespace

void RemoveFolderAsync(std::wstring folder) {
    std::thread([folder]() {
        try {
            DeleteDirectory(folder, 1);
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
      m_chooseFolder(ShellChooseFolder),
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
        m_strInstallFolder = GetInstallPath();
        m_pathField = FindControl(L"path_edit");
        if (m_pathField != nullptr) m_pathField->SetText(m_strInstallFolder.c_str());
    } else {
        SetControlVisible(L"path_verlayout", false);
    }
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
        // The task's outcome, handled here because the folder and the run parameters belong to
        // this thread. The old folder goes only once the new one is recorded.
        std::wstring target = std::move(m_strPendingFolder);
        m_strPendingFolder.clear();
        if (wParam == 1 && !target.empty()) {
            std::wstring old = m_strInstallFolder;
            m_strInstallFolder = target;
            SetInstallPath(target);
            if (!old.empty()) RemoveFolderAsync(old);
        }
        bHandled = TRUE;
        return 0;
    }
    return BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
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
    RegistryKey run;
    const bool readOnly = false;
    if (!run.Open(HKEY_CURRENT_USER, kRunKeyPath, &readOnly, true)) return false;
    std::wstring text;
    return run.QueryString(L"qvgame_" + m_params->instanceId, text) && !text.empty();
}

void WindowSet::SetBoot(bool enable) {
    const std::wstring name = L"qvgame_" + m_params->instanceId;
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
    folder = WithBackslash(root) + L"qvgame_" + m_params->instanceId + L"\\game\\";
    CreateDirectoryTree(m_params->rootDirectory);
    ::WritePrivateProfileStringW(kGameInfo, L"game_install_path", folder.c_str(), HardConfigPath().c_str());
    return folder;
}

void WindowSet::SetInstallPath(const std::wstring& folder) {
    if (folder.empty()) return;
    if (m_params->setGameFolder) m_params->setGameFolder(WideToUtf8(folder));
    if (HardConfigExists())
        ::WritePrivateProfileStringW(kGameInfo, L"game_install_path", folder.c_str(), HardConfigPath().c_str());
    if (m_pathField != nullptr) m_pathField->SetText(folder.c_str());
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

void WindowSet::ShowNotice(const wchar_t* content) {
    MigrationTipsParams notice;
    notice.skin = L"XML_MIGRATION_TIPS";
    notice.content = content;
    notice.applyText = L"确认";
    notice.parent = m_hWnd;
    MigrationTips::ShowConfirm(std::move(notice));
}

void WindowSet::OnChangeFolder() {
    // Without a current game folder (the folder row is hidden) there is nothing to move, and an
    // empty source would make the copy list the root of the current drive.
    if (m_strInstallFolder.empty()) return;
    const std::wstring folderName =
        m_strFolderName.empty() ? L"qvgame_" + m_params->instanceId : m_strFolderName;

    std::wstring picked;
    if (!m_chooseFolder || !m_chooseFolder(m_hWnd, m_strInstallFolder, picked) || picked.empty()) return;
    wchar_t buffer[MAX_PATH] = {};
    if (picked.size() >= MAX_PATH - 1) return;
    picked.copy(buffer, picked.size());
    ::PathAddBackslashW(buffer);
    const std::wstring chosen = buffer;

    const uint64_t free = UsableFreeBytes(chosen);
    if (free == 0) return ShowNotice(L"该磁盘目录不符合要求，请检查!");

    std::wstring target = chosen;
    if (!EndsWith(target, folderName + L"\\game\\")) {
        if (EndsWith(target, folderName + L"\\"))
            target += L"game\\";
        else
            target += folderName + L"\\game\\";
    }

    uint64_t bytes = 0;
    int files = 0;
    if (!CountFiles(m_strInstallFolder, bytes, files) || bytes == 0 || files == 0 || target == m_strInstallFolder) {
        m_strInstallFolder = target;
        SetInstallPath(target);
        return;
    }
    if (FoldersOverlap(target, m_strInstallFolder)) return ShowNotice(L"该磁盘目录不符合要求，请检查!");
    if (free < bytes) return ShowNotice(L"当前盘符所剩空间不足!");

    bool yes = false;
    MigrationTipsParams question;
    question.skin = L"XML_MIGRATION_TIPS";
    question.content = L"是否需要迁移游戏目录?";
    question.applyText = L"确认";
    question.parent = m_hWnd;
    question.callback = [&yes](std::wstring result, std::wstring, int) { yes = result == L"ok"; };
    MigrationTips::ShowConfirm(std::move(question));
    if (!yes) return;

    // A fresh state per migration: a poster of an earlier one still winding down keeps its own.
    m_migration = std::make_shared<MigrationState>();
    m_migration->totalFiles = files;
    m_strPendingFolder = target;

    MigrationProgressParams progress;
    progress.skin = L"XML_MIGRATION_COPY_LOADING";
    progress.content = L"迁徙中...";
    progress.parent = m_hWnd;
    const std::wstring source = m_strInstallFolder;
    HWND owner = m_hWnd;
    std::shared_ptr<MigrationState> state = m_migration;
    progress.onCreated = [this, source, target, owner, state](HWND box) {
        // Replacing the future of an earlier migration waits until that one has returned.
        m_migrationTask =
            std::async(std::launch::async, &WindowSet::MigrateGameFolder, this, source, target, box, owner, state);
    };
    MigrationTips::ShowProgress(std::move(progress));
    // Closing the box stops a copy that still runs at its next folder entry.
    state->stop = true;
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
    // The switch to the new folder happens on the UI thread, which records it before the old
    // folder goes. When the window is gone nobody records it: the copy goes, the old stays.
    bool handedOver = complete && ::PostMessageW(owner, kMigrationDoneMsg, 1, 0);
    if (!handedOver) RemoveFolderAsync(target);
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

bool WindowSet::CopyFolder(const std::wstring& source, const std::wstring& target, MigrationState& state) {
    ::SHCreateDirectoryExW(nullptr, target.c_str(), nullptr);
    WIN32_FIND_DATAW entry = {};
    FindHandle find(::FindFirstFileW((source + L"\\*").c_str(), &entry));
    if (!find.valid()) return false;
    do {
        if (state.stop) return false;
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring from = source + L"\\" + name;
        std::wstring to = target + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CopyFolder(from, to, state)) return false;
        } else {
            if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return false;
            ++state.copiedFiles;
        }
    } while (::FindNextFileW(find.get(), &entry));
    return true;
}

bool WindowSet::CountFiles(const std::wstring& folder, uint64_t& bytes, int& files) {
    WIN32_FIND_DATAW entry = {};
    FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!find.valid()) return false;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!CountFiles(folder + L"\\" + name, bytes, files)) return false;
        } else {
            ++files;
            bytes += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (::FindNextFileW(find.get(), &entry));
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}
