/*
 * Runs the part of a launcher window that channels share. Setters on any thread store a value
 * under m_textLock and post a Refresh message whose wParam holds kRefresh flags; the UI thread
 * gets it in HandleLauncherMessage, and RefreshProgressUi copies the values to the controls.
 * CreateWithConfig has to come before the window's creation, because InitWindow and LayoutButtons
 * use the settings it copies. Requests to the application go through the callbacks of
 * LauncherWndHost, each tested before its call because it may be unset.
 */
#include "LauncherBaseWnd.h"

#include "LauncherWndHost.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"

namespace {
// Restores, shows and raises the window (topmost on and off again) and gives it the foreground.
void RaiseWindow(HWND hwnd) {
    if (!::IsWindow(hwnd)) return;
    BringWindowToFront(hwnd, false);
    ::SetForegroundWindow(hwnd);
}
}  // namespace

LauncherBaseWnd::LauncherBaseWnd(const LauncherWndHost& host) : m_host(host) {}
LauncherBaseWnd::~LauncherBaseWnd() = default;

bool LauncherBaseWnd::CreateWithConfig(std::shared_ptr<CustomConfig> config) {
    if (!config) return false;
    m_nWndVisible = config->wnd_visible;
    m_strTitle = config->wnd_title;
    m_rcWnd = config->wnd_rc;
    m_rcClose = config->wnd_close_rc;
    m_rcMini = config->wnd_mini_rc;
    m_bCloseGiven = config->wnd_close_rc_given;
    m_bMiniGiven = config->wnd_mini_rc_given;
    return true;
}

void LauncherBaseWnd::InitWindow() {
    BaseWnd::InitWindow();
    // Zero does not hide the window here: it skips the configured size, title and centring, and
    // Notify skips the button positions for the same value.
    if (m_nWndVisible == 0) return;
    int width = m_rcWnd.right - m_rcWnd.left;
    int height = m_rcWnd.bottom - m_rcWnd.top;
    // An all-zero rectangle gives 0 by 0 and keeps the present size. {100, 50, 900, 650} gives 800
    // by 600, but its left and top do not last, because CenterWindow below moves the window.
    if (width > 0 && height > 0)
        ::SetWindowPos(m_hWnd, nullptr, m_rcWnd.left, m_rcWnd.top, width, height, SWP_NOZORDER);
    ::SetWindowTextW(m_hWnd, m_strTitle.c_str());
    CenterWindow();
}

void LauncherBaseWnd::Notify(DuiLib::TNotifyUI& msg) {
    // The kit sends windowinit after its first layout; button positions set earlier would be
    // overwritten by that layout.
    if (msg.sType == L"windowinit" && m_nWndVisible != 0) LayoutButtons();
    WindowImplBase::Notify(msg);
}

void LauncherBaseWnd::LayoutButtons() {
    DuiLib::CControlUI* mini = m_bMiniGiven ? FindControl(L"minbtn") : nullptr;
    if (mini) mini->SetPos(m_rcMini, true);
    DuiLib::CControlUI* close = m_bCloseGiven ? FindControl(L"closebtn") : nullptr;
    if (close) close->SetPos(m_rcClose, true);
}

LRESULT LauncherBaseWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Windows uses the low four bits of wParam itself, so they are masked off: 0xF063 becomes
    // 0xF060, which is SC_CLOSE. Handled here, the command does not go on to become a WM_CLOSE.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (Host().ExitApp) Host().ExitApp(true, true);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void LauncherBaseWnd::OnBeforeClose() { WriteLog(L"%s", L"[laun base wnd] call befor close"); }

void LauncherBaseWnd::ShowLauncher(const bool& show) {
    if (!::IsWindow(m_hWnd)) return;
    if (show)
        RaiseWindow(m_hWnd);
    else
        ShowWindow(false, false);
}

void LauncherBaseWnd::PostToWindow(WPARAM flags) {
    // Posted, not sent, so a worker thread neither waits for the UI thread nor touches a control.
    // Without a window the value just stays stored.
    if (::IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, LauncherWndMsg::Refresh, flags, 0);
}

void LauncherBaseWnd::SetProgress(const int& percent) {
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        // An unchanged percent ends here, so a worker that reports it repeatedly does not fill the
        // window's message queue.
        if (percent == m_nPercent) return;
        m_nPercent = percent;
        m_strProgress = WStringFormat(L"%d%%", percent);
    }
    PostToWindow(kRefreshProgress);
}

void LauncherBaseWnd::SetStepText(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        if (text == m_strStep) return;
        m_strStep = text;
    }
    PostToWindow(kRefreshStep);
}

void LauncherBaseWnd::SetDescText(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_strDesc = text;
    }
    PostToWindow(kRefreshDesc);
}

// Zero flags still matter: a refresh without kRefreshFailed puts the normal controls back.
void LauncherBaseWnd::SetFailed(bool failed) { PostToWindow(failed ? kRefreshFailed : 0); }

void LauncherBaseWnd::PostRefresh(const int& flags) { PostToWindow(static_cast<WPARAM>(flags)); }

int LauncherBaseWnd::Progress() {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_nPercent;
}

std::wstring LauncherBaseWnd::ProgressText() {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strProgress;
}

std::wstring LauncherBaseWnd::StepText() {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strStep;
}

std::wstring LauncherBaseWnd::DescText() {
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strDesc;
}

