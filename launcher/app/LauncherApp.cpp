#include "LauncherApp.h"

#include <windows.h>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <pugixml.hpp>
#include <thread>
#include <shellapi.h>
#include <shlobj.h>

#include "AppReporting.h"
#include "ChannelIds.h"
#include "InstanceLink.h"
#include "BaseWnd.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndHost.h"
#include "MonitorWarnMgr.h"
#include "MsgBoxWnd.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/log_folder.h"
#include "foundation/file_system.h"
#include "foundation/json_parse.h"
#include "update_settings.h"
#include "foundation/process_util.h"
#include "foundation/device_identity.h"
#include "LanguageFileTextQuery.h"
#include "foundation/string_util.h"
#include "duilib/UIlib.h"
#include "foundation/http_defaults.h"
#include "foundation/running_transfers.h"
#include "foundation/shell_open.h"
#include "foundation/window_helpers.h"
#include "hardware_info_reporter.h"
#include "tranche/tranche.h"

int LauncherExitCode = 999;

namespace {
std::wstring g_rootCache;

// The Epic Games Store identifiers of this game: build settings.
const char kEpicItemId[] = QV_EPIC_ITEM_ID;
const char kEpicArtifactId[] = QV_EPIC_ARTIFACT_ID;

// Data folders of the two channels whose partner gives none: a folder of their own under the user's
// local application data, so hardConfig.ini and the logs never land in the current folder.
std::wstring ChannelDataFolder(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path))) return std::wstring();
    std::wstring folder = std::wstring(path) + L"\\qvLauncher\\" + name + L"\\";
    CreateMultipleDirectory(folder);
    return folder;
}
// A language file holds the launcher's texts, a few hundred of them: kilobytes. One of 60 MiB held
// the start 52 s and took 1.4 GB; a file past this bound is not read and the texts stay.
constexpr size_t kMaxLanguageFileBytes = 1024 * 1024;

// The bytes of a file that res.xml names with this id; empty when the skin has none. Only ids are
// looked up: a language key from the settings never becomes a path.
std::string SkinFileBytes(const std::wstring& id) {
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    std::string bytes;
    if (resources.GetResourceFile(id).empty() || !resources.ReadFile(id, bytes)) return std::string();
    return bytes;
}
BOOL CALLBACK HideShownWindow(HWND window, LPARAM) {
    if (IsWindowVisible(window)) ShowWindow(window, SW_HIDE);
    return TRUE;
}
}  // namespace

void LauncherApp::ExitReport::Begin() {
    std::lock_guard<std::mutex> hold(lock);
    running = true;
    began = std::chrono::steady_clock::now();
}

void LauncherApp::ExitReport::End() {
    std::lock_guard<std::mutex> hold(lock);
    running = false;
    ended.notify_all();
}

bool LauncherApp::ExitReport::WaitEndedWithin(unsigned ms) {
    std::unique_lock<std::mutex> hold(lock);
    return ended.wait_until(hold, began + std::chrono::milliseconds(ms), [this] { return !running; });
}

bool LauncherApp::ExitReport::Ended() {
    std::lock_guard<std::mutex> hold(lock);
    return !running;
}

LauncherApp& LauncherApp::GetInstance() {
    static LauncherApp app;
    return app;
}

LauncherApp::LauncherApp() : m_context(*this) {}

LauncherApp::LauncherApp(GAMELAUNCHER::ChannelContext::Collaborators collaborators,
                         std::shared_ptr<GAMELAUNCHER::ChannelParams> params,
                         GAMELAUNCHER::ChannelState* state, LauncherBaseWnd* launcherWnd)
    : m_context(*this, std::move(collaborators), std::move(params), state), m_pLauncherWnd(launcherWnd) {}

LauncherApp::~LauncherApp() {
    // Boxes still held at process end: their windows are gone with the message loop; a box whose
    // callback or modal loop is still on the stack is left to the process end.
    if (m_pMsgBox && !m_pMsgBox->InCallback() && m_modalBoxes.empty()) delete m_pMsgBox;
}

