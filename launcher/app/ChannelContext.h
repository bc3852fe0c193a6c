#pragma once
// The run controller: builds the run parameters, creates the channel state, hands the run to the
// update handlers, starts the game through the game-core bridge, dispatches the game's messages and
// shuts all of it down at the end. The first part of the application object.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChannelClock.h"
#include "ChannelParams.h"
#include "GameMessageQueue.h"
#include "IGameEventSink.h"
#include "LinkLogPace.h"
#include "LauncherNotifyWnd.h"
#include "RunPhase.h"
#include "UnknownMessageLog.h"
#include "foundation/folder_rights_check.h"
#include "foundation/machine_source.h"
#include "foundation/queued_timer.h"
#include "foundation/window_task_queue.h"

class AdsReporter;
class DriveSource;
class LauncherApp;
class LauncherBaseWnd;
struct LauncherWndHost;
struct PushWndInfo;
struct CustomConfig;
class VordicBridge;

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

class ChannelState;
class UpdateRun;
class UpdateRunner;
class WatchedDownload;
class DownloadStallWatchdog;
class ProgressHandler;
class GameLogUploads;
struct ChannelParams;

class ChannelContext : public LauncherNotifyWnd, public IGameEventSink {
  public:
    // What the run controller uses of the machine and the process besides the channel.
    struct Collaborators {
        // The run controller's steady clock, in milliseconds: the download-stall watchdog's, and
        // the bound of a turn of the game's messages.
        std::function<int64_t()> clock;
        // The drives GetInstallPath chooses from, and how it judges a game folder below a drive
        // root that exists already (CheckFolderRights).
        DriveSource* drives = nullptr;
        std::function<FolderRightsVerdict(const std::wstring& folder)> checkFolderRights;
        // The ads attribution reporter of the run's events.
        AdsReporter* ads = nullptr;
        // Starts the update runs.
        std::shared_ptr<UpdateRunner> updates;
        // Shows the game's push notice (UI thread).
        std::function<void(const PushWndInfo&)> showNotice;
        // The steady clock, the machine's drives, the process-wide ads reporter, the launcher's
        // update handlers and the push notice window.
        static Collaborators Real();
    };

    // A run controller of the application app (the notices, the exit and the launcher window go
    // through it). The run parameters and the channel state (owned) are made by Init unless given.
    explicit ChannelContext(LauncherApp& app, Collaborators collaborators = Collaborators::Real(),
                            std::shared_ptr<ChannelParams> params = nullptr, ChannelState* state = nullptr);
    ~ChannelContext() override;

    // Start-up (on the UI thread). error receives 201 (init.dat) or 200 (channel) on failure.
    bool Init(const std::wstring& sguid, int& error);
    bool CreateChannelState();
    // The op_id's launcher window over host (the application's), created; null when it has none.
    LauncherBaseWnd* CreateLauncherWnd(const LauncherWndHost& host);
    void ReportMonitorInfo();
    bool NeedGameUpdate();
    bool IsWindowVisible();
    void OnNotifyExit();

    // Run configuration.
    bool LoadInitData(const std::wstring& sguid);
    static int DecipherInitData(const char* data, int length, std::string& out);
    static std::string& ReadOpId(std::string& out);
    // The machine's values of the run parameters: os, screen_resolution, device_id, device_name.
    static void FillMachineValues(ChannelParams& p, MachineSource& machine = WindowsMachine());

    // The run.
    bool StartUpdateOrGame();
    bool PostStartGame();
    bool StartGame();
    bool HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool OnAfterUpgrade(LauncherResult result);
    void OnDownloadProgress(int percent, int64_t total, int64_t downloaded);
    // The stall watchdog over the download of the update run started last (package or patch);
    // the notify window's timer calls the check. True when it stopped a stalled download.
    void WatchDownload(std::weak_ptr<WatchedDownload> download);
    bool CheckDownloadStall();
    void OnLauncherGameTimeout();
    void OnGameWindowFound(bool found);
    // The game of start number run has ended without saying so (a crash, a kill): the end its
    // close message would have brought, unless that message came or the run moved on meanwhile.
    void OnGameEndedUnannounced(uint64_t run);
    bool ConfirmExit();
    // The runtime-library installer (the patch run) that ConfirmExit starts when the player agrees.
    void StartRuntimeInstall();
    int OnRuntimeInstallResult(int result);
    // StopRun, then UninitChannel.
    void Uninit();
    // The run's own work stopped: timers, the update and its ticker, the window pointer handed to
    // the channel, the game core (its stop bounded).
    void StopRun();
    // What of the run may still run on a thread of its own after StopRun, waiting up to waitMs for
    // a stopped update to give its result: ", "-separated names, empty when nothing runs.
    std::wstring WorkLeftRunning(unsigned waitMs);
    // The launcher window wnd is being destroyed: the channel state forgets it.
    void ForgetLauncherWnd(LauncherBaseWnd* wnd);
    // The channel state's exit step, once: part of Uninit, and run by the launcher's main loop
    // before the browser library goes when that library ended its loop without an exit.
    void UninitChannel();
    std::vector<HWND> GetGameWindows();
    uint32_t GetGameProcessId();
    // Ends the running game through the bridge's handle; false when no game runs.
    bool TerminateGame();
    // An update or patch run has started and not yet given its result (any thread).
    bool IsUpdateRunning() const { return m_runningUpdate.load() != 0; }
    uint16_t GetLaunchStatus();
    std::string GetCurrentStatusText();
    std::shared_ptr<CustomConfig> GetCustomConfig();
    void OnDownloadSpeed(int64_t speed);
    void SetStatus(uint16_t status);
    void SetStatusText(const std::wstring& text);
    void OnUpdateFailed();
    void OnGameFilesChanged();

