#include "game_loader_wnd.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <wininet.h>

#include <cstdlib>
#include <vector>

#include <duilib/UILog.h>

#include "common_utils.h"
#include "hall_copy_data.h"
#include "ie_browser_ui.h"
#include "json_text.h"
#include "launch_request.h"
#include "loader_constants.h"
#include "loader_main.h"
#include "loader_messages.h"
#include "loader_settings.h"
#include "logger.h"
#include "web_browser_event.h"
#include "window_utils.h"

namespace {

GameLoaderWnd::NoticeBox& NoticeBoxFunction() {
    static GameLoaderWnd::NoticeBox box;
    return box;
}

// MinGW's wininet.h lacks this value of INTERNET_OPTION_SUPPRESS_BEHAVIOR.
const DWORD kSuppressCookiePersist = 3;

void LogKitLine(const wchar_t* line) { LOADER_LOG(kLogError, std::wstring(line)); }

// Waits for the started launcher: first until it is ready for input, then for its window.
const DWORD kInputIdleWaitMs = 10000;
const DWORD kWindowSearchMs = 15000;
const DWORD kWindowSearchStepMs = 100;
// How long the window in front may take to answer before it is raised past without attaching.
const DWORD kAnswerWaitMs = 500;
// The timer of the page's time limit.
const UINT_PTR kPageWaitTimer = 0x4C57;

bool Answers(HWND window) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerWaitMs, &result) != 0;
}

}  // namespace

void GameLoaderWnd::SetNoticeBox(NoticeBox box) { NoticeBoxFunction() = std::move(box); }

GameLoaderWnd::GameLoaderWnd(const CommandText& commandText, const std::wstring& loaderDir,
                             DWORD pageShowWaitMs)
    : m_strCmdJson(commandText), m_strLoaderDir(loaderDir), m_pageShowWaitMs(pageShowWaitMs) {}

GameLoaderWnd::~GameLoaderWnd() {
    ::PostQuitMessage(0);
    delete m_pEvent;
}

LPCTSTR GameLoaderWnd::GetResourceID() const { return MAKEINTRESOURCEW(kSkinResourceId); }

DuiLib::CControlUI* GameLoaderWnd::CreateControl(LPCTSTR pstrClass) {
    if (pstrClass != nullptr && ::lstrcmpiW(pstrClass, L"IeBrowser") == 0)
        return new CIeBrowserUI(m_hWnd, &m_openGameRequests);
    return nullptr;
}

void GameLoaderWnd::InitWindow() {
    HICON icon = ::LoadIconW(DuiLib::CPaintManagerUI::GetInstance(), MAKEINTRESOURCEW(kIconResourceId));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

    m_pIe = dynamic_cast<CIeBrowserUI*>(m_pm.FindControl(L"ie"));
    m_pWizardTab = dynamic_cast<DuiLib::CTabLayoutUI*>(m_pm.FindControl(L"wizardTab"));

    // What the UI kit reports (a navigation of the page it refused, an exception it caught) goes to
    // the loader's log.
    DuiLib::SetKitLogSink(&LogKitLine);
    delete m_pEvent;
    m_pEvent = new CWebBrowserEvent(m_hWnd, m_pIe);

    m_strGameCode = kGameCode;
    m_strLauncherPath = GetLauncherPath();

    ParseCmdJson();

    if (m_strTypeMode == L"1" && !m_strGameMgrId.empty()) PostToPlatform(PlatformWndMsg::LoaderStarted);

    std::wstring settingPath = GetSettingFilePath();
    SaveLoginSourceSetting(m_strSource, settingPath);
    if (!LoadPageHostSetting(settingPath, m_strPageHost)) m_strPageHost = kDefaultPageHost;
    if (m_pIe != nullptr) m_pIe->SetTrustedHost(m_strPageHost);

    LOADER_LOG(kLogInfo, L"m_nGameInstalled is " + std::to_wstring(m_nGameInstalled));
    if (m_nGameInstalled == 1) {
        // The page's cookies are not kept on disk for a freshly installed game.
        DWORD suppress = kSuppressCookiePersist;
        ::InternetSetOptionW(nullptr, INTERNET_OPTION_SUPPRESS_BEHAVIOR, &suppress, sizeof(suppress));
    }

    m_strFileParam = GetBagFileParam(m_strGameCode);
    LOADER_LOG(kLogInfo, L"GetBagFileParam fileparam=" + m_strFileParam);

    if (m_pWizardTab != nullptr) m_pWizardTab->SelectItem(0);

    if (m_strTokenLogin == L"1") {
        if (m_strToken.empty()) {
            // Nothing to start and no page to show: a hidden loader would wait forever.
            LOADER_LOG(kLogError, L"tokenLogin without a token, closing");
            PostToPlatform(PlatformWndMsg::LaunchFailed);
            PostCloseToSelf();
            return;
        }
        LoadGame();
    } else {
        LoadWeb();
        // The window stays hidden until its page says so: a page that never loads (a server that
        // accepts and never answers) or never asks for the game must not keep a hidden loader,
        // which every later start only finds and cannot show.
        ::SetTimer(m_hWnd, kPageWaitTimer, m_pageShowWaitMs, nullptr);
    }
}

