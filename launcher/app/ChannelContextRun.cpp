// The run of the run controller: update hand-off, game start, notify-window messages, exit
// confirmation and shutdown.
#include <windows.h>

#include <atomic>
#include <memory>

#include <json/json.h>

#include "AppReporting.h"
#include "ChannelContext.h"
#include "ChannelState.h"
#include "LauncherApp.h"
#include "LauncherBaseWnd.h"
#include "MsgBoxWnd.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/running_transfers.h"
#include "foundation/string_util.h"
#include "update_result.h"
#include "update_settings.h"
#include "UpdateHandOff.h"
#include "progress_handler.h"
#include "ads_reporter.h"
#include "download_stall_watchdog.h"
#include "VordicBridge.h"

namespace GAMELAUNCHER {
namespace {
// How often the stall timer looks at the running download.
constexpr UINT kStallTimerMs = 1000;
// How often the next-run timer looks whether a stopped update run has ended, and how long the next
// run waits for that at most.
constexpr UINT kNextRunTimerMs = 50;
constexpr DWORD kNextRunWaitMs = 30000;
// How often a run behind a window nobody sees is looked at for its silence.
constexpr UINT kUnseenTimerMs = 1000;
// The text id of the notice for a game folder that another account made (both language files).
const wchar_t kFolderNotWritableText[] =
    L"This Windows account may not change the game folder, so the game cannot be updated.";
// The text id of the notice for a ver.ini whose ver_code is no whole number (both language files).
const wchar_t kVersionUnknownText[] =
    L"The game's version file holds no version number the update can use, so the game was not updated.";
std::wstring g_runtimeAnswer1;
std::wstring g_runtimeAnswer2;

void ReportFailure(const char* id, const char* label) { appreport::Report(id, label, 100, "start failed"); }
}  // namespace

void ChannelContext::WatchDownload(std::weak_ptr<WatchedDownload> download) {
    m_watchedDownload = std::move(download);
    // A fresh watchdog per run: the time counts from the run's own first download.
    m_stallWatchdog = std::make_unique<DownloadStallWatchdog>(DownloadStallWatchdog::Over(
        [this] { return m_watchedDownload.lock(); }, 30000,
        m_collaborators.clock));
    m_stallTimer.Start(kStallTimerMs);
}

bool ChannelContext::CheckDownloadStall() {
    if (!m_stallWatchdog || !m_stallWatchdog->Check()) return false;
    WriteLog(L"%ls", L"[channel context] download stalled, stopped.");
    return true;
}

bool ChannelContext::PostToUi(std::function<void()> task) {
    if (!m_hNotifyWnd || !IsWindow(m_hNotifyWnd)) return false;
    return m_uiTasks.Post(m_hNotifyWnd, NotifyWndMsg::RunOnUi, std::move(task));
}

bool ChannelContext::StartUpdateOrGame() {
    const bool update = m_pChannelState && m_pChannelState->NeedGameUpdate();
    m_phase.Enter(update ? RunPhase::Phase::Updating : RunPhase::Phase::LaunchingGame);
    // From the launch to the game's start nothing the player sees can end a run behind an unseen
    // window: the bound does.
    if (!IsWindowVisible() && !m_unseenTimer.Running()) m_unseenTimer.Start(kUnseenTimerMs);
    if (update) {
        if (m_spUpdateHandler) {
            m_spUpdateHandler->Stop();
            m_spUpdateHandler.reset();
        }
        if (IsUpdateRunning() && m_hNotifyWnd) {
            if (!m_nextRunWaiting) {
                m_nextRunWaiting = true;
                m_nextRunSince = GetTickCount();
                m_nextRunTimer.Start(kNextRunTimerMs);
            }
            return true;
        }
        StartGameUpdateRun();
    } else {
        PostStartGameTask();
    }
    return true;
}

void ChannelContext::StartGameUpdateRun() {
    // The callbacks stay in the run parameters too: the start-up ticker reports through them.
    const uint64_t run = BeginUpdateRun();
    if (m_spParams) {
        m_spParams->result_callback = [this, run](LauncherResult r) {
            EndUpdateRun(run);
            WriteLog(L"[channel context] action ret:%d.", r);
            OnAfterUpgrade(r);
        };
        SetUpdateCallbacks();
    }
    m_spUpdateHandler = m_collaborators.updates->StartGameUpdate(UpdateParamsFor(m_spParams));
    WatchDownload(m_spUpdateHandler);
}

bool ChannelContext::PostStartGame() {
    PostStartGameTask();
    return true;
}

bool ChannelContext::StartGame() {
    m_phase.Enter(RunPhase::Phase::LaunchingGame);
    appreport::Report("80020", "start game", 0, "");
    if (m_pChannelState) m_pChannelState->SetStatus(LaunchStatusValue::Connecting);
    if (m_spParams) m_spParams->launch_timeout_callback = [this]() { OnLauncherGameTimeout(); };
    if (m_pChannelState && m_pChannelState->NeedGameUpdate() && m_spParams) {
        // A ticker waits for its loop when it goes: stop an earlier one first, or the UI thread
        // waits out its time-out.
        if (m_spTicker) m_spTicker->Stop();
        m_spTicker.reset();
        m_spTicker = std::make_shared<ProgressHandler>(UpdateParamsFor(m_spParams));
        m_spTicker->Start(0, 90, 80, 300000, nullptr);
    }
    if (!m_spBridge) m_spBridge = std::make_shared<VordicBridge>();
    if (!m_pChannelState) return false;
    m_spBridge->SetWindowFoundCallback([this](bool found) { OnGameWindowFound(found); });
    const uint64_t run = ++m_gameRun;
    m_bEndedUnannounced = false;
    m_gameFailure = 0;
    // Told on the watch's thread: the run-end guard ends the process when the window thread does
    // not take this end in time.
    m_spBridge->SetGameEndedCallback([this, run] {
        m_phase.TellGameEnded(m_gameFailure.load());
        PostToUi([this, run] { OnGameEndedUnannounced(run); });
    });
    // Once no process of the game runs, a start that meets this launcher waits for its end (and
    // says so, which ends the run at once) instead of handing its click to a run about to end.
    m_spBridge->SetGameGoneCallback([this](bool gone) { m_app.NoteGameGone(gone); });
    m_spBridge->SetLaterStartEvent(m_app.LaterStartEvent());
    return m_pChannelState->StartGame(m_spBridge->shared_from_this(), m_spParams, this);
}

void ChannelContext::OnLauncherGameTimeout() {
    WriteLog(L"%ls", L"[channel context] rev launcher game timeout.");
    if (m_pChannelState) m_pChannelState->SetStatus(LaunchStatusValue::LaunchTimeout);
}

void ChannelContext::OnGameWindowFound(bool found) { m_app.SetGameWindowFound(found); }

void ChannelContext::OnGameEndedUnannounced(uint64_t run) {
    m_phase.TakeGameEnd();
    // The game said it closed (409) or restarts (408), another game started, or the run is ending.
    if (run != m_gameRun || m_channelUninit) return;
    ++m_gameRun;
    m_bEndedUnannounced = true;
    WriteLog(L"%ls", L"[channel context] the game ended without its close message (409); closing as after it.");
    // The same end as the close message's, its exit code included: the library may hand that
    // message over only after the process has gone, and the end must not depend on which came first.
    LauncherExitCode = GameEndCode();
    CloseAfterGame();
}

void ChannelContext::ShowRestartNotice(const std::wstring& cause, bool desktopFallback) {
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(cause.c_str());
    box.applyText = UiText(L"OK");
    box.parent = m_app.GetLauncherHwnd();
    if (!box.parent && desktopFallback) box.parent = GetDesktopWindow();
    box.skin = L"XML_MSGBOX";
    box.callback = [this](std::wstring, std::wstring, std::wstring&, int) {
        if (m_pChannelState) m_pChannelState->OnRevGameClosed();
        return 0;
    };
    m_app.ShowMessageBox(box);
}

void ChannelContext::ShowUnknownErrorNotice(int result) {
    ShowUpdateNotice(
        WStringFormat(L"%ls %ls%d\uff09", UiText(L"Unknown error encountered, please try again.").c_str(),
                      UiText(L"cause:").c_str(), result));
}

void ChannelContext::ShowNoRoomNotice() {
    std::wstring volume = m_spParams ? m_spParams->room_volume : std::wstring();
    while (volume.size() > 1 && volume.back() == L'\\') volume.pop_back();
    const uint64_t needed = m_spParams ? m_spParams->room_needed : 0;
    // Named places in the text, so that a language may put them in its own order.
    std::wstring text =
        UiText(L"There is not enough room on {drive} for the update. Please free another {size}, then restart the game.");
    WStringReplaceAll(text, L"{drive}", volume);
    WStringReplaceAll(text, L"{size}", FormatSizeText(static_cast<int64_t>(needed)));
    ShowUpdateNotice(text);
}

void ChannelContext::ShowUpdateNotice(const std::wstring& content) {
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = content;
    box.applyText = UiText(L"OK");
    box.parent = m_app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    box.callback = [this](std::wstring, std::wstring, std::wstring&, int) {
        if (m_pChannelState) m_pChannelState->OnRevGameClosed();
        return 0;
    };
    m_app.ShowMessageBox(box);
}

bool ChannelContext::HandleMessage(UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case NotifyWndMsg::RunOnUi:
            // The message only says "look": its parameters are never read. The start of the game,
            // an update's error, the game's reload and window, and the timers' ticks all come this
            // way, so another program's message finds nothing to do.
            m_uiTasks.RunNext();
            return true;
        case NotifyWndMsg::GameMessage:
            // A turn of only what the game handed the queue.
            DrainGameMessages();
            return true;
        case WM_TIMER:
            // The game's next turn, after the input and paint that waited.
            if (wp == kGameMessagesTimerId) {
                DrainGameMessages();
                return true;
            }
            m_unknownMessages.Note(msg);
            return false;
        default:
            m_unknownMessages.Note(msg);
            return false;
    }
}