bool LauncherApp::Init(InstanceLink* link, ChannelServices services) {
    m_pLink = link;
    m_channelServices = std::move(services);
    std::wstring root;
    GetRootDirectory(root, "");
    OpenLogFile(L"", root);
    // What the steps before the log found in the files they read.
    if (!m_dormaError.empty())
        WriteLog(L"[launcher app] dorma.dat does not parse, no core update: %ls",
                 Utf8ToWide(m_dormaError).c_str());
    if (link && !link->PolicyFileError().empty())
        WriteLog(L"[launcher app] res\\data\\event does not parse, one instance runs: %ls",
                 Utf8ToWide(link->PolicyFileError()).c_str());
    InitHttpDefaults();
    if (m_strLanguage.empty()) m_strLanguage = StartupLanguage(ReadLanguageSetting());
    return true;
}

void LauncherApp::OpenRunLog(const std::wstring& prefix) {
    std::wstring root;
    GetRootDirectory(root, "");
    OpenLogFile(prefix, root);
}

void LauncherApp::OpenLogFile(const std::wstring& prefix, const std::wstring& folder) {
    std::wstring dir = (folder.empty() ? GetExeDirectory() : folder) + L"log\\";
    if (!DirectoryExists(dir)) CreateMultipleDirectory(dir);
    const std::wstring name = prefix.empty() ? L"main_" : prefix;
    // A name no other run has: two launchers of the install started within one second (several may
    // run under the appnum policy) once shared one, and the second found the file open and ran
    // without a log. The later ones take "_2", "_3" ... after the time.
    const std::wstring stem = name + GetTimestampText();
    std::wstring logName;
    for (int n = 1; n <= kMaxLogNamesPerSecond; ++n) {
        logName = stem + (n == 1 ? std::wstring() : L"_" + std::to_wstring(n)) + L"_log.txt";
        if (OpenNewLog((dir + logName).c_str()) != NewLogResult::NameTaken) break;
    }
    m_strLogPath = dir + logName;
    // The clean-up runs beside the start, once the log is open. Room for this run's log: the
    // file's limit and the eighth past it that error lines may take.
    EndLogFolderCleanup();
    m_logCleanup = std::make_unique<LogFolderCleanup>(dir, name, logName, L"[launcher app]", kLogFolderLimitBytes,
                                                      kLogFileLimitBytes + kLogFileLimitBytes / 8, kLogFolderMaxLogs);
}

void LauncherApp::EndLogFolderCleanup() {
    if (!m_logCleanup) return;
    m_logCleanup->Stop(LogFolderCleanup::kStopLimitMs);
    m_logCleanup.reset();
}

