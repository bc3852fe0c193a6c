/*
 * Links the ZT SDK's events with the game, the launcher's exit and a tiny cover window. CheckArgs
 * starts the SDK and waits for ZT_init, which is taken on the calling thread under m_initLock;
 * other events are posted to the UI thread and end in OnZTAPICallback. Requests come in through
 * HandleAcMsg and OpenPayPage, and those that open an SDK view put up the cover first. The login,
 * payment, rating-view and anti-addiction events take it down again and give the game back its
 * input.
 */
#include "MicrosoftZTChannelState.h"

#include <json/json.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <functional>

#include "ChannelContext.h"
#include "ChannelHost.h"
#include "ChannelParams.h"
#include "LauncherBaseWnd.h"
#include "MicrosoftZTBoxShowWnd.h"
#include "PumpingWait.h"
#include "ZTLoginTopWnd.h"
#include "ZtSdkHelper.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/shell_link.h"
#include "foundation/string_util.h"
#include "foundation/thread_dispatcher.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kTag[] = L"[microsoft ZT channel state]";
const wchar_t kAliasFolder[] = L"%localappdata%\\Microsoft\\WindowsApps";

// Yes needs both parts: code 0 with "1" passes, while code 0 with an empty text or code 1 with "1"
// does not.
bool SaysYes(int code, const std::string& result) { return code == 0 && !result.empty() && result[0] == '1'; }

// A result text that may carry the player's login: only its length reaches the log.
std::wstring Masked(const std::string& text) { return L"***(" + std::to_wstring(text.size()) + L")"; }
}  // namespace

MicrosoftZTChannelState::MicrosoftZTChannelState(ChannelSeams seams)
    : MicrosoftEditionChannelState(kTag, std::wstring(), seams) {
    // A failure leaves m_uiThread null, which TakeSdkEvent tests before posting. The init answer
    // does not use the dispatcher, so the start can still succeed.
    try {
        m_uiThread.reset(new ThreadDispatcher());
    } catch (...) {
        WriteLog(L"%ls no way to the UI thread: the SDK's events will be dropped.", kTag);
    }
}

MicrosoftZTChannelState::~MicrosoftZTChannelState() {
    // Nothing the SDK sends later reaches this object.
    ZtSdkHelper::GetInstance().ClearCallback();
    // The lock lets a TakeInitAnswer already in progress finish before the event handle it signals
    // is closed.
    std::lock_guard<std::mutex> hold(m_initLock);
    m_initWaiting = false;
    if (m_initEvent) CloseHandle(m_initEvent);
    m_initEvent = nullptr;
}

bool MicrosoftZTChannelState::Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) {
    const bool ok = CommonChannelState::Init(ctx, std::move(params));
    // A link that cannot be made does not fail the start: the base's result is returned unchanged.
    if (ok) CreateDesktopLink(AnsiToWide(m_spParams ? m_spParams->op_game_name : std::string()));
    return ok;
}

// A missing configuration counts as a visible window, so only an explicit wnd_visible of 0 turns
// the update off.
bool MicrosoftZTChannelState::NeedGameUpdate() { return !m_spConfig || m_spConfig->wnd_visible != 0; }

// The program only: the SDK is set up, and the start waits for its answer.
int MicrosoftZTChannelState::CheckArgs(const std::map<std::wstring, std::wstring>&) {
    {
        std::lock_guard<std::mutex> hold(m_initLock);
        // An auto-reset event that starts unsignalled: an answer arriving before the wait begins
        // stays recorded in it.
        m_initEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!m_initEvent) {
            WriteLog(L"%ls ConnectGameLobby CreateEvent Error: %d", kTag, static_cast<int>(GetLastError()));
            Uninit();
            return kArgsMissingValue;
        }
        // Both flags are set before the SDK's Init, because TakeInitAnswer drops an answer that
        // finds m_initWaiting false, even one given during that call.
        m_initOk = false;
        m_initWaiting = true;
    }
    ZtSdkHelper& sdk = ZtSdkHelper::GetInstance();
    sdk.SetLibraryFolder(LibraryFolder());
    sdk.Init(m_spParams ? m_spParams->op_app_id : std::string(),
             [this](const std::string& event, int code, const std::string& result) {
                 return TakeSdkEvent(event, code, result);
             });
    // A yes given during Init skips the wait; a refusal given that early has already signalled the
    // event.
    if (!m_initOk) WaitPumpingMessages(m_initEvent, InitLimitMs());
    {
        // From here on a late answer changes nothing: the start-up is decided.
        std::lock_guard<std::mutex> hold(m_initLock);
        m_initWaiting = false;
        CloseHandle(m_initEvent);
        m_initEvent = nullptr;
    }
    if (m_initOk) {
        m_ready = true;
        sdk.LoadExitAdvert(m_spParams ? m_spParams->zt_exit_advertise : std::string());
        return kArgsOk;
    }
    WriteLog(L"%ls Microsoft ZT init or callback Failed!", kTag);
    Uninit();
    return kArgsMissingValue;
}