std::wstring GameLoaderWnd::GetLauncherPath() const {
    // The launcher beside the loader is the one installed with it; the Uninstall key may be stale
    // or written by any program of the user, so it is only asked when the loader stands alone.
    const std::wstring own = m_strLoaderDir + L"\\" + m_strGameCode + L".exe";
    if (IsExistingFile(own)) return own;
    std::wstring folder = GetInstallDir(m_strGameCode);
    if (folder.empty()) return own;
    return folder + m_strGameCode + L".exe";
}

bool GameLoaderWnd::ParseCmdJson() {
    if (m_strCmdJson.empty()) {
        LOADER_LOG(kLogInfo, L"m_strCmdJson is empty");
        return false;
    }
    LOADER_LOG(kLogInfo, L"m_strCmdJson is:" + MaskSecrets(m_strCmdJson));
    Json::Value json;
    if (!ParseJsonText(WideToMultiByte(CP_UTF8, m_strCmdJson), json)) {
        LOADER_LOG(kLogError, L"reader.parse:" + MaskSecrets(m_strCmdJson) + L" false");
        return false;
    }
    struct Member {
        const char* name;
        std::wstring* target;
    } members[] = {
        {"winid", &m_strWinId},
        {"source", &m_strSource},
        {"tokenLogin", &m_strTokenLogin},
        {"token", &m_strToken},
        {"pzext", &m_strPzext},
        {"installed", nullptr},
        {"gameMgrId", &m_strGameMgrId},
        {"typeMode", &m_strTypeMode},
        {"instGamePath", &m_strInstGamePath},
        {"cacheGamePath", &m_strCacheGamePath},
    };
    for (const Member& m : members) {
        std::string value;
        if (!GetStringMember(json, m.name, value)) continue;
        if (m.target == nullptr) {
            m_nGameInstalled = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        } else {
            *m.target = MultiByteToWide(CP_UTF8, value);
        }
        // An empty --winid= must not wipe the platform window that the game-exit relay needs.
        if (m.target == &m_strWinId && !m_strWinId.empty()) SavePlatformWindow();
    }
    if (HwndFromDecimal(m_strGameMgrId.c_str()) == HWND_BROADCAST) {
        // Posted to this handle, the loader's messages would reach every top-level window.
        LOADER_LOG(kLogError, L"gameMgrId names the broadcast handle, ignored");
        m_strGameMgrId.clear();
    }
    return true;
}