void LauncherApp::InitHttpDefaults() {
    tranche::Tranche::GlobalInit();
    m_headers.emplace("User-Agent: ",
                      "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                      "Chrome/85.0.4183.102 Safari/537.36 corv_ex/ netcore");
    m_headers.emplace("Expect:", "");
    HttpDefaults::SetRequestHeaders(m_headers);
}

std::wstring LauncherApp::GetRootDirectory(std::wstring& out, const std::string& tag) {
    if (!g_rootCache.empty() && tag.empty()) return out = g_rootCache;
    std::string opId;
    GAMELAUNCHER::ChannelContext::ReadOpId(opId);
    if (opId == ChannelIds::MicrosoftStore) {
        g_rootCache = ChannelDataFolder(L"MicrosoftStore");
        return out = g_rootCache;
    }
    if (opId == ChannelIds::MicrosoftZT3282 || opId == ChannelIds::MicrosoftZT3283) {
        if (tag == "408") return out = GetExeDirectory();
        g_rootCache = ChannelDataFolder(L"MicrosoftZT");
        return out = g_rootCache;
    }
    g_rootCache = GetExeDirectory();
    return out = g_rootCache;
}

bool LauncherApp::CheckPendingCoreUpdate() {
    std::wstring updater = GetExeDirectory() + L"yvDorma.exe";
    if (!FileExists(updater)) return false;
    std::wstring marker = GetExeParentDirectory() + L"dorma.dat";
    if (!FileExists(marker)) return false;
    std::string text = ReadFileHead(marker, 4095);
    if (text.empty()) return false;
    Json::Value root;
    std::string reason;
    if (!ParseJsonValue(text, &root, &reason)) {
        // The log opens later: Init writes the reason.
        m_dormaError = reason;
        return false;
    }
    if (!root.isObject()) return false;
    const Json::Value& ver = root["ver"];
    if (!(ver.isInt() && (ver.type() == Json::intValue || ver.type() == Json::uintValue) && ver.asInt() > 0))
        return false;
    return StartHiddenProgram(updater, L" /frupgrade=3 ", GetExeDirectory());
}

bool LauncherApp::NeedsBrowserCache(std::wstring& cacheFolder) {
    std::string opId;
    GAMELAUNCHER::ChannelContext::ReadOpId(opId);
    if (opId != ChannelIds::MicrosoftStore && opId != ChannelIds::GameHallMobileGame &&
        opId != ChannelIds::Orvell && opId != ChannelIds::BRUMBY)
        return false;
    std::wstring root;
    GetRootDirectory(root, "");
    if (!root.empty()) cacheFolder = root + L"cefcachegame";
    return true;
}

bool LauncherApp::InitChannel(InstanceLink* link) {
    int error = 0;
    std::wstring sguid = link ? link->sguid() : std::wstring();
    if (m_context.Init(sguid, error)) return true;
    WriteLog(L"%ls", L"[launcher app] channel init failed.");
    if (LauncherExitCode != 159)
        MessageBoxW(nullptr, L"Program initialization failed, please try again\uff01", L"Warning", MB_OK);
    return false;
}

void LauncherApp::FillWindowHost() {
    LauncherWndHost& host = m_wndHost;
    host.ExitApp = [this](bool quit, bool report) { ExitApp(quit, report); };
    host.ReportChannelAbortAndExit = [this](bool quit, bool report) {
        ReportChannelAbortAndExit(quit, report);
    };
    host.ReportStartAndLaunch = [this] { ReportStartAndLaunch(); };
    host.ReportHardwareInfo = [this] { ReportHardwareInfo(); };
    host.PostStartGame = [this] { PostStartGame(); };
    host.IsGameExeExists = [this] { return IsGameExeExists(); };
    host.GetGameMainWindow = [this] { return GetGameMainWindow(); };
    host.GetLaunchStatus = [this] { return static_cast<int>(GetLaunchStatus()); };
    host.CloseGame = [this](bool terminate) { CloseGame(terminate); };
    host.BringGameToFront = [this] { BringGameToFront(); };
    host.ShowGameWindows = [this](bool show) { SetGameWindowsShown(show); };
    host.GetLauncherHwnd = [this] { return GetLauncherHwnd(); };
    host.RegisterInstanceWindow = [this](HWND hwnd, UINT activate, UINT param) {
        RegisterInstanceWindow(hwnd, activate, param);
    };
    host.TakeInstanceArgs = [this](WPARAM wParam, LPARAM lParam, std::string* text) {
        return TakeInstanceArgs(wParam, lParam, text);
    };
    host.ShowMessageBox = [this](const MsgBoxParams& params) { ShowMessageBox(params); };
    host.SetLauncherExitCode = [](int code) { LauncherExitCode = code; };
    host.CloseRequested = [this] { return OnLauncherCloseRequested(); };
    host.WindowDestroyed = [this](LauncherBaseWnd* wnd) { OnLauncherWindowDestroyed(wnd); };
    host.SessionEnding = [this] { EndForSession(); };
    host.HandleJovixCommandLine = m_channelServices.jovixCommandLine;
    // The service and join buttons open custom.dat's addresses as every other page is opened:
    // URL-decoded, web addresses only, never a program.
    host.OpenUrl = [](const std::string& url) { OpenUrlWithShell(url); };
}

HWND LauncherApp::CreateLauncherWindow() {
    FillWindowHost();
    if (!m_pLauncherWnd) m_pLauncherWnd = m_context.CreateLauncherWnd(m_wndHost);
    return m_pLauncherWnd ? m_pLauncherWnd->GetHWND() : nullptr;
}

bool LauncherApp::ReportStartAndLaunch() {
    appreport::Report("80002", "start program", 0, "success");
    return m_context.StartUpdateOrGame();
}

void LauncherApp::PostStartGame() { m_context.PostStartGame(); }

void LauncherApp::ExitApp(bool quit, bool notifyChannel) {
    WriteLog(L"[laun app] call exit app (%d,%d)", quit ? 1 : 0, notifyChannel ? 1 : 0);
    if (!quit) {
        if (m_pLauncherWnd) m_pLauncherWnd->ShowLauncher(false);
        return;
    }
    // A kick's restart notice the game's end would close before the player read it: the run ends
    // at its answer instead.
    if (m_pMsgBox && m_pMsgBox->WaitsForAnswerThatEndsRun() && ::IsWindow(m_pMsgBox->GetHWND())) {
        m_heldEndNotifiesChannel = notifyChannel;
        const bool wasHidden = !m_pMsgBox->InSight();
        if (!m_pMsgBox->KeepInSight()) {
            // A notice the player cannot see holds nothing: its window goes, and the run ends as its
            // answer would.
            WriteLogKept(L"%ls", L"[laun app] the restart notice cannot be shown where the player sees it: its "
                                 L"window is closed.");
            m_endWaitsForNotice = true;
            ::DestroyWindow(m_pMsgBox->GetHWND());
            return;
        }
        if (wasHidden)
            WriteLogKept(L"%ls", L"[laun app] the restart notice was hidden (its owner window minimised): it is "
                                 L"shown again.");
        if (!m_endWaitsForNotice)
            WriteLogKept(L"%ls", L"[laun app] the run's end waits for the player's answer to the restart notice "
                                 L"shown.");
        m_endWaitsForNotice = true;
        // The player answers in their time: a start meanwhile is handed over at once, as while the
        // game ran, rather than waiting for an end that waits for the player.
        NoteGameGone(false);
        return;
    }
    EndRun(notifyChannel, OwnEndCause());
}

std::wstring LauncherApp::OwnEndCause() {
    if (!m_endCause.empty()) return m_endCause;
    return std::wstring(L"the launcher's own end (its close button, a notice or the channel) while ") +
           GAMELAUNCHER::RunPhase::Name(m_context.Phase().Current());
}

void LauncherApp::NoteEndCause(const std::wstring& how) {
    if (m_endCause.empty()) m_endCause = how;
}

// The one exit of the run, whatever ends it: once only, after the player confirmed when the game
// never showed a window.
void LauncherApp::EndRun(bool notifyChannel, const std::wstring& how) {
    if (m_bExiting) return;
    m_bExiting = true;
    if (!m_bGameWindowFound && !m_context.ConfirmExit()) {
        m_bGameWindowFound = true;
        m_bExiting = false;
        return;
    }
    // The ending is recorded once, with the code it began with: the run-end guard ends the process
    // with it if the rest of the exit is held.
    m_context.Phase().RecordEnding(LauncherExitCode);
    // An ending launcher takes no hand-over and shows nothing more; a start that meets it waits for
    // its end instead of being refused.
    if (m_pLink) m_pLink->BeginEnding();
    HideWindowsForExit();
    WriteLogKept(L"[laun app] the run ends: %ls (exit code %d).", how.c_str(), LauncherExitCode);
    Uninit(notifyChannel);
    WriteLog(L"%ls", L"[laun app] after uninit");
    CloseLauncherWindow();
}

// The launcher window and its notices go as the exit begins: the exit's bounded waits (the game
// core's stop, the instance link's listener, the channel's partner) run with nothing of the launcher
// on screen. A window the player closed once stayed up, not answering, for seconds.
void LauncherApp::HideWindowsForExit() { EnumThreadWindows(GetCurrentThreadId(), &HideShownWindow, 0); }

bool LauncherApp::OnLauncherCloseRequested() {
    if (m_bExiting) return true;
    EndRun(true, L"a close from another program (WM_CLOSE to the launcher window)");
    // The exit closes the window at its end; a refused confirmation keeps it.
    return false;
}

void LauncherApp::OnLauncherWindowDestroyed(LauncherBaseWnd* wnd) {
    if (m_pLauncherWnd == wnd) m_pLauncherWnd = nullptr;
    m_context.ForgetLauncherWnd(wnd);
    // The loop ends with the window: what is left of the process is bounded from here.
    m_context.Phase().NoteTearDown(GAMELAUNCHER::RunPhase::kTearDownMs);
}

void LauncherApp::EndAfterLoop(const std::wstring& how) {
    if (m_bExiting) return;
    // Nothing can answer a confirmation any more.
    m_bGameWindowFound = true;
    HWND hwnd = GetLauncherHwnd();
    EndRun(true, how);
    // No loop takes the close the exit posted: the window goes now.
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    // The quit messages of the exit and of the window's end are taken away: what runs after the
    // loop (the browser library's end) must not meet them.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void LauncherApp::EndForSession() {
    m_bGameWindowFound = true;
    EndRun(true, L"the session ends (WM_ENDSESSION: a logoff or a shutdown)");
    // The system ends the process once the window has answered: the log's end is written now.
    if (m_endProcess) m_endProcess(L"[laun app] the session ends: the process ends now.", LauncherExitCode);
}

void LauncherApp::CloseLauncherWindow() {
    HWND hwnd = m_pLauncherWnd ? m_pLauncherWnd->GetHWND() : nullptr;
    m_pLauncherWnd = nullptr;
    if (hwnd && IsWindow(hwnd)) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
    } else {
        // Without a launcher window nothing else would ever end the message loop.
        PostQuitMessage(0);
    }
}

