#pragma once
// The one application object of qvLauncher: start-up, notices, the launcher window, languages,
// reports and the exit sequence. Reached through LauncherApp::GetInstance.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChannelContext.h"
#include "LauncherWndHost.h"
#include "foundation/log_folder_cleanup.h"
#include "foundation/machine_source.h"

class InstanceLink;

// What the program's composition root hands the application from the channels it registered, for
// the launcher windows to reach through the application.
struct ChannelServices {
    // A second instance's command line for the Jovix SDK (the Jovix launcher window's).
    std::function<void(const std::wstring& commandLine)> jovixCommandLine;
};
class LauncherBaseWnd;
class MsgBoxWnd;
struct MsgBoxParams;

// The process exit code; any part may set it on its way out.
extern int LauncherExitCode;

class LauncherApp {
  public:
    // The process's application object, made with the machine's collaborators.
    static LauncherApp& GetInstance();
    // An application whose run controller works with the given collaborators, starting with the
    // given run parameters and channel state (owned), and whose launcher window is already in
    // place (not owned; null: none yet).
    LauncherApp(GAMELAUNCHER::ChannelContext::Collaborators collaborators,
                std::shared_ptr<GAMELAUNCHER::ChannelParams> params, GAMELAUNCHER::ChannelState* state,
                LauncherBaseWnd* launcherWnd = nullptr);
    ~LauncherApp();
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    bool Init(InstanceLink* link, ChannelServices services = {});
    // Opens this process's log in the data root's log folder as Init does, its name beginning with
    // prefix ("main_" when empty), for a start that ends before Init.
    void OpenRunLog(const std::wstring& prefix);
    // Runs of one second that each get a log of their own: <prefix><time>_log.txt, then "_2" ...
    // before "_log.txt".
    static constexpr int kMaxLogNamesPerSecond = 99;
    // Ends the log folder's clean-up before the log closes: it stops after the deletion under way
    // (LogFolderCleanup::kStopLimitMs at most), and the log says what it did and what it left.
    void EndLogFolderCleanup();
    bool CheckPendingCoreUpdate();
    bool NeedsBrowserCache(std::wstring& cacheFolder);
    bool InitChannel(InstanceLink* link);
    HWND CreateLauncherWindow();
    std::wstring GetRootDirectory(std::wstring& out, const std::string& tag);
    bool ReportStartAndLaunch();
    void PostStartGame();
    void ExitApp(bool quit, bool notifyChannel);
    void ReportChannelAbortAndExit(bool quit, bool notifyChannel);
    void RestartApp(const std::wstring& arguments);
    // The exit's steps after the channel was told (when notifyChannel): see the definition.
    void Uninit(bool notifyChannel = false);
    // After the main loop: waits for the upload of the game's logs until it ends or its deadline
    // passes, then lets libcurl go. False when the upload or the exit report still runs.
    bool FinishNetworkWork();
    // The run's exit began (its steps may still run).
    bool ExitBegun() const { return m_bExiting; }
    // How the run ends, for the exit's line, when the launcher's own code ends it (the first cause
    // noted counts; "the game ended").
    void NoteEndCause(const std::wstring& how);
    // The message loop ended without the exit (a quit message posted by another program, a page of
    // the browser library): the exit runs now, with how in its line, and the window goes.
    void EndAfterLoop(const std::wstring& how);
    // What ends the process at once with a log line and the exit code, writing the log's end (the
    // program's; the session's end uses it).
    void SetProcessEnd(std::function<void(const std::wstring& line, int exitCode)> endProcess) {
        m_endProcess = std::move(endProcess);
    }
    // The longest wait of the exit for its report (80003): a collection endpoint that accepts and
    // never answers held the exit 37 s, and the next start with it.
    static constexpr unsigned kExitReportWaitMs = 3000;
    // The longest wait at the end for a download the channel dropped (it notices its cancel within
    // about a second) before libcurl's clean-up.
    static constexpr unsigned kDownloadEndWaitMs = 3000;
    void ShowMessageBox(MsgBoxParams params);
    void ShowMessageBoxModal(MsgBoxParams params);
    HWND GetLauncherHwnd();
    LauncherBaseWnd* GetLauncherWnd() { return m_pLauncherWnd; }
    void RegisterInstanceWindow(HWND hwnd, UINT activateMsg, UINT paramMsg);
    // The text of a hand-over block the instance link posted (false for any other message).
    bool TakeInstanceArgs(WPARAM wParam, LPARAM lParam, std::string* text);
    bool IsSecondaryInstance();
    // Any thread: no process of the game runs any more (or one runs again): the instance link's
    // mark for later starts (InstanceLink::NoteGameGone).
    void NoteGameGone(bool gone);
    // The event a later start sets when it waits for this launcher's end (the caller owns the
    // handle; null without an instance link).
    HANDLE LaterStartEvent();
    uint16_t GetLaunchStatus() { return m_context.GetLaunchStatus(); }
    HWND GetGameMainWindow();
    uint32_t GetGameProcessId() { return m_context.GetGameProcessId(); }
    bool BringGameToFront();
    void SetGameWindowsShown(bool show);
    void CloseGame(bool terminate);
    bool IsGameExeExists();
    void ReportHardwareInfo();
    void SetOpenAfterExitEpic(const std::string& nameSpace);
    std::string OpenAfterExit() const { return m_strOpenAfterExit; }
    std::wstring LogPath() const { return m_strLogPath; }
    void SetGameWindowFound(bool found) { m_bGameWindowFound = found; }
    bool GameWindowFound() const { return m_bGameWindowFound; }
    const std::map<std::string, std::string>& DefaultHeaders() const { return m_headers; }