void GameLoaderWnd::SavePlatformWindow() {
    std::wstring path = GetSettingFilePath();
    SaveWindowIdSetting(m_strWinId, path);
    // The handle may name another program's window once the platform has restarted: the relay
    // uses it only while the window there is still of the class it had now.
    SaveWindowClassSetting(WindowClassName(HwndFromDecimal(m_strWinId.c_str())), path);
}

void GameLoaderWnd::LoadWeb() {
    LOADER_LOG(kLogInfo, L"GameLoaderWnd LoadWeb");
    if (m_pIe == nullptr) return;
    m_pIe->SetWebBrowserEventHandler(m_pEvent);
    m_pIe->SetSilent(true);
    LOADER_LOG(kLogInfo, L"fileparam=" + m_strFileParam);
    std::wstring url =
        BuildPageAddress(m_strPageHost, m_strFileParam, m_strToken, m_strSource, m_strPzext, m_strTokenLogin);
    m_pIe->Navigate2(url.c_str());
    m_pIe->SetVisible(false);
}

void GameLoaderWnd::LoadGame() {
    LOADER_LOG(kLogInfo, L"GameLoaderWnd LoadGame start");
    ::KillTimer(m_hWnd, kPageWaitTimer);
    if (m_strToken.empty()) return;
    if (!::PathFileExistsW(m_strLauncherPath.c_str())) {
        // A release whose launcher has another file name (its own QV_PROGRAM_NAME) starts nothing.
        std::vector<wchar_t> line(m_strLauncherPath.size() + 256, L'\0');
        ::_snwprintf(line.data(), line.size() - 1,
                     L"the launcher %ls was not found: nothing was started (the loader starts %ls.exe beside itself, "
                     L"or in the folder of the game's Uninstall key)",
                     m_strLauncherPath.c_str(), m_strGameCode.c_str());
        LOADER_LOG(kLogError, std::wstring(line.data()));
        PostToPlatform(PlatformWndMsg::LaunchFailed);
        PostCloseToSelf();
        return;
    }
    DWORD running = GetProcessIdByPath(m_strLauncherPath);
    if (running != 0) {
        HWND window = FindProcessWindow(running);
        if (window != nullptr) {
            LOADER_LOG(kLogInfo, L"launcher already runs, raising it");
            if (!RaiseWindow(window)) LOADER_LOG(kLogError, L"launcher window does not answer");
            PostCloseToSelf();
            return;
        }
        // A launcher that runs hidden (its game is up, or it is still starting) has no window to
        // raise, and closing now would lose the player's click. It is started all the same: the
        // launcher refuses a second start of its own and wakes the running one, which brings its
        // game or its window to the front.
        LOADER_LOG(kLogInfo, L"launcher runs without a window, starting it to wake it");
    }
    if (::IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_HIDE);

    LaunchValues values;
    values.source = m_strSource;
    values.tokenLogin = m_strTokenLogin;
    values.token = m_strToken;
    values.pzext = m_strPzext;
    values.gameMgrId = m_strGameMgrId;
    values.typeMode = m_strTypeMode;
    values.instGamePath = m_strInstGamePath;
    values.cacheGamePath = m_strCacheGamePath;
    std::wstring params = BuildLauncherParams(values);
    LaunchValues logged = values;  // the player's secrets never reach the log
    if (!logged.token.empty()) logged.token = L"<" + std::to_wstring(values.token.size()) + L" chars>";
    if (!logged.pzext.empty()) logged.pzext = L"<" + std::to_wstring(values.pzext.size()) + L" chars>";
    LOADER_LOG(kLogInfo, L"start launcher " + m_strLauncherPath + L" " + BuildLauncherParams(logged));

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = m_strLauncherPath.c_str();
    info.lpParameters = params.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
        LOADER_LOG(kLogError, L"ShellExecuteExW failed: " + std::to_wstring(::GetLastError()));
        PostToPlatform(PlatformWndMsg::LaunchFailed);
    } else if (info.hProcess != nullptr) {
        DWORD pid = ::GetProcessId(info.hProcess);
        ::AllowSetForegroundWindow(pid);
        ::WaitForInputIdle(info.hProcess, kInputIdleWaitMs);
        DWORD start = ::GetTickCount();
        while (::GetTickCount() - start < kWindowSearchMs) {
            HWND window = FindProcessWindow(pid);
            if (window != nullptr) {
                if (!RaiseWindow(window)) LOADER_LOG(kLogError, L"launcher window does not answer");
                break;
            }
            // A launcher that ended has no window to wait for: a refused second start ends at once
            // once it has woken the running one.
            if (::WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) {
                DWORD code = 0;
                ::GetExitCodeProcess(info.hProcess, &code);
                LOADER_LOG(kLogInfo, L"launcher ended with " + std::to_wstring(code) + L" before it showed a window");
                break;
            }
            ::Sleep(kWindowSearchStepMs);
        }
        ::CloseHandle(info.hProcess);
    }
    PostCloseToSelf();
}