void LauncherApp::ReportChannelAbortAndExit(bool quit, bool notifyChannel) {
    appreport::Report("80016", "download patch update", 0, "\u6e20\u9053sdk\u4e2d\u9014\u9000\u51fa!");
    ExitApp(quit, notifyChannel);
}

void LauncherApp::RestartApp(const std::wstring& arguments) {
    m_bRestart = true;
    m_strRestartArgs = arguments;
    WriteLog(L"[laun app] call exit app (%d,%d)", 1, 1);
    EndRun(true, L"a restart of the launcher");
}

// What the next start needs goes first: the game core and the update stopped (each bounded), the
// instance lock and the launcher's place given back; then the partner told and the channel ended;
// network work (the exit report) last, on a thread of its own, waited for only once the window has
// gone (FinishNetworkWork, within the tear-down's bound). The exit report once came first and held
// the next start behind a collection endpoint that did not answer.
void LauncherApp::Uninit(bool notifyChannel) {
    m_context.StopRun();
    if (m_pLink) m_pLink->Stop(3000);
    if (notifyChannel) m_context.OnNotifyExit();
    m_context.UninitChannel();
    MonitorWarnMgr::GetInstance().Stop();
    if (m_pLink) {
        if (m_bRestart) m_pLink->Relaunch(m_strRestartArgs);
        std::lock_guard<std::mutex> hold(m_linkLock);
        m_pLink = nullptr;
    }
    SendExitReport();
    appreport::Stop();
    // The upload of the game's logs, the exit report or a download (a payment QR image the channel
    // just dropped) may still use libcurl: its global state goes after them.
    if (m_context.GameLogUploadRunning() || !m_exitReport->Ended() || RunningTransfers::Count() > 0)
        m_bHttpUninitPending = true;
    else
        tranche::Tranche::GlobalUnInit();
}

