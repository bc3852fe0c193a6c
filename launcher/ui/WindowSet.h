#pragma once
// The player's settings window: start with Windows, restart after the game, and the game folder,
// whose change moves the installed files with a question and a progress box.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "BaseWnd.h"
#include "foundation/folder_rights_check.h"

class DriveSource;

// What the window needs of the run parameters; the owner fills it from them.
struct WindowSetParams {
    std::wstring instanceId;             // the run parameters' sguid
    bool folderChangeAllowed = false;    // open_auto_install_path is "1"
    std::wstring rootDirectory;          // the data root, ending with "\"; hardConfig.ini lives there
    // Stores the chosen game folder (UTF-8) in the run parameters; called on the UI thread.
    std::function<void(const std::string& gameFolder)> setGameFolder;
    // Whether an update run is changing the game's files now (empty: never).
    std::function<bool()> updateRunning;
};

// Asks the player for a folder: true with the chosen path, false when cancelled.
using FolderChooser = std::function<bool(HWND owner, const std::wstring& current, std::wstring& chosen)>;
using FolderRightsCheck = std::function<FolderRightsVerdict(const std::wstring& folder)>;
// The shell's folder dialog with its prompt above the tree and its caption.
FolderChooser ShellFolderChooser(std::wstring prompt, std::wstring caption);

// Removes the folder tree on a thread of its own, then the folders beside it that an update of the
// game left (holding its packages, staging and journal, nothing else), then its parent folder
// when that is empty. Links (reparse points) in the tree are removed themselves; what they point
// to is left alone.
void RemoveFolderAsync(std::wstring folder);

// The texts of a folder move, which differ between the settings windows.
enum class FolderMoveText {
    Ok,
    BadPath,
    BadDrive,
    NoRoom,
    Overlap,
    MissingSource,
    TargetHoldsFiles,
    Question,
    Moving,
    HoldsLink,      // the game folder holds a link to another place
    UpdateRunning,  // an update runs, or an interrupted unpack waits for the next start
    MoveFailed,     // the copy is complete but the new folder could not be recorded
    OtherAccounts   // another account of the PC may change a folder of the target (named after it)
};

class WindowSet : public BaseWnd {
public:
    WindowSet(std::shared_ptr<WindowSetParams> params, std::wstring folderName);
    ~WindowSet() override;

    bool IsClosed() const { return m_bClosed; }

    bool IsBootEnabled();
    void SetBoot(bool enable);
    bool IsRestartLogin();
    void SetRestartLogin(bool restart);
    std::wstring GetInstallPath();
    void SetInstallPath(const std::wstring& folder);
    const std::wstring& InstallFolder() const { return m_strInstallFolder; }

    void OnChangeFolder();
    void OnApply();
    void OnCancel();

    // Counts the files of a tree and their bytes, and the links (symbolic links, junctions) in it,
    // which it does not enter; false when a folder cannot be listed.
    static bool CountFiles(const std::wstring& folder, uint64_t& bytes, int& files, int& links);
    // Whether the target tree already holds a file at the place of one of the source tree's files.
    static bool HoldsAnyOf(const std::wstring& source, const std::wstring& target);

    // Seams: the shell's folder dialog and the machine's drives by default.
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void SetDriveSource(DriveSource* drives) { m_drives = drives; }
    // How a folder that exists is judged (CheckFolderRights by default).
    void SetFolderRightsCheck(FolderRightsCheck check) { m_checkRights = std::move(check); }