void GameLoaderWnd::OnOpenGame() {
    std::string request;
    if (!m_openGameRequests.Pop(request)) {
        LOADER_LOG(kLogError, L"OpenGame without a request of the page, ignored");
        return;
    }
    Json::Value json;
    if (!ParseJsonText(request, json)) {
        LOADER_LOG(kLogError, L"reader.parse:" + MaskSecrets(m_strCmdJson) + L" false");
        return;
    }
    std::string value;
    if (GetStringMember(json, "token", value)) m_strToken = MultiByteToWide(CP_UTF8, value);
    if (GetStringMember(json, "pzext", value)) m_strPzext = MultiByteToWide(CP_UTF8, value);
    LoadGame();
}

void GameLoaderWnd::TopMainWnd() {
    LOADER_LOG(kLogInfo, L"OnShowMainWnd enter");
    if (::IsIconic(m_hWnd)) ::ShowWindow(m_hWnd, SW_RESTORE);
    HWND foreground = ::GetForegroundWindow();
    DWORD foregroundThread = foreground != nullptr ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    DWORD self = ::GetCurrentThreadId();
    // Attached, raising this window deactivates the one in front by a sent message: a thread that
    // takes no messages would hold this window, and its close, for as long as it stays silent.
    bool attached = foregroundThread != 0 && foregroundThread != self && Answers(foreground) &&
                    ::AttachThreadInput(foregroundThread, self, TRUE);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (attached) ::AttachThreadInput(foregroundThread, self, FALSE);
}

void GameLoaderWnd::OnBtnCloseClick() {
    // The page, the task bar and the network error may all ask; the platform hears of it once.
    if (m_bClosing) return;
    m_bClosing = true;
    if (m_strSource == L"PZ" && !m_strWinId.empty()) {
        LOADER_LOG(kLogInfo, L"GameLoaderWnd close wnd");
        HWND platform = HwndFromDecimal(m_strWinId.c_str());
        if (platform != nullptr && ::IsWindow(platform))
            SendHallCopyData(platform, MakeHallCopyDataRecord(1));
    }
    PostCloseToSelf();
}