void LauncherApp::SendExitReport() {
    auto report = m_exitReport;
    report->Begin();
    try {
        std::thread([report] {
            try {
                appreport::ReportNow("80003", "exit", 0, "");
            } catch (...) {
                WriteLog(L"%ls", L"[laun app] the exit report ended by an exception");
            }
            report->End();
        }).detach();
    } catch (...) {
        WriteLog(L"%ls", L"[laun app] no thread for the exit report: not sent");
        report->End();
        return;
    }
}

// After the launcher window went and the loop ended, within the tear-down's bound: the window
// thread never waits for the network while the window could still be on screen.
bool LauncherApp::WaitForExitReport() {
    if (m_exitReport->WaitEndedWithin(kExitReportWaitMs)) return true;
    WriteLog(L"[laun app] the exit report (80003) has not ended within %u ms: the exit goes on without it",
             static_cast<unsigned>(kExitReportWaitMs));
    return false;
}

bool LauncherApp::FinishNetworkWork() {
    if (!m_context.WaitForGameLogUpload()) {
        WriteLog(L"%ls", L"[laun app] the game log upload did not end by its deadline");
        return false;
    }
    if (!WaitForExitReport()) return false;
    // A dropped download notices its cancel within about a second.
    if (!RunningTransfers::WaitEnded(kDownloadEndWaitMs)) {
        WriteLog(L"[laun app] a transfer (a download or the hardware report) still runs %u ms after the run's end: "
                 L"libcurl is not cleaned up",
                 static_cast<unsigned>(kDownloadEndWaitMs));
        return false;
    }
    if (m_bHttpUninitPending) {
        m_bHttpUninitPending = false;
        tranche::Tranche::GlobalUnInit();
    }
    return true;
}

bool LauncherApp::BoxInUse(MsgBoxWnd* box) const {
    return box->InCallback() ||
           std::find(m_modalBoxes.begin(), m_modalBoxes.end(), box) != m_modalBoxes.end();
}

