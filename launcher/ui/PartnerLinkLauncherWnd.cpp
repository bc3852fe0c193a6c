/*
 * Waits for a partner's login by polling, then has the host start the game. Connection and token
 * results only set flags; the wait timer's tick reads them and, once they allow it, stops both
 * timers and reports the start. A refusal, a lost link and the connect timeout stop the timers too
 * and meet in Fail, which records the exit code before it exits or shows a notice. The channels
 * differ only in two constant tables, so their classes add just a constructor. Host callbacks may
 * be unset, so each is tested before its call.
 */
#include "PartnerLinkLauncherWnd.h"

#include "LauncherWndHost.h"
#include "foundation/file_logger.h"

namespace {

using C = LauncherCloseAction;
using S = LauncherSideButtons;

constexpr UINT kQuietMessage = 0x511;

// className, skin, close, keepClose, side buttons, hideOnly, readyAtStart, copyButtonConfig
const LauncherWndTraits kEpic{L"EpicLauncherWndClass", L"XML_EPIC_LAUNCHER", C::kExit, false, S::kUntouched,
                              false, true, false};
const LauncherWndTraits kJovix{L"JovixLauncherWndClass", L"XML_LAUNCHER", C::kExit, true, S::kUntouched,
                               false, false, false};
const LauncherWndTraits kMarvane{L"MarvaneLauncherWnd", L"XML_GAMEHALLNIMBO_LAUNCHER", C::kExit, false,
                                 S::kPlacedWithImages, true, false, true};
const LauncherWndTraits kDovel{L"DovelLauncherWnd", L"XML_LAUNCHER", C::kExit, false, S::kUntouched,
                               true, false, false};
const LauncherWndTraits kSteam{L"SteamLauncherWnd", L"XML_GAMEHALLSTEAM_LAUNCHER", C::kExit, false,
                               S::kUntouched, true, true, false};

// connectTimer, needsToken, quietMessage, dovelNotice, jovixArgs
const PartnerLinkTraits kEpicLink{false, false, true, false, false};
// The five values are all bools matched by position, so a swapped pair still compiles.
const PartnerLinkTraits kJovixLink{false, false, true, false, true};
const PartnerLinkTraits kMarvaneLink{true, true, false, false, false};
const PartnerLinkTraits kDovelLink{true, false, false, true, false};
const PartnerLinkTraits kSteamLink{true, false, false, false, false};

std::wstring Text(const wchar_t* key) { return DuiLib::CResourceManager::GetInstance().GetText(key); }

}  // namespace

// readyAtStart seeds m_bReady and is true for Epic and Steam: their first wait tick launches
// without any OnConnectResult, unless a refusal or disconnect cleared the flag first. The other
// three wait for OnConnectResult(true).
PartnerLinkLauncherWnd::PartnerLinkLauncherWnd(const LauncherWndTraits& traits,
                                               const PartnerLinkTraits& partner, const LauncherWndHost& host)
    : ChannelLauncherWnd(traits, host), m_partner(partner), m_bReady(traits.readyAtStart) {}

PartnerLinkLauncherWnd::~PartnerLinkLauncherWnd() = default;

// Zeroing each id makes a second call harmless and lets StartWaitTimers arm the timer again.
void PartnerLinkLauncherWnd::StopTimers() {
    if (m_nWaitTimer != 0) {
        ::KillTimer(m_hWnd, m_nWaitTimer);
        m_nWaitTimer = 0;
    }
    if (m_nConnectTimer != 0) {
        ::KillTimer(m_hWnd, m_nConnectTimer);
        m_nConnectTimer = 0;
    }
}