    // Posted by the migration task to the window when its copy is complete: wParam is the number
    // of the move it ends.
    static constexpr UINT kMigrationDoneMsg = WM_USER + 4002;

protected:
    LPCTSTR GetWindowClassName() const override { return L"WindowSet"; }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    std::wstring GetSkinFile() override { return L"XML_WINDOW_SET"; }
    void InitWindow() override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnChangeFolderClick(DuiLib::TNotifyUI&) { OnChangeFolder(); }
    void OnApplyClick(DuiLib::TNotifyUI&) { OnApply(); }
    void OnCancelClick(DuiLib::TNotifyUI&) { OnCancel(); }
    void OnBootChanged(DuiLib::TNotifyUI&);
    void OnGameExitChanged(DuiLib::TNotifyUI&);
    DUI_DECLARE_MESSAGE_MAP()

protected:
    // What differs between this window and the web-account channels' one.
    virtual std::wstring RunValueName() const { return L"qvgame_" + m_params->instanceId; }
    virtual std::wstring InitialInstallFolder() { return GetInstallPath(); }
    virtual std::wstring MoveText(FolderMoveText which) const;
    // A chosen folder whose path the game cannot use.
    virtual bool AcceptsFolderPath(const std::wstring&) const { return true; }
    // A move from a game folder that does not exist is refused (else it only records the target).
    virtual bool NeedsExistingSource() const { return false; }
    // An update runs, or hardConfig.ini records an unpack that the next start finishes: the game's
    // files are changing, and a move would split them between the old and the new folder.
    bool GameFilesBusy() const;
    const std::wstring& FolderName() const { return m_strFolderName; }

private:
    // Shared with the migration task and its progress poster, which may outlive a step of ours.
    struct MigrationState {
        enum Outcome { Running, Completed, Failed, Stopped, Recorded };
        uint64_t number = 0;   // which move this is
        std::wstring target;   // the folder the move copies into
        std::string version;   // the game's ver.ini when the copy began (VersionStamp)
        // Set once: by the task when the copy ends, or by the window when the player stopped the
        // move first. A stopped move never completes.
        std::atomic<int> outcome{Running};
        std::atomic<bool> stop{false};
        std::atomic<int> copiedFiles{0};
        std::atomic<int> totalFiles{0};
        // What the copy made, so that a failed copy removes only that (written by the task only).
        std::vector<std::wstring> createdFolders;  // outermost first
        std::vector<std::wstring> createdFiles;
    };

    bool MigrateGameFolder(std::wstring source, std::wstring target, HWND progressWindow, HWND owner,
                           std::shared_ptr<MigrationState> state);
    static bool CopyFolder(const std::wstring& source, const std::wstring& target, MigrationState& state);
    static void CreateFolderRecorded(const std::wstring& folder, MigrationState& state);
    static void RemoveCreatedAsync(std::vector<std::wstring> files, std::vector<std::wstring> folders);
    static void PostMigrationProgress(std::shared_ptr<MigrationState> state, HWND progressWindow);
    std::wstring HardConfigPath() const;
    bool HardConfigExists() const;
    uint64_t UsableFreeBytes(const std::wstring& chosen);
    // The notice's text, then the detail (a folder) on a line of its own when there is one.
    void ShowNotice(FolderMoveText which, const std::wstring& detail = std::wstring());
    // The first folder of the target's path that exists and that another account of the PC may
    // change (from the one below the drive root down), or empty: the game's program would be put
    // where that account could replace it.
    std::wstring FirstFolderOfOtherAccounts(const std::wstring& target);
    // Writes the folder into hardConfig.ini (when it exists) and reads it back; false when the
    // file does not hold it afterwards.
    bool RecordInstallPath(const std::wstring& folder);
    void FinishMigration(uint64_t number);
    // Ends the running move without switching: the copy goes, and the player hears why (once the
    // progress box is gone).
    void FailMigration(MigrationState& state, FolderMoveText why);
    // ver.ini of a game folder with its time of change: an update that ran meanwhile changed it.
    static std::string VersionStamp(const std::wstring& folder);
    DuiLib::COptionUI* FindOption(const wchar_t* name);

    std::shared_ptr<WindowSetParams> m_params;
    DuiLib::CControlUI* m_pathField = nullptr;
    DuiLib::COptionUI* m_bootBox = nullptr;
    DuiLib::COptionUI* m_restartBox = nullptr;
    std::wstring m_strInstallFolder;
    bool m_bClosed = false;
    std::future<bool> m_migrationTask;
    std::shared_ptr<MigrationState> m_migration = std::make_shared<MigrationState>();
    std::wstring m_strFolderName;
    uint64_t m_lastMoveNumber = 0;
    bool m_moveFailed = false;        // the move just ended did not switch (m_moveFailure says why)
    FolderMoveText m_moveFailure = FolderMoveText::MoveFailed;
    bool m_showingProgress = false;  // OnChangeFolder waits for the progress box
    FolderChooser m_chooseFolder;
    DriveSource* m_drives = nullptr;
    FolderRightsCheck m_checkRights = CheckFolderRights;
};