bool MicrosoftZTChannelState::TakeSdkEvent(const std::string& event, int code, const std::string& result) {
    // Not posted, because the UI thread may be waiting in CheckArgs for this very answer.
    if (event == "ZT_init") return OnZTAPICallback(event, code, result);
    // Windows, the game link and the exit belong to the UI thread; the events keep their order.
    if (m_uiThread) {
        // Captured by value, since the posted call can run after the caller's strings are gone.
        m_uiThread->Post(0, [this, event, code, result] { OnZTAPICallback(event, code, result); });
    }
    return true;
}

void MicrosoftZTChannelState::TakeInitAnswer(int code, const std::string& result) {
    std::lock_guard<std::mutex> hold(m_initLock);
    if (!m_initWaiting) return;
    if (SaysYes(code, result)) {
        m_initOk = true;
    } else {
        WriteLog(L"%ls ZT Init result --- code: %d; result: %ls", kTag, code, Utf8ToWide(result).c_str());
    }
    // Signalled for a refusal too, so the start does not sit out the whole time limit.
    if (m_initEvent) SetEvent(m_initEvent);
}

std::string MicrosoftZTChannelState::BuildSdkResultJson(const std::string& event, int code, const std::string& result) {
    Json::Value message(Json::objectValue);
    message["code"] = code;
    message["msg"] = result;
    message["zt_callback"] = event;
    Json::StreamWriterBuilder builder;
    std::string text = Json::writeString(builder, message);
    std::string oneLine;
    oneLine.reserve(text.size());
    // Only the writer's layout breaks are dropped. A line break inside a value is already escaped
    // as a backslash and an n, so the result's text survives.
    for (char c : text)
        if (c != '\n') oneLine += c;
    return oneLine;
}

void MicrosoftZTChannelState::SendResultToGame(const std::string& event, int code, const std::string& result) {
    Host().SendToGame(BuildSdkResultJson(event, code, result));
}

bool MicrosoftZTChannelState::OnZTAPICallback(const std::string& event, int code, const std::string& result) {
    if (event == "ZT_init") {
        TakeInitAnswer(code, result);
    } else if (event == "ZT_Login") {
        WriteLog(L"%ls ZT Login result --- code: %d; result: %ls", kTag, code, Masked(result).c_str());
        SendResultToGame(event, code, result);
        SetCoverWindow(false, false);
    } else if (event == "ZT_PayInfo") {
        // The payment's result is only logged in this branch; unlike the login and rating results,
        // it is not forwarded to the game.
        SetCoverWindow(false, false);
        WriteLog(L"%ls OnZTAPICallback ZT_PayInfo code: %d; result: %ls", kTag, code, Utf8ToWide(result).c_str());
    } else if (event == "ZT_IsRating") {
        WriteLog(L"%ls ZT is rating result --- code: %d; result: %ls", kTag, code, Utf8ToWide(result).c_str());
        // The game gets a plain yes or no as the code: 0 with "1" is sent as 1, and 0 with "0" as
        // 0. The result text goes along unchanged.
        SendResultToGame(event, SaysYes(code, result) ? 1 : 0, result);
    } else if (event == "ZT_RatingView") {
        SetCoverWindow(false, false);
        WriteLog(L"%ls ZT rating view result --- code: %d; result: %ls", kTag, code, Utf8ToWide(result).c_str());
        SendResultToGame(event, SaysYes(code, result) ? 1 : 0, result);
    } else if (event == "ZT_antiAddiction_CloseGame") {
        SetCoverWindow(false, false);
        WriteLog(L"%ls ZT_antiAddiction_CloseGame: %ls", kTag, Utf8ToWide(result).c_str());
        ChannelHost& host = Host();
        // A running game is asked to close by message, and the launcher's exit is left to
        // OnRevGameClosed. Without a game window the launcher exits at once.
        if (HWND game = host.GetGameMainWindow()) {
            host.PostToWindow(game, WM_CLOSE, 0, 0);
        } else {
            host.ExitApp(true, true);
        }
    }
    return true;
}

void MicrosoftZTChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    ZtSdkHelper& sdk = ZtSdkHelper::GetInstance();
    if (action == "ZT_Login") {
        // The login also disables the game window; the rating view and the bubble leave it
        // enabled.
        SetCoverWindow(true, true);
        sdk.Login();
    } else if (action == "ZT_IsRating") {
        sdk.IsRating();
    } else if (action == "ZT_RatingView") {
        SetCoverWindow(true, false);
        sdk.RatingView();
    } else if (action == "ZT_ShowBubble") {
        // Asked before the cover goes up, so a closed bubble leaves no cover behind.
        if (sdk.IsOpenBubble()) {
            SetCoverWindow(true, false);
            sdk.OpenBubble();
        } else {
            WriteLog(L"%ls HandleAcMsg action: ZT_ShowBubble, isOpenZtBubble return false!", kTag);
        }
    }
    // The base sees every action, including those handled above.
    CommonChannelState::HandleAcMsg(action, params);
}

void MicrosoftZTChannelState::ShowPrivilegeNotice() { MicrosoftZTBoxShowWnd::ShowBox(Shell()); }

void MicrosoftZTChannelState::OpenPayPage(const std::string& params) {
    Json::Value root;
    // Only the text "1" counts: a number 1, a missing key or unreadable JSON makes an ordinary
    // payment, and the SDK still gets the original params.
    const bool storeOnly = ParseJsonValue(params, &root) && root.isObject() &&
                           root["isOnlyMsPay"].isString() && root["isOnlyMsPay"].asString() == "1";
    if (storeOnly) {
        int count = 0;
        // A count that cannot be read does not stop the payment; only a known count above the
        // limit shows the notice instead.
        if (CountPrivileges(&count)) {
            WriteLog(L"%ls Windows User Privileg list count: %d", kTag, count);
            if (count > kStoreOnlyPrivilegeLimit) {
                ShowPrivilegeNotice();
                return;
            }
        }
    }
    SetCoverWindow(true, true);
    ZtSdkHelper::GetInstance().Pay(params, storeOnly);
}

// The cover object goes with its window, so m_cover can still hold an old address. Use the pointer
// only after this test.
bool MicrosoftZTChannelState::CoverExists() const { return m_cover && m_coverWindow && IsWindow(m_coverWindow); }

HWND MicrosoftZTChannelState::CoverWindow() const { return CoverExists() ? m_coverWindow : nullptr; }