void PartnerLinkLauncherWnd::StartWaitTimers() {
    // The zero tests keep a repeated call from restarting a countdown that already runs: SetTimer
    // with the same window and id would begin the period anew.
    if (m_nWaitTimer == 0) m_nWaitTimer = ::SetTimer(m_hWnd, kWaitTimerId, kWaitTimerMs, nullptr);
    // A window the player never sees offers no way out of a login that never comes, whatever its
    // partner: it waits as long as the others wait for theirs.
    if ((m_partner.connectTimer || m_nWndVisible == 0) && m_nConnectTimer == 0)
        m_nConnectTimer = ::SetTimer(m_hWnd, kConnectTimerId, Host().partnerConnectTimeoutMs, nullptr);
}

void PartnerLinkLauncherWnd::OnBeforeClose() {
    StopTimers();
    ChannelLauncherWnd::OnBeforeClose();
}

HWND PartnerLinkLauncherWnd::NoticeParent() const {
    const LauncherWndHost& host = Host();
    HWND parent = host.GetLauncherHwnd ? host.GetLauncherHwnd() : nullptr;
    return parent != nullptr ? parent : ::GetDesktopWindow();
}

// cause is a text key whose text the player reads in the notice, while why goes only to the log.
// An exitCode of 0 leaves the host's code as it is. alwaysNotice shows the notice even for an
// invisible window, which otherwise exits at once.
void PartnerLinkLauncherWnd::Fail(int exitCode, const wchar_t* cause, bool alwaysNotice, HWND parent,
                                  const wchar_t* why) {
    const LauncherWndHost& host = Host();
    WriteLog(L"[laun wnd] %ls: exit code %d", why, exitCode);
    // Set first, so that it stands even when the player closes the notice without an answer.
    if (exitCode != 0 && host.SetLauncherExitCode) host.SetLauncherExitCode(exitCode);
    if (m_nWndVisible == 0 && !alwaysNotice) {
        if (host.ExitApp) host.ExitApp(true, false);
        return;
    }
    MsgBoxParams params;
    params.title = Text(L"Notice");
    params.content = Text(L"Please restart the game.") + Text(L"cause:") + Text(cause);
    params.applyText = Text(L"OK");
    params.parent = parent;
    params.skin = L"XML_MSGBOX";
    // The notice may outlive the window: it keeps the host's exit.
    params.callback = [exitApp = host.ExitApp](std::wstring, std::wstring, std::wstring&, int) {
        // The answer's result is not looked at, so apply, cancel and close all end the launcher.
        if (exitApp) exitApp(true, false);
        return 0;
    };
    if (host.ShowMessageBox) host.ShowMessageBox(params);
}

void PartnerLinkLauncherWnd::OnConnectResult(const bool& connected) {
    m_bReady = connected;
    if (connected) return;
    StopTimers();
    Fail(158, L"disconnect", false, NoticeParent(), L"the partner refused the login");
}

void PartnerLinkLauncherWnd::OnDisconnected(const bool& wasConnected) {
    m_bReady = false;
    StopTimers();
    // A link that closes before the login ends the start as a lost one does: these windows never
    // show themselves, and a hidden launcher that waits on would keep the instance lock, so that
    // the partner's next start is refused. After the launch only a link that was up counts.
    if (!wasConnected && m_bLaunched) return;
    const wchar_t* why = wasConnected ? L"the partner link closed" : L"the partner link closed before the login";
    HWND parent = NoticeParent();
    // The notice belongs to the game's window if there is one, else to the launcher's. With
    // neither, the parent is null here, not the desktop window that NoticeParent falls back to.
    if (m_partner.dovelNotice) {
        const LauncherWndHost& host = Host();
        HWND game = host.GetGameMainWindow ? host.GetGameMainWindow() : nullptr;
        parent = game != nullptr ? game : (host.GetLauncherHwnd ? host.GetLauncherHwnd() : nullptr);
    }
    Fail(158, L"disconnect", m_partner.dovelNotice, parent, why);
}

void PartnerLinkLauncherWnd::OnSecondInstanceArgs(const std::wstring& commandLine) {
    if (m_partner.jovixArgs && Host().HandleJovixCommandLine) Host().HandleJovixCommandLine(commandLine);
}