void ChannelContext::OnNextRunTick() {
    if (m_nextRunWaiting && IsUpdateRunning() && GetTickCount() - m_nextRunSince < kNextRunWaitMs) return;
    m_nextRunTimer.Stop();
    if (!m_nextRunWaiting) return;
    m_nextRunWaiting = false;
    if (IsUpdateRunning()) WriteLog(L"%ls", L"[channel context] the stopped update run has not ended.");
    if (m_pChannelState && m_pChannelState->NeedGameUpdate()) StartGameUpdateRun();
}

bool ChannelContext::PostStartGameTask() {
    return PostToUi([this] { OnStartGameTask(); });
}

void ChannelContext::OnStartGameTask() {
    m_spUpdateHandler.reset();
    if (StartGame()) {
        m_phase.Enter(RunPhase::Phase::GameRunning);
        m_unseenTimer.Stop();
        return;
    }
    appreport::Report("80022",
                      "\u6e38\u620f\u542f\u52a8-\u5ba2\u6237\u7aef\u6e38\u620f-"
                      "\u542f\u52a8\u6e38\u620f\u6d41\u7a0b\u7ed3\u679c",
                      100, "start failed");
    LauncherExitCode = 152;
    // The cause (the game core, the game's program) stands in the lines before this one.
    WriteLog(L"%ls", L"[channel context] the game could not be started: exit code 152.");
    if (WaitForPlayer(L"[channel context] Action game failed.", 152)) ShowRestartNotice(L"unknown error", true);
}