void MicrosoftZTChannelState::SetCoverWindow(bool show, bool disableGame) {
    HWND game = Host().GetGameMainWindow();
    if (show) {
        if (!CoverExists()) {
            // The old object went with its window.
            m_cover = new ZTLoginTopWnd();
            m_coverWindow = m_cover->CreateCover();
            if (!m_coverWindow) {
                // No window exists to delete the object, so it is freed here. The game has not
                // been disabled yet and stays usable.
                delete m_cover;
                m_cover = nullptr;
                WriteLog(L"%ls the cover window could not be made.", kTag);
                return;
            }
        }
        if (game && ::IsWindowVisible(game)) {
            if (disableGame) {
                // The game is made topmost before the cover, so the cover, placed afterwards,
                // lands above it.
                SetWindowPos(game, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
                EnableWindow(game, FALSE);
            }
            RECT rc{};
            GetWindowRect(game, &rc);
            // One pixel at the game's centre: a window from 100 to 900 across and 50 to 650 down
            // puts it at 500, 350.
            SetWindowPos(m_coverWindow, HWND_TOPMOST, rc.left + (rc.right - rc.left) / 2,
                         rc.top + (rc.bottom - rc.top) / 2, 1, 1, SWP_SHOWWINDOW);
            return;
        }
        SetWindowPos(m_coverWindow, HWND_TOPMOST, 0, 0, 1, 1, SWP_NOMOVE);
        m_cover->CenterWindow();
        m_cover->ShowWindow(true, true);
        return;
    }
    if (CoverExists()) {
        SetWindowPos(m_coverWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE);
        m_cover->ShowWindow(false, true);
    }
    // Runs even when no cover exists, so the game is enabled and leaves the topmost band whatever
    // became of the cover.
    if (game && IsWindow(game)) {
        EnableWindow(game, TRUE);
        SetWindowPos(game, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
        // The game takes the foreground back from the SDK's window.
        const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        const DWORD gameThread = GetWindowThreadProcessId(game, nullptr);
        // Windows restricts who may take the foreground; sharing the input state of the foreground
        // thread helps the request succeed. A thread cannot be attached to itself, and only a
        // successful attachment is undone.
        const bool attached =
            foregroundThread && foregroundThread != gameThread && AttachThreadInput(foregroundThread, gameThread, TRUE);
        SetForegroundWindow(game);
        if (attached) AttachThreadInput(foregroundThread, gameThread, FALSE);
    }
}

bool MicrosoftZTChannelState::StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                        IGameEventSink* sink) {
    const bool started = CommonChannelState::StartGame(std::move(bridge), std::move(params), sink);
    // Only after a successful start, so a failed one leaves the launcher window as it was.
    if (started && m_pWnd) m_pWnd->ShowLauncher(false);
    return started;
}

void MicrosoftZTChannelState::OnRevGameClosed() {
    if (CoverExists()) m_cover->CloseCover();
    // Cleared before the exit, so a later SetCoverWindow cannot take the closed cover for a live
    // one.
    m_cover = nullptr;
    m_coverWindow = nullptr;
    Host().ExitApp(true, true);
}

// The advert first: it needs the library, which goes afterwards.
void MicrosoftZTChannelState::OnNotifyExit() {
    ZtSdkHelper& sdk = ZtSdkHelper::GetInstance();
    sdk.OpenExitAdvert();
    sdk.Unload();
}

std::wstring MicrosoftZTChannelState::DesktopFolder() const {
    wchar_t folder[MAX_PATH] = {};
    // An empty result tells CreateDesktopLink to give up quietly, without setting its flag.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, folder))) return std::wstring();
    return folder;
}

void MicrosoftZTChannelState::CreateDesktopLink(const std::wstring& name) {
    const std::wstring ini = Host().GetRootDirectory("") + L"hardConfig.ini";
    // The flag makes the link a one-time gift: a player who deletes it does not get it back at the
    // next start.
    if (GetPrivateProfileIntW(L"ZTData", L"DesktopLink", 0, ini.c_str()) == 1) return;
    const std::wstring target = std::wstring(kAliasFolder) + L"\\" + name + L".exe";
    wchar_t expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(target.c_str(), expanded, MAX_PATH);
    // The length counts the closing null, so 260 still fits the buffer, while a larger value is
    // the size needed and the text is unusable.
    if (length == 0 || length > MAX_PATH || !PathFileExistsW(expanded)) {
        WriteLog(L"%ls game link file path not exist: %ls", kTag, target.c_str());
        return;
    }
    const std::wstring desktop = DesktopFolder();
    if (desktop.empty()) return;
    // The link keeps the unexpanded alias path, so it follows the player's profile.
    const std::wstring icon = GetExeDirectory() + L"res\\img\\icon.ico";
    const std::wstring linkName = name + L".lnk";
    // The flag is written only after success, so a failed attempt is repeated at the next Init.
    if (CreateShortcut(target.c_str(), desktop.c_str(), linkName.c_str(), kAliasFolder, nullptr, icon.c_str(), 0,
                       nullptr, SW_SHOWNORMAL)) {
        WritePrivateProfileStringW(L"ZTData", L"DesktopLink", L"1", ini.c_str());
    }
}

std::string MicrosoftZTChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        // Empty defaults take the place of absent parameters, so the three keys are written either
        // way.
        const ChannelParams empty;
        const ChannelParams& p = m_spParams ? *m_spParams : empty;
        v["zt_paycallback_id"] = p.zt_paycallback_id;
        v["exe_extra_parame"] = p.exe_extra_parame;
        v["kyr_server_id"] = p.kyr_server_id;
    });
}

}  // namespace GAMELAUNCHER