    // Game messages. A message is bounded before it costs anything (GameMessageQueue): one too
    // large is refused unread, one that finds the waiting messages at their bound is dropped; the
    // window's next turn logs both, paced.
    void PostGameMessage(std::string message) override;
    void NotifyChannel(bool found) override;
    // One turn of the window's thread: at most kGameMessagesPerTurn texts, and none started after
    // kGameMessagesTurnMs; what is left gets a turn of its own, after the input and paint that
    // wait. Within a turn a run of push notices shows only its newest.
    void DrainGameMessages();
    void DispatchGameMessage(std::string message);
    bool SendToGame(std::string text);
    // The end after the game closed: its logs uploaded (on a worker), the channel told.
    void CloseAfterGame();
    // The exit code just set is a failure the game reported (153, 155, 156): the first one of a
    // game is the run's code also after the game's end, whose own code is 0.
    void NoteGameFailure();
    // The run's code at the game's end: its first reported failure, else 0.
    int GameEndCode() const;

    // Files around the game.
    void GetInstallPath();
    // Starts the upload of the game's logs on a worker of its own.
    void UploadGameLogs();
    // Waits for a running upload of the game's logs until it ends or its deadline passes; true
    // when none runs any more.
    bool WaitForGameLogUpload();
    bool GameLogUploadRunning() const;
    // The folder of the game's logs (empty when the run names none).
    std::wstring GameLogFolder() const;
    // Removes the upload archives a crash during an earlier upload left in the log folder.
    void RemoveLeftoverLogZips();

    // Runs a task on the UI thread (through the notify window); dropped when the window is gone.
    bool PostToUi(std::function<void()> task);

    // 2,000 push notices drained in one turn held the window's thread 7 s (28 s on a loaded
    // machine), about 3.5 ms of window work each.
    static constexpr size_t kGameMessagesPerTurn = 32;
    static constexpr int64_t kGameMessagesTurnMs = 50;
    // The notify window's timer that gives the game's messages their next turn after input and paint.
    static constexpr UINT_PTR kGameMessagesTimerId = 1;
    static constexpr int kPushNoticeCommand = 293;

    // Where the run stands (any thread).
    RunPhase& Phase() { return m_phase; }
    // Before a notice or failed state that waits for the player: true when the window is seen (the
    // caller shows it). Behind a window nobody sees nobody would answer: logs line, ends the run
    // with code (the exit code kept when negative) and returns false. UI thread.
    bool WaitForPlayer(const wchar_t* line, int code);

    // Accessors.
    ChannelState* channel_state() const { return m_pChannelState; }
    std::shared_ptr<ChannelParams> params() const { return m_spParams; }
    std::shared_ptr<VordicBridge> bridge() const { return m_spBridge; }
    std::shared_ptr<UpdateRun> update_handler() const { return m_spUpdateHandler; }
    std::shared_ptr<ProgressHandler> ticker() const { return m_spTicker; }
    bool skip_log_upload() const { return m_bSkipLogUpload; }