void LauncherApp::DeleteRetiredBoxes() {
    for (auto it = m_retiredBoxes.begin(); it != m_retiredBoxes.end();) {
        if (BoxInUse(*it)) {
            ++it;
        } else {
            delete *it;
            it = m_retiredBoxes.erase(it);
        }
    }
}

void LauncherApp::ShowBox(MsgBoxParams params, bool modal) {
    DeleteRetiredBoxes();
    if (m_pMsgBox) {
        MsgBoxWnd* old = m_pMsgBox;
        m_pMsgBox = nullptr;
        if (BoxInUse(old)) {
            // Its callback or its modal loop is still running further up the stack: ask its window
            // to close (which ends that loop), delete it once the stack has unwound.
            old->Retire();
            if (old->GetHWND() && IsWindow(old->GetHWND())) ::PostMessageW(old->GetHWND(), WM_CLOSE, 0, 0);
            m_retiredBoxes.push_back(old);
        } else {
            old->Retire();
            if (old->GetHWND() && IsWindow(old->GetHWND())) ::DestroyWindow(old->GetHWND());
            delete old;
        }
    }
    bool single = params.singleButton;
    HWND parent = params.parent;
    std::wstring title = params.title;
    MsgBoxParams fallback = params;
    MsgBoxWnd* box = new MsgBoxWnd(std::move(params));
    if (!box->Create(parent, title.c_str(),
                     WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU,
                     WS_EX_TOPMOST)) {
        // Its skin could not be read or built: a notice nobody can answer would leave the run
        // waiting for ever, so the system's box asks instead.
        WriteLogKept(L"[launcher app] the notice %ls could not be made (%ls); the system's message box shows it.",
                     fallback.skin.c_str(),
                     box->GetSkinError().empty() ? L"its window was not created" : box->GetSkinError().c_str());
        delete box;
        ShowSystemBox(std::move(fallback), modal);
        return;
    }
    m_pMsgBox = box;
    if (fallback.runEndsAtAnswer) {
        box->SetOnRunEndingBoxGone([this, callback = fallback.callback, tag = fallback.tag](bool answered) {
            OnRunEndingNoticeGone(answered, callback, tag);
        });
    }
    if (modal && single) box->HideCancelButton();
    box->CenterWindow();
    if (!modal) {
        box->ShowWindow(true);
        return;
    }
    m_modalBoxes.push_back(box);
    box->ShowModal();
    m_modalBoxes.pop_back();
    DeleteRetiredBoxes();
}

void LauncherApp::OnRunEndingNoticeGone(bool answered, const NoticeCallback& callback, int tag) {
    // The run ends already: the notice went with it.
    if (m_bExiting) return;
    if (!answered)
        WriteLogKept(L"%ls", L"[laun app] the restart notice went without an answer (its window ended): the run ends "
                             L"as its answer would.");
    // Not inside the window's destruction: on a later turn of the loop.
    auto finish = [this, answered, callback, tag] {
        if (m_bExiting) return;
        if (!answered && callback) {
            std::wstring reply;
            try {
                callback(L"cancle", L"", reply, tag);
            } catch (...) {
            }
        }
        // An end the notice held goes on, whatever its answer did.
        if (m_endWaitsForNotice && !m_bExiting) EndRun(m_heldEndNotifiesChannel, OwnEndCause());
    };
    if (!m_context.PostToUi(finish)) finish();
}

void LauncherApp::ShowSystemBox(MsgBoxParams params, bool modal) {
    auto ask = [](const MsgBoxParams& notice, bool oneButton) {
        // Never the desktop as owner: the system box would disable it.
        HWND owner = notice.parent;
        if (owner == ::GetDesktopWindow() || !::IsWindow(owner)) owner = nullptr;
        UINT type = (oneButton ? MB_OK : MB_OKCANCEL) | MB_TOPMOST | MB_SETFOREGROUND;
        int pressed = ::MessageBoxW(owner, notice.content.c_str(), notice.title.c_str(), type);
        WriteLog(L"[launcher app] the system's message box for the notice %ls was answered with %d.",
                 notice.skin.c_str(), pressed);
        if (!notice.callback) return;
        std::wstring reply;
        try {
            notice.callback(pressed == IDOK ? L"" : L"cancle", L"", reply, notice.tag);
        } catch (...) {
        }
    };
    if (modal) {
        ask(params, params.singleButton);
        return;
    }
    // A notice that does not wait for its answer is asked on a later turn of the loop: its caller
    // returns first, and the callback never ends the run inside a window's own code.
    auto notice = std::make_shared<MsgBoxParams>(std::move(params));
    // Without the run controller's window (never after its construction) it is asked at once.
    if (!m_context.PostToUi([ask, notice] { ask(*notice, false); })) ask(*notice, false);
}