bool ChannelContext::WaitForPlayer(const wchar_t* line, int code) {
    if (IsWindowVisible()) {
        m_phase.Enter(RunPhase::Phase::WaitingForPlayer);
        m_unseenTimer.Stop();
        return true;
    }
    WriteLog(L"%ls", line);
    if (code >= 0) LauncherExitCode = code;
    WriteLog(L"[run phase] the window is not shown and nobody can answer it (%ls): the run ends with exit code %d.",
             RunPhase::Name(m_phase.Current()), LauncherExitCode);
    m_app.ExitApp(true, true);
    return false;
}

void ChannelContext::CheckUnseenSilence() {
    if (IsWindowVisible() || m_phase.IsEnding()) {
        m_unseenTimer.Stop();
        return;
    }
    if (!m_phase.SilentTooLong()) return;
    m_unseenTimer.Stop();
    LauncherExitCode = 157;
    WriteLog(L"[run phase] the window is not shown and the run had no news for %lld ms while %ls: the run ends "
             L"with exit code %d.",
             static_cast<long long>(m_phase.SilenceBoundMs()), RunPhase::Name(m_phase.Current()), LauncherExitCode);
    if (m_spUpdateHandler) m_spUpdateHandler->Stop();
    m_app.ExitApp(true, true);
}

void ChannelContext::OnUpdateRetryable(int result) {
    const wchar_t* line = L"[channel context] the update ended with result 111: the install failed.";
    switch (result) {
        case UpdateResult::VersionCheckFailed:
            line = L"[channel context] the update ended with result 102: the version request failed.";
            break;
        case UpdateResult::DownloadFailed:
            line = L"[channel context] the update ended with result 104: the package could not be downloaded.";
            break;
        case UpdateResult::InstallBusy:
            line = L"[channel context] the update ended with result 108: another install into the game folder "
                   L"outlasted the wait.";
            break;
        case UpdateResult::PackageUnusable:
            line = L"[channel context] the update ended with result 110: the package cannot be installed.";
            break;
        default:
            break;
    }
    if (WaitForPlayer(line, 999) && m_pChannelState) m_pChannelState->SetFailedState(true);
}