void LauncherBaseWnd::RefreshProgressUi(const uint8_t flags) {
    if (!::IsWindow(m_hWnd)) return;
    // The failed state is not stored but comes with each message. Any later refresh without the
    // flag, such as one from SetProgress, hides the retry and direct-play buttons and shows the
    // description again.
    if (flags & kRefreshFailed) {
        SetControlVisible(L"lab_desc", false);
        SetControlVisible(L"retrybtn", true);
        bool exe = Host().IsGameExeExists && Host().IsGameExeExists();
        SetControlVisible(L"directPlayBtn", exe);
        SetControlVisible(L"closebtn", true);
    } else {
        SetControlVisible(L"retrybtn", false);
        SetControlVisible(L"directPlayBtn", false);
        SetControlVisible(L"lab_desc", true);
        if (!m_bKeepCloseBtn) SetControlVisible(L"closebtn", false);
    }
    int percent;
    std::wstring progress, step, desc;
    {
        // Copied under the lock and used after it, so the setters never wait while controls are
        // updated.
        std::lock_guard<std::mutex> lock(m_textLock);
        percent = m_nPercent;
        progress = m_strProgress;
        step = m_strStep;
        desc = m_strDesc;
    }
    if (flags & kRefreshProgress) {
        SetControlText(L"lab_progress", progress);
        if (DuiLib::CControlUI* bar = FindControl(L"lab_fg")) {
            DuiLib::TPercentInfo share;
            // The bar's right edge as a share of its parent: 45 percent gives 0.45. Dividing by
            // 100.0 avoids integer division, which would give 0 for everything below 100.
            share.right = percent / 100.0;
            share.bottom = 1.0;
            bar->SetFloatPercent(share);
        }
    }
    if (flags & kRefreshStep) {
        SetControlText(L"lab_step", step);
        for (LPCTSTR name : {L"lab_step", L"lab_desc", L"retrybtn", L"directPlayBtn"})
            if (DuiLib::CControlUI* control = FindControl(name)) control->EstimateSize(SIZE{0, 0});
    }
    if (flags & kRefreshDesc) SetControlText(L"lab_desc", desc);
}

LRESULT LauncherBaseWnd::HandleLauncherMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    BaseWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    const LauncherWndHost& host = Host();
    // Without the callback the status is 0. Below 21 the messages here act on the launcher's own
    // window; from 21 on they leave it down and turn to the game's.
    int status = host.GetLaunchStatus ? host.GetLaunchStatus() : 0;
    switch (uMsg) {
    case WM_DESTROY:
        if (host.WindowDestroyed) host.WindowDestroyed(this);
        OnWindowDestroyed();
        bHandled = FALSE;
        return 0;
    case WM_CLOSE:
        // Another program's close goes through the run's exit, which closes the window at its end:
        // a window destroyed under the run left the game's messages reaching a deleted object.
        if (host.CloseRequested && !host.CloseRequested()) {
            // Marking the message handled keeps the default processing from destroying the window
            // while the host has refused the close.
            bHandled = TRUE;
            return 0;
        }
        OnBeforeClose();
        bHandled = FALSE;
        return 0;
    case WM_QUERYENDSESSION:
        bHandled = TRUE;
        // TRUE agrees to the end of the session, which may still be called off; the host is told
        // only by WM_ENDSESSION with a nonzero wParam.
        return TRUE;
    case WM_ENDSESSION:
        if (wParam && host.SessionEnding) host.SessionEnding();
        bHandled = TRUE;
        return 0;
    case LauncherWndMsg::Refresh:
        RefreshProgressUi(static_cast<uint8_t>(wParam & 0xFF));
        break;
    case LauncherWndMsg::Activate: {
        HWND game = host.GetGameMainWindow ? host.GetGameMainWindow() : nullptr;
        // An existing game window takes precedence whatever the status is.
        if (game != nullptr && ::IsWindow(game)) {
            if (::IsIconic(game)) ::ShowWindow(game, SW_RESTORE);
            ::ShowWindow(game, SW_SHOW);
            ::SetForegroundWindow(game);
        } else if (status < 21) {
            ShowLauncher(true);
        }
        break;
    }
    case LauncherWndMsg::InstanceArgs: {
        std::string args;
        // The block belongs to the instance link, which reads and frees only the blocks it posted.
        if (!host.TakeInstanceArgs || !host.TakeInstanceArgs(wParam, lParam, &args)) return 0;
        OnSecondInstanceArgs(Utf8ToWide(args));
        break;
    }
    case LauncherWndMsg::BringToTop:
        if (status >= 21) {
            if (host.BringGameToFront) host.BringGameToFront();
        } else {
            RaiseWindow(m_hWnd);
        }
        break;
    case LauncherWndMsg::BossKey: {
        bool show = wParam != 0;
        // With status 21 and wParam 1 the launcher is hidden and only the game's windows are
        // shown; with wParam 0 both are hidden.
        ShowLauncher(status >= 21 ? false : show);
        if (host.ShowGameWindows) host.ShowGameWindows(show);
        break;
    }
    case LauncherWndMsg::ConnectResult:
        OnConnectResult(wParam != 0);
        break;
    case LauncherWndMsg::Disconnected:
        OnDisconnected(wParam != 0);
        break;
    case LauncherWndMsg::ActionRetry:
        StartWaitTimers();
        break;
    case LauncherWndMsg::StopGame:
        if (host.CloseGame) host.CloseGame(false);
        // The stop is reported through the same hook as a connect result, after the host was asked
        // to close the game.
        OnConnectResult(wParam != 0);
        break;
    default:
        // Returns before the line that sets bHandled, so an unknown message keeps what the base
        // class decided.
        return 0;
    }
    bHandled = TRUE;
    return 0;
}