void LauncherApp::ShowMessageBox(MsgBoxParams params) { ShowBox(std::move(params), false); }

void LauncherApp::ShowMessageBoxModal(MsgBoxParams params) { ShowBox(std::move(params), true); }

HWND LauncherApp::GetLauncherHwnd() { return m_pLauncherWnd ? m_pLauncherWnd->GetHWND() : nullptr; }

void LauncherApp::RegisterInstanceWindow(HWND hwnd, UINT activateMsg, UINT paramMsg) {
    if (m_pLink) m_pLink->Register(hwnd, activateMsg, paramMsg);
}

bool LauncherApp::TakeInstanceArgs(WPARAM wParam, LPARAM lParam, std::string* text) {
    return m_pLink && m_pLink->TakePostedText(wParam, lParam, text);
}

bool LauncherApp::IsSecondaryInstance() { return m_pLink && m_pLink->IsSecondary(); }

void LauncherApp::NoteGameGone(bool gone) {
    std::lock_guard<std::mutex> hold(m_linkLock);
    if (m_pLink) m_pLink->NoteGameGone(gone);
}

HANDLE LauncherApp::LaterStartEvent() { return m_pLink ? m_pLink->LaterStartEvent() : nullptr; }

HWND LauncherApp::GetGameMainWindow() {
    // A window of a game that has ended is no game window.
    for (HWND window : m_context.GetGameWindows())
        if (IsWindow(window)) return window;
    return nullptr;
}

bool LauncherApp::BringGameToFront() {
    bool any = false;
    for (HWND w : m_context.GetGameWindows()) {
        if (!IsWindow(w)) continue;
        any = true;
        // Not SetForegroundWindow: Windows refuses it to a launcher in the background, and the game
        // stayed behind. The topmost toggle raises the window from any process.
        BringWindowToFront(w, false);
    }
    return any;
}

void LauncherApp::SetGameWindowsShown(bool show) {
    int count = 0;
    for (HWND w : m_context.GetGameWindows()) {
        if (!IsWindow(w)) continue;
        ShowWindow(w, show ? SW_SHOW : SW_HIDE);
        ++count;
    }
    // A line for each change only: a lobby's burst of boss keys wrote one line each.
    const std::wstring line = count ? L"[launcher app] show:" + std::to_wstring(show ? 1 : 0) + L"," +
                                          std::to_wstring(count)
                                    : std::wstring(L"[launcher app] hwnd is null");
    if (line == m_gameWindowsShownLine) return;
    m_gameWindowsShownLine = line;
    WriteLog(L"%ls", line.c_str());
}

void LauncherApp::CloseGame(bool terminate) {
    if (terminate) {
        m_context.TerminateGame();
        return;
    }
    HWND w = GetGameMainWindow();
    if (w && IsWindow(w)) PostMessageW(w, WM_CLOSE, 0, 0);
}

bool LauncherApp::IsGameExeExists() {
    auto p = m_context.params();
    if (!p) return false;
    return FileExists(Utf8ToWide(p->game_root_path + p->exe_name));
}

void LauncherApp::ReportHardwareInfo() {
    std::wstring root;
    GetRootDirectory(root, "");
    HardwareInfoReporter(root + L"hardConfig.ini").Start();
}

void LauncherApp::SetOpenAfterExitEpic(const std::string& nameSpace) {
    if (nameSpace.empty()) return;
    m_strOpenAfterExit = "com.epicgames.launcher://apps/" + nameSpace + "%3A" + kEpicItemId + "%3A" +
                         kEpicArtifactId + "?action=launch&silent=true";
}

// ---- languages ----

std::string LauncherApp::StartupLanguage(const std::wstring& saved, MachineSource& machine) {
    std::wstring lang = saved;
    if (lang.empty()) GetUiLanguageCode(lang, machine);
    return WideToUtf8(lang);
}

std::wstring LauncherApp::ReadLanguageSetting() {
    std::wstring root;
    GetRootDirectory(root, "");
    return GAMELAUNCHER::ReadIniText(root + L"hardConfig.ini", L"General", L"lang_name", 259);
}