void ChannelContext::OnVersionUnknown() {
    WriteLog(L"%ls", L"[channel context] the update ended with result 112: the game's ver.ini names no version the "
                     L"update can send; the game starts as it is.");
    m_phase.Enter(RunPhase::Phase::LaunchingGame);
    // Behind a window nobody sees, nobody answers a notice: the line above names the fix.
    if (!IsWindowVisible()) {
        PostStartGameTask();
        return;
    }
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    const std::string folder = m_spParams ? m_spParams->game_root_path : std::string();
    box.content = UiText(kVersionUnknownText) + L"\n" + Utf8ToWide(folder) + L"ver.ini";
    box.applyText = UiText(L"OK");
    box.parent = m_app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    box.singleButton = true;
    // Whatever the answer (closing the notice is one too), the game starts as it is.
    box.callback = [this](std::wstring, std::wstring, std::wstring&, int) {
        PostStartGameTask();
        return 0;
    };
    m_app.ShowMessageBox(box);
}

void ChannelContext::OnUpdateError(int result) {
    if (result == UpdateResult::FolderNotWritable) {
        // Another account made the game's folders: no restart of this one changes that.
        if (WaitForPlayer(L"[channel context] The game folder may not be written by this account.", -1)) {
            const std::string folder = m_spParams ? m_spParams->game_root_path : std::string();
            ShowUpdateNotice(UiText(kFolderNotWritableText) + L"\n" + Utf8ToWide(folder));
        }
    } else if (result == UpdateResult::UnzipFailed || result == UpdateResult::NoRoom) {
        if (!WaitForPlayer(L"[channel context] Install game failed.", -1)) return;
        if (result == UpdateResult::NoRoom)
            ShowNoRoomNotice();
        else
            ShowRestartNotice(L"File occupied", false);
    } else {
        LauncherExitCode = 999;
        if (WaitForPlayer(L"[channel context] Unknow error and exit.", 999)) ShowUnknownErrorNotice(result);
    }
}

void ChannelContext::OnGameFilesChanged() {
    if (!m_spParams) return;
    std::wstring verIni = Utf8ToWide(m_spParams->game_root_path) + L"ver.ini";
    if (FileExists(verIni)) {
        m_spParams->version =
            TrimCopy(WideToUtf8(ReadIniText(verIni, L"General", L"version", 260)));
        m_spParams->ver_code = _wtoi(ReadIniText(verIni, L"General", L"ver_code", 260).c_str());
    }
    if (m_spParams->op_id == "3747") {
        m_app.SetOpenAfterExitEpic(m_spParams->merro_sdk_url);
        m_app.ExitApp(true, true);
        return;
    }
    StartUpdateOrGame();
}

bool ChannelContext::OnAfterUpgrade(LauncherResult result) {
    unsigned int r = static_cast<unsigned int>(result);
    // The campaign that brought the player learns of the install and of the start.
    const std::string account = m_spParams ? m_spParams->acc_system_id + "_" + m_spParams->user_id : std::string("_");
    if (r == 0) {
        if (m_collaborators.ads->HasAdSource()) m_collaborators.ads->ReportEvent(account, kAdsMiniInstall);
        appreport::Report("80015", "download then start game", 0, "");
    }
    if (r == 0 || r == 103) {
        if (!m_hNotifyWnd) return false;
        m_phase.Enter(RunPhase::Phase::LaunchingGame);
        if (m_collaborators.ads->HasAdSource()) m_collaborators.ads->ReportEvent(account, kAdsMiniOpen);
        return PostStartGameTask();
    }
    // The player may retry or play the game as it is (the service or the package could not be
    // reached, another launcher's install into the game folder outlasted the wait, an install
    // failed for another cause than a held file, the game folder as it was); a window nobody sees
    // ends the run instead.
    if (RunPhase::IsRetryableUpdateFailure(result)) {
        PostToUi([this, result] { OnUpdateRetryable(result); });
        return false;
    }
    if (result == UpdateResult::VersionUnknown) {
        PostToUi([this] { OnVersionUnknown(); });
        return false;
    }
    if (r == 101) return false;
    if (r == 106) {
        // The update handler must not be replaced from its own worker: run the check on the UI thread.
        PostToUi([this]() { StartUpdateOrGame(); });
        return false;
    }
    WriteLog(L"[ChannelContext] OnAfterUpgrade ret: %d", result);
    PostToUi([this, result] { OnUpdateError(static_cast<int>(result)); });
    return false;
}