  private:
    // The install folder value, or the one GetInstallPath takes instead when its top folder below
    // the drive root is the game's folder name and another account of the PC may change it (the
    // choice written to the settings file ini); empty when no folder of the player's own is left.
    std::wstring KeepInstallFolderOurs(const std::wstring& value, const std::wstring& folderName,
                                       const std::wstring& ini);
    // The progress, speed, state and status-text callbacks of an update run, in the run parameters.
    void SetUpdateCallbacks();
    // Queues the start of the game for the UI thread (false when the notify window is gone).
    bool PostStartGameTask();
    // The queued start of the game; a failed start ends the run or shows the restart notice.
    void OnStartGameTask();
    // The queued notice or end of an update that failed with result.
    void OnUpdateError(int result);
    // The queued failed state (retry, play directly) of an update that failed with result.
    void OnUpdateRetryable(int result);
    // The queued end of an update that could not read the game's version (ver.ini): a notice names
    // the fix, and the game starts as it is once it is answered.
    void OnVersionUnknown();
    // The unseen-window timer's tick: a run behind a window nobody sees that had no news for longer
    // than its phase's bound ends with 157.
    void CheckUnseenSilence();
    // The next-run timer's tick: starts the next update run once the stopped one has ended.
    void OnNextRunTick();
    void ShowRestartNotice(const std::wstring& cause, bool desktopFallback);
    void ShowUnknownErrorNotice(int result);
    // The update lacked room: how much more the drive needs free, and which drive.
    void ShowNoRoomNotice();
    // A notice after a failed update; whatever the answer, the channel state hears the game closed.
    void ShowUpdateNotice(const std::wstring& content);
    // A text of the game read: a JSON object with an integer "cmd"; false for a text to ignore.
    static bool ReadGameMessage(const std::string& message, Json::Value& root, int& cmd);
    void RunGameCommand(int cmd, const Json::Value& root);
    // The push notice of the "params" text of a command 293.
    void ShowPushNotice(const std::string& params);
    // Gives the texts left in the queue a turn, unless one is on its way already.
    void WakeForRestOfGameMessages();

    LauncherApp& m_app;
    Collaborators m_collaborators;
    RunPhase m_phase{m_collaborators.clock};
    ChannelState* m_pChannelState = nullptr;
    bool m_channelUninit = false;
    std::shared_ptr<ChannelParams> m_spParams;
    std::shared_ptr<UpdateRun> m_spUpdateHandler;
    // The number of the update run that has not given its result yet (0: none); a replaced run's
    // late result does not clear its successor's.
    std::atomic<uint64_t> m_runningUpdate{0};
    std::atomic<uint64_t> m_lastUpdateRun{0};
    // Marks a new run as running; the returned number clears it with EndUpdateRun.
    uint64_t BeginUpdateRun();
    void EndUpdateRun(uint64_t run);
    // Starts the game update with the run controller's callbacks.
    void StartGameUpdateRun();
    // A stopped run may still install (an unpack runs to its end): the next run waits for its
    // result, at most kNextRunWaitMs (the install lock of the game folder then keeps them apart).
    // UI thread only.
    bool m_nextRunWaiting = false;
    DWORD m_nextRunSince = 0;
    std::shared_ptr<VordicBridge> m_spBridge;
    GameMessageQueue m_queue;
    std::mutex m_queueLock;
    // A turn of the queue is on its way (a posted message or the timer); under m_queueLock.
    bool m_gameMessagesWaking = false;
    // The tasks of PostToUi, run at the notify window's RunOnUi.
    WindowTaskQueue m_uiTasks;
    // Their ticks come as tasks of m_uiTasks (a WM_TIMER can come from any program).
    QueuedTimer m_stallTimer{[this](std::function<void()> task) { return PostToUi(std::move(task)); },
                             [this] { CheckDownloadStall(); }};
    QueuedTimer m_unseenTimer{[this](std::function<void()> task) { return PostToUi(std::move(task)); },
                              [this] { CheckUnseenSilence(); }};
    QueuedTimer m_nextRunTimer{[this](std::function<void()> task) { return PostToUi(std::move(task)); },
                               [this] { OnNextRunTick(); }};
    UnknownMessageLog m_unknownMessages{L"[vordic] start game err:"};
    // The lines of the game's messages (the game's own log lines, the messages lost) at a pace of
    // time, not of what the game sends; on the run controller's clock.
    ChannelClock m_logClock{[this] { return static_cast<uint64_t>(m_collaborators.clock()); }, nullptr, nullptr};
    LinkLogPace m_gameLog{m_logClock, L"[channel context]", true};
    // Logs the messages lost since the last turn (UI thread).
    void LogLostGameMessages();
    std::shared_ptr<ProgressHandler> m_spTicker;
    std::weak_ptr<WatchedDownload> m_watchedDownload;
    std::unique_ptr<DownloadStallWatchdog> m_stallWatchdog;
    bool m_bSkipLogUpload = false;
    std::unique_ptr<GameLogUploads> m_logUploads;
    // Counts the game's starts and its announced ends (409, 408): a late notice of a game's end
    // that finds another number belongs to a game already dealt with.
    uint64_t m_gameRun = 0;
    // The running game's end was dealt with without its close message; one that comes late ends
    // nothing twice.
    bool m_bEndedUnannounced = false;
    // The first failure the running game reported, 0 while none (read by the watch's thread).
    std::atomic<int> m_gameFailure{0};
};

// The push notice of the game's command 293: "params" is a JSON object text with the string members
// "wndTitle", "wndText", "icon_url" and "delay_sec"; sguid is the run's instance id.
PushWndInfo PushNoticeOf(const std::string& params, const std::string& sguid);

}  // namespace GAMELAUNCHER

// Free wide texts from the UI kit's text table.
std::wstring UiText(const wchar_t* key);