void LauncherApp::SaveLanguageSetting() {
    std::wstring root;
    GetRootDirectory(root, "");
    GAMELAUNCHER::WriteIniText(root + L"hardConfig.ini", L"General", L"lang_name",
                          Utf8ToWide(m_strLanguage));
}

void LauncherApp::LoadUiResources() {
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    resources.SetResourcePath(GetExeDirectory() + L"res\\");
    std::wstring why;
    if (!resources.LoadResource(L"res.xml", &why))
        WriteLogKept(L"[launcher app] the skin list cannot be read: %ls", why.c_str());
    LoadLanguageList();
    resources.SetLanguage(Utf8ToWide(m_strLanguage));
    resources.LoadLanguageJson(GetCurrentLanguageText().c_str());
    // The windows reload their texts through this query when the language changes.
    static LanguageFileTextQuery query(
        [this](const std::wstring& language) { return GetLanguageText(WideToUtf8(language)); });
    resources.SetTextQueryCallback(&query);
}

void LauncherApp::LoadLanguageList() {
    std::string bytes = SkinFileBytes(L"XML_LANG_LIST");
    if (bytes.empty()) return;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8)) return;
    std::string opId;
    GAMELAUNCHER::ChannelContext::ReadOpId(opId);
    bool qvPrefix = opId == ChannelIds::MicrosoftStore || opId == ChannelIds::MicrosoftZT3282 ||
                    opId == ChannelIds::MicrosoftZT3283;
    pugi::xml_node first = doc.child("language").child("item");
    for (pugi::xml_node item = first; item; item = item.next_sibling()) {
        if (item.type() != pugi::node_element) continue;
        std::string key = item.attribute("key").as_string();
        if (key.empty()) continue;
        std::string js = qvPrefix ? "lang//qv-" + key + "//lang.js" : "lang//" + key + "//lang.js";
        m_langJsPaths.emplace(key, js);
        m_webLocales.emplace(key, item.attribute("web_local").as_string());
        m_langNames.emplace(key, Utf8ToWide(item.child_value()));
        m_langKeys.push_back(key);
    }
}

std::string LauncherApp::GetLanguageText(const std::string& key) {
    const std::wstring id = Utf8ToWide(key);
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    std::string bytes;
    bool tooLarge = false;
    if (resources.GetResourceFile(id).empty() || !resources.ReadFile(id, bytes, kMaxLanguageFileBytes, &tooLarge)) {
        if (tooLarge)
            WriteLog(L"[language] the language file of %ls is larger than %u bytes, the texts stay", id.c_str(),
                     static_cast<unsigned>(kMaxLanguageFileBytes));
        return std::string();
    }
    return bytes.substr(0, bytes.find('\0'));
}

std::string LauncherApp::GetCurrentLanguageText() { return GetLanguageText(m_strLanguage); }

bool LauncherApp::SetLanguage(const std::string& key) {
    if (key == m_strLanguage) return false;
    if (!m_langJsPaths.count(key)) return false;
    m_strLanguage = key;
    ApplyLanguage(key);
    SaveLanguageSetting();
    return true;
}

void LauncherApp::ApplyLanguage(const std::string& key) {
    std::wstring wide = Utf8ToWide(key);
    DuiLib::CResourceManager& resources = DuiLib::CResourceManager::GetInstance();
    if (resources.GetLanguage() != wide) {
        resources.SetLanguage(wide);
        resources.LoadLanguageJson(GetLanguageText(key).c_str());
    }
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageW(BSF_POSTMESSAGE, &recipients, LanguageChangedMsg(), kLanguageChangedParam,
                            kLanguageChangedParam);
}

size_t LauncherApp::GetLanguageList(std::map<std::string, std::wstring>& names,
                                    std::vector<std::string>& keys) {
    names = m_langNames;
    keys = m_langKeys;
    return names.size();
}

std::string LauncherApp::GetWebLocale() {
    auto it = m_webLocales.find(m_strLanguage);
    return it == m_webLocales.end() ? std::string() : it->second;
}

std::string LauncherApp::GetLangJsPath(const std::string& key) {
    auto it = m_langJsPaths.find(key);
    return it == m_langJsPaths.end() ? std::string() : it->second;
}

std::string LauncherApp::GetCurrentLangJsPath() { return GetLangJsPath(m_strLanguage); }