void ChannelContext::OnDownloadProgress(int percent, int64_t total, int64_t downloaded) {
    if (m_pChannelState) m_pChannelState->OnDownloadProgress(percent, total, downloaded);
}

bool ChannelContext::ConfirmExit() {
    if (!m_spParams || m_spParams->patch_update.empty()) return true;
    std::wstring pu = GetExeDirectory() + L"game\\p_u.ini";
    if (FileExists(pu) &&
        _wtoi(ReadIniText(pu, L"General", L"update_times", 260).c_str()) >= 10000)
        return true;
    appreport::Report("80207",
                      "\u6e38\u620f\u542f\u52a8\u5931\u8d25-\u5c55\u793a\u4fee\u590dMSVC\u7a97\u53e3", 100,
                      "start failed");
    // A notice that closes without an answer (replaced by another, or never shown) is no consent
    // to install anything.
    g_runtimeAnswer1 = L"cancle";
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(
        L"To play this game you need to install the MSVC library, please click Install, install complete, "
        L"and then "
        L"restart the game");
    box.applyText = UiText(L"Install");
    box.parent = m_app.GetLauncherHwnd();
    if (!box.parent) box.parent = GetDesktopWindow();
    box.skin = L"XML_MSGBOX2";
    box.callback = [](std::wstring answer, std::wstring, std::wstring&, int) {
        g_runtimeAnswer1 = answer;
        return 0;
    };
    m_app.ShowMessageBoxModal(box);
    if (g_runtimeAnswer1 == L"cancle") return true;
    appreport::Report("80208", "\u6e38\u620f\u542f\u52a8\u5931\u8d25-\u70b9\u51fb\u4fee\u590d", 100,
                      "start failed");
    if (m_spTicker) m_spTicker->Stop();
    StartRuntimeInstall();
    return false;
}

void ChannelContext::StartRuntimeInstall() {
    const uint64_t run = BeginUpdateRun();
    if (m_spParams) {
        m_spParams->result_callback = [this, run](LauncherResult r) {
            EndUpdateRun(run);
            // The notice and the relaunch belong to the UI thread.
            PostToUi([this, r]() { OnRuntimeInstallResult(r); });
        };
        SetUpdateCallbacks();
    }
    WatchDownload(m_collaborators.updates->StartPatchUpdate(UpdateParamsFor(m_spParams)));
}

void ChannelContext::SetUpdateCallbacks() {
    // Every report of the run is news for the unseen-window bound.
    m_spParams->progress_callback = [this](int percent, int64_t total, int64_t done) {
        m_phase.NoteNews();
        OnDownloadProgress(percent, total, done);
    };
    m_spParams->speed_callback = [this](int64_t speed) {
        m_phase.NoteNews();
        if (m_pChannelState) m_pChannelState->OnDownloadSpeed(speed);
    };
    auto installing = std::make_shared<std::atomic<bool>>(false);
    m_spParams->state_callback = [this, installing](uint16_t state) {
        *installing = state == UpgradeState::Installing;
        if (!*installing) m_phase.NoteAnotherInstallWait(false);
        m_phase.NoteNews();
        if (m_pChannelState) m_pChannelState->SetStatus(state);
    };
    m_spParams->status_text_callback = [this, installing](const std::wstring& text) {
        m_phase.NoteNews();
        if (text == kAnotherInstallRunsText) {
            m_phase.NoteAnotherInstallWait(true);
            // Shown in the current language: the text table belongs to the UI thread. By then the
            // run may have gone on to another state, which has its own text.
            PostToUi([this, installing] {
                if (m_pChannelState && installing->load())
                    m_pChannelState->SetStatusText(UiText(kAnotherInstallRunsText));
            });
            return;
        }
        if (m_pChannelState) m_pChannelState->SetStatusText(text);
    };
}