    // Report texts, filled while init.dat is loaded.
    struct ReportTexts {
        std::string device_id, spare, game_id, op_id, collect_url, client_version;
    };
    ReportTexts& report_texts() { return m_reportTexts; }

    // Languages.
    void LoadUiResources();
    std::string GetLanguage() const { return m_strLanguage; }
    bool SetLanguage(const std::string& key);
    size_t GetLanguageList(std::map<std::string, std::wstring>& names, std::vector<std::string>& keys);
    std::string GetWebLocale();
    std::string GetLanguageText(const std::string& key);
    // The start-up language: the saved one, else the system's UI language code (zh_CN, jp, kr ...).
    static std::string StartupLanguage(const std::wstring& saved, MachineSource& machine = WindowsMachine());
    std::wstring ReadLanguageSetting();
    void SaveLanguageSetting();
    void LoadLanguageList();
    void ApplyLanguage(const std::string& key);
    std::string GetCurrentLanguageText();
    std::string GetLangJsPath(const std::string& key);
    std::string GetCurrentLangJsPath();

    GAMELAUNCHER::ChannelContext& Context() { return m_context; }

    // The message box currently held (tests).
    MsgBoxWnd* CurrentMessageBox() { return m_pMsgBox; }

  private:
    LauncherApp();
    void OpenLogFile(const std::wstring& prefix, const std::wstring& folder);
    void InitHttpDefaults();
    void ShowBox(MsgBoxParams params, bool modal);
    // The notice through the system's message box (its skinned box could not be made); the button
    // pressed runs its callback as the skinned box's would.
    void ShowSystemBox(MsgBoxParams params, bool modal);
    using NoticeCallback = std::function<int(std::wstring, std::wstring, std::wstring&, int)>;
    // The window of a notice whose answer ends the run went: one that went without an answer gives
    // the close's answer, and an end it held goes on.
    void OnRunEndingNoticeGone(bool answered, const NoticeCallback& callback, int tag);
    bool BoxInUse(MsgBoxWnd* box) const;
    void DeleteRetiredBoxes();
    void FillWindowHost();
    // The one exit of the run; how says what ended it (logged).
    void EndRun(bool notifyChannel, const std::wstring& how);
    std::wstring OwnEndCause();
    void CloseLauncherWindow();
    // The launcher window's own end: a close from outside goes through the exit (false: the window
    // stays until the exit closes it), its destruction makes everyone forget it, and the session's
    // end runs the exit and ends the process.
    bool OnLauncherCloseRequested();
    void OnLauncherWindowDestroyed(LauncherBaseWnd* wnd);
    void EndForSession();
    // Posts the exit report (80003) on a thread of its own; WaitForExitReport waits for it, at most
    // kExitReportWaitMs from its start.
    void SendExitReport();
    bool WaitForExitReport();
    // Hides every window of the launcher's thread as the exit begins.
    void HideWindowsForExit();

    // The exit report's thread: whether it still runs.
    struct ExitReport {
        std::mutex lock;
        std::condition_variable ended;
        bool running = false;
        std::chrono::steady_clock::time_point began;
        void Begin();
        void End();
        // Waits until it ended, at most ms from its Begin.
        bool WaitEndedWithin(unsigned ms);
        bool Ended();
    };

    GAMELAUNCHER::ChannelContext m_context;
    bool m_bGameWindowFound = true;
    ReportTexts m_reportTexts;
    // What the launcher windows ask of the application; each window is made over it.
    LauncherWndHost m_wndHost;
    LauncherBaseWnd* m_pLauncherWnd = nullptr;
    InstanceLink* m_pLink = nullptr;
    // Guards m_pLink against its clearing at the exit: the game's watch reaches the link from its
    // own thread.
    std::mutex m_linkLock;
    ChannelServices m_channelServices;
    std::wstring m_strRestartArgs;
    bool m_bRestart = false;
    std::string m_strLanguage;
    std::map<std::string, std::wstring> m_langNames;
    std::vector<std::string> m_langKeys;
    std::map<std::string, std::string> m_webLocales;
    std::map<std::string, std::string> m_langJsPaths;
    std::map<std::string, std::string> m_headers;
    bool m_bExiting = false;
    bool m_endWaitsForNotice = false;  // its line written
    bool m_heldEndNotifiesChannel = true;
    // libcurl's global state is released once the upload of the game's logs has ended.
    bool m_bHttpUninitPending = false;
    MsgBoxWnd* m_pMsgBox = nullptr;
    // Boxes replaced while their callback or modal loop still ran; deleted once the stack unwound.
    std::vector<MsgBoxWnd*> m_retiredBoxes;
    // The boxes whose modal loop runs, innermost last.
    std::vector<MsgBoxWnd*> m_modalBoxes;
    std::wstring m_strLogPath;
    std::unique_ptr<LogFolderCleanup> m_logCleanup;  // of the log opened last
    std::wstring m_gameWindowsShownLine;  // the last line SetGameWindowsShown wrote
    // Why dorma.dat did not parse, for the log that opens after the check ("" otherwise).
    std::string m_dormaError;
    std::string m_strOpenAfterExit;
    std::wstring m_endCause;
    std::shared_ptr<ExitReport> m_exitReport = std::make_shared<ExitReport>();
    std::function<void(const std::wstring& line, int exitCode)> m_endProcess;
};

// The launcher's whole run, from role decision to exit code (called by wWinMain once the channels
// are registered).
int LauncherMain(HINSTANCE instance, ChannelServices services = {});