void GameLoaderWnd::OnShowPage() {
    if (m_pIe != nullptr) m_pIe->SetVisible(true);
    if (m_strToken == L"1") return;
    ::KillTimer(m_hWnd, kPageWaitTimer);
    if (::IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    TopMainWnd();
}

void GameLoaderWnd::OnNetworkError() {
    if (m_bClosing || m_bNetworkErrorShown) return;
    m_bNetworkErrorShown = true;
    const std::wstring text = L"\u7f51\u7edc\u8fde\u63a5\u5f02\u5e38";  // the network connection failed
    const std::wstring caption = L"\u63d0\u793a";                       // notice
    // The box's own message loop runs this window's messages: a close from the page can destroy
    // the window, and delete this object, before the box returns. After the box only the handle
    // kept here is used, and the close is asked for by a message, which a gone window never gets.
    const HWND self = m_hWnd;
    if (NoticeBoxFunction()) {
        NoticeBoxFunction()(self, text, caption);
    } else {
        ::MessageBoxW(self, text.c_str(), caption.c_str(), MB_OK);
    }
    if (::IsWindow(self)) ::PostMessageW(self, LoaderWndMsg::CloseWnd, 0, 0);
}

void GameLoaderWnd::OnPageWaitOver() {
    ::KillTimer(m_hWnd, kPageWaitTimer);
    if (m_bClosing || ::IsWindowVisible(m_hWnd)) return;
    LOADER_LOG(kLogError, L"the page did not show the window within " + std::to_wstring(m_pageShowWaitMs / 1000) +
                              L" s, closing as on a page not found");
    OnNetworkError();
}

void GameLoaderWnd::PostToPlatform(UINT message) const {
    ::PostMessageW(HwndFromDecimal(m_strGameMgrId.c_str()), message, 0, 0);
}

void GameLoaderWnd::PostCloseToSelf() {
    if (::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, 1, 0);
}

LRESULT GameLoaderWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        LOADER_LOG(kLogInfo,
                   L"\u70b9\u51fb\u4efb\u52a1\u680f\u5173\u95ed\u7a97\u53e3");  // closed from the task bar
        bHandled = TRUE;
        OnBtnCloseClick();
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

LRESULT GameLoaderWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    switch (uMsg) {
        case LoaderWndMsg::ShowPage:
            OnShowPage();
            return 0;
        case LoaderWndMsg::MinWnd:
            ::ShowWindow(m_hWnd, SW_MINIMIZE);
            return 0;
        case LoaderWndMsg::CloseWnd:
            OnBtnCloseClick();
            return 0;
        case LoaderWndMsg::OpenGame:
            OnOpenGame();
            return 0;
        case LoaderWndMsg::WndMouseMove:
            ::SendMessageW(m_hWnd, WM_SYSCOMMAND, 0xF012, 0);
            return 0;
        case LoaderWndMsg::ShowMainWnd:
            TopMainWnd();
            return 0;
        case LoaderWndMsg::NetworkError:
            OnNetworkError();
            return 0;
        case WM_TIMER:
            if (wParam != kPageWaitTimer) {
                bHandled = FALSE;
                return 0;
            }
            OnPageWaitOver();
            return 0;
        case WM_DESTROY:
            // The browser may still report while the window goes; the sink goes with the object.
            if (m_pIe != nullptr) m_pIe->SetWebBrowserEventHandler(nullptr);
            bHandled = FALSE;
            return 0;
        default:
            bHandled = FALSE;
            return 0;
    }
}

LRESULT GameLoaderWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    try {
        // A double click on the caption area must not maximise the fixed-size window.
        if (uMsg == WM_NCLBUTTONDBLCLK) return 0;
        return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    } catch (...) {
        LOADER_LOG(kLogError, L"exception in the window procedure");
        return 0;
    }
}

void GameLoaderWnd::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

int RunLoaderWindow(HINSTANCE instance, const std::wstring& commandText) {
    DuiLib::CPaintManagerUI::SetInstance(instance);
    GameLoaderWnd* window = new (std::nothrow) GameLoaderWnd(commandText, GetModuleDir());
    if (window == nullptr) {
        LOADER_LOG(kLogError, L"new GameLoaderWnd false");
        return kExitNormal;
    }
    std::wstring title = MultiByteToWide(kDisplayTitle);
    HWND hwnd = window->Create(nullptr, title.c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, 0);
    if (hwnd == nullptr) {
        // A window that fails in its creation is left to the process end with its object.
        LOADER_LOG(kLogError, L"GameLoaderWnd Create failed: " + window->GetSkinError());
        return kExitNormal;
    }
    window->CenterWindow();
    if (::IsWindow(hwnd)) ::ShowWindow(hwnd, SW_HIDE);
    DuiLib::CPaintManagerUI::MessageLoop();
    return kExitNormal;
}