LRESULT PartnerLinkLauncherWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_TIMER && wParam == kWaitTimerId) {
        // For Marvane, a connected link without a token gives true && (false || false): nothing
        // starts and the next tick looks again. The flags may arrive in either order. Where no
        // token is needed, m_bReady alone decides.
        bool ready = m_bReady && (!m_partner.needsToken || m_bTokenReady);
        if (ready) {
            StopTimers();
            m_bLaunched = true;
            if (Host().ReportStartAndLaunch) Host().ReportStartAndLaunch();
        }
        bHandled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kConnectTimerId) {
        // A window timer fires again every period until it is killed, so without this stop the
        // timeout would report its failure repeatedly, and a late login could still launch behind
        // the notice.
        StopTimers();
        Fail(157, L"connect timeout", false, NoticeParent(), L"no login from the partner in time");
        bHandled = TRUE;
    } else if (uMsg == LauncherWndMsg::TokenResult && m_partner.needsToken) {
        m_bTokenReady = wParam != 0;
        if (!m_bTokenReady) {
            StopTimers();
            Fail(154, L"disconnect", false, NoticeParent(), L"the partner refused the token");
        }
        bHandled = TRUE;
    } else if (uMsg == kQuietMessage && m_partner.quietMessage) {
        bHandled = TRUE;
    }
    // The branches above do not return: each message they take still reaches
    // HandleLauncherMessage, with bHandled already TRUE.
    return HandleLauncherMessage(uMsg, wParam, lParam, bHandled);
}

void PartnerLinkLauncherWnd::Notify(DuiLib::TNotifyUI& msg) {
    // The three button names handled here return before the base class's Notify, so its own
    // handling never sees those clicks; other notifications go on to it.
    if (msg.sType == L"click" && msg.pSender != nullptr) {
        std::wstring name = msg.pSender->GetName();
        if (name == L"closebtn") {
            // No channel-abort report from these windows.
            if (Host().ExitApp) Host().ExitApp(true, true);
            return;
        }
        if (name == L"retrybtn") {
            PostRefresh(0);
            if (Host().ReportStartAndLaunch) Host().ReportStartAndLaunch();
            return;
        }
        // Playing without the partner is not offered.
        if (name == L"directPlayBtn") return;
    }
    ChannelLauncherWnd::Notify(msg);
}

// Ties each class to its two tables. The header's QV_PARTNER_MEMBER declares the matching
// constructor, so a new channel needs an entry in both lists and a case in
// CreatePartnerLinkLauncherWnd.
#define QV_PARTNER_MEMBER_CTOR(Name, traits, partner) \
    Name::Name(const LauncherWndHost& host) : PartnerLinkLauncherWnd(traits, partner, host) {}
QV_PARTNER_MEMBER_CTOR(EpicLauncherWnd, kEpic, kEpicLink)
QV_PARTNER_MEMBER_CTOR(JovixLauncherWnd, kJovix, kJovixLink)
QV_PARTNER_MEMBER_CTOR(MarvaneLauncherWnd, kMarvane, kMarvaneLink)
QV_PARTNER_MEMBER_CTOR(DovelLauncherWnd, kDovel, kDovelLink)
QV_PARTNER_MEMBER_CTOR(SteamLauncherWnd, kSteam, kSteamLink)
#undef QV_PARTNER_MEMBER_CTOR

LauncherBaseWnd* CreatePartnerLinkLauncherWnd(int opId, const LauncherWndHost& host) {
    switch (opId) {
    case 3747: return new EpicLauncherWnd(host);
    case 3861: return new JovixLauncherWnd(host);
    case 2728: return new MarvaneLauncherWnd(host);
    case 3389: return new DovelLauncherWnd(host);
    case 2942: return new SteamLauncherWnd(host);
    default: return nullptr;
    }
}