int ChannelContext::OnRuntimeInstallResult(int result) {
    if (result == 0 && m_pChannelState) {
        ReportFailure("80209", "\u6e38\u620f\u542f\u52a8\u5931\u8d25-\u5b89\u88c5MSVC\u5b8c\u6210");
        g_runtimeAnswer2.clear();
        MsgBoxParams box;
        box.title = UiText(L"Notice");
        box.content = UiText(L"The MSVC library has been installed, please restart the game");
        box.applyText = UiText(L"OK");
        box.parent = m_app.GetLauncherHwnd();
        if (!box.parent) box.parent = GetDesktopWindow();
        box.skin = L"XML_MSGBOX2";
        box.singleButton = true;
        box.callback = [](std::wstring answer, std::wstring, std::wstring&, int) {
            g_runtimeAnswer2 = answer;
            return 0;
        };
        m_app.ShowMessageBoxModal(box);
        ReportFailure("80210", "\u6e38\u620f\u542f\u52a8\u5931\u8d25-\u91cd\u542f\u6e38\u620f");
        m_app.ReportStartAndLaunch();
    }
    return 0;
}

void ChannelContext::Uninit() {
    StopRun();
    UninitChannel();
}

void ChannelContext::ForgetLauncherWnd(LauncherBaseWnd* wnd) {
    // The channel state holds the one launcher window it was handed (CreateLauncherWnd).
    if (m_pChannelState && wnd) m_pChannelState->SetLauncherWnd(nullptr);
}

void ChannelContext::StopRun() {
    m_stallTimer.Stop();
    m_unseenTimer.Stop();
    m_nextRunTimer.Stop();
    m_unknownMessages.Flush();
    LogLostGameMessages();
    m_gameLog.Flush();
    m_nextRunWaiting = false;
    m_stallWatchdog.reset();
    if (m_spUpdateHandler) m_spUpdateHandler->Stop();
    if (m_spTicker) m_spTicker->Stop();
    if (m_pChannelState) m_pChannelState->SetLauncherWnd(nullptr);
    // The game core's stop is bounded by the bridge.
    if (m_spBridge) m_spBridge->Stop();
}

std::wstring ChannelContext::WorkLeftRunning(unsigned waitMs) {
    for (const ULONGLONG since = GetTickCount64(); IsUpdateRunning() && GetTickCount64() - since < waitMs;) Sleep(20);
    std::wstring left;
    auto add = [&left](const wchar_t* what) { left += (left.empty() ? L"" : L", ") + std::wstring(what); };
    if (IsUpdateRunning()) add(L"the update (its download or install)");
    if (m_spBridge && m_spBridge->CallLeftRunning()) add(L"a call into the game core");
    if (RunningTransfers::Count() > 0) add(L"a transfer (a payment QR image, a notice's icon or the hardware report)");
    return left;
}

void ChannelContext::UninitChannel() {
    if (!m_pChannelState || m_channelUninit) return;
    m_channelUninit = true;
    m_pChannelState->Uninit();
}

std::vector<HWND> ChannelContext::GetGameWindows() {
    return m_spBridge ? m_spBridge->GetGameWindows() : std::vector<HWND>();
}

uint32_t ChannelContext::GetGameProcessId() {
    return m_spBridge ? static_cast<uint32_t>(m_spBridge->GameProcessId()) : 0;
}

uint64_t ChannelContext::BeginUpdateRun() {
    const uint64_t run = ++m_lastUpdateRun;
    m_runningUpdate = run;
    return run;
}

void ChannelContext::EndUpdateRun(uint64_t run) {
    uint64_t expected = run;
    m_runningUpdate.compare_exchange_strong(expected, 0);
}

bool ChannelContext::TerminateGame() { return m_spBridge && m_spBridge->TerminateGame(); }

uint16_t ChannelContext::GetLaunchStatus() { return m_spParams ? m_spParams->launch_status : 0; }

std::string ChannelContext::GetCurrentStatusText() {
    return m_pChannelState ? m_pChannelState->GetStatusText(GetLaunchStatus()) : std::string();
}

std::shared_ptr<CustomConfig> ChannelContext::GetCustomConfig() {
    return m_pChannelState ? m_pChannelState->GetCustomConfig() : nullptr;
}

void ChannelContext::OnDownloadSpeed(int64_t speed) {
    if (m_pChannelState) m_pChannelState->OnDownloadSpeed(speed);
}

void ChannelContext::SetStatus(uint16_t status) {
    if (m_pChannelState) m_pChannelState->SetStatus(status);
}

void ChannelContext::SetStatusText(const std::wstring& text) {
    if (m_pChannelState) m_pChannelState->SetStatusText(text);
}

void ChannelContext::OnUpdateFailed() {
    if (m_pChannelState) m_pChannelState->SetFailedState(true);
}

}  // namespace GAMELAUNCHER
