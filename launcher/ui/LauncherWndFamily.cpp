/*
 * Picks a launcher window's behaviour by op_id and runs that window from creation to
 * self-deletion. Constant trait rows feed one shared class; CreateLauncherWnd looks up the row and
 * turns to the partner-link windows when there is none. After StartWaitTimers has armed the
 * timers, OnConnectResult(true) merely sets m_bReady, and the next wait tick does the launch. A
 * failed link, a link lost while still waiting or a connect time-out stops both timers and sets an
 * exit code before the launcher ends. Calls to the application go through the host's callbacks,
 * which are tested for being set first.
 */
#include "LauncherWndFamily.h"

#include <cstdio>

#include "LauncherWndHost.h"
#include "PartnerLinkLauncherWnd.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace {

using C = LauncherCloseAction;
using S = LauncherSideButtons;

// The rows are positional, so the order must match the fields of LauncherWndTraits: swapping two
// of the bool fields there would still compile and quietly change the rows. Fields left off the
// end take the header's defaults, here hideOnly false and copyButtonConfig true.
const LauncherWndTraits kGlimmora{L"GameHallOstraGlimmoraLauncherWnd", L"XML_OSTRAGLIMMORA_LAUNCHER",
                                  C::kReportAndExit, true, S::kPlacedWithImages};
const LauncherWndTraits kOstra{L"GameHallOstraLauncherWnd", L"XML_OSTRA_LAUNCHER", C::kReportAndExit, true,
                               S::kPlacedWithImages};
// Shares Ostra's skin but ends the running game before it reports the abort.
const LauncherWndTraits kPellow{L"GameHallPellowLauncherWnd", L"XML_OSTRA_LAUNCHER", C::kKillReportAndExit, true,
                                S::kPlacedWithImages};
const LauncherWndTraits kBrisco{L"GameHallBriscoLauncherWnd", L"XML_LAUNCHER", C::kKillReportAndExit, true,
                                S::kPlacedWithImages};
const LauncherWndTraits kQvT3{L"GameHallQvT3LauncherWnd", L"XML_Tovani_LAUNCHER", C::kReportAndExit, true,
                              S::kPlacedWithImages};
const LauncherWndTraits kTovani{L"GameHallTovaniLauncherWnd", L"XML_Tovani_LAUNCHER", C::kKillReportAndExit, true,
                                S::kPlacedWithImages};
const LauncherWndTraits kTamsin{L"TamsinLauncherWnd", L"XML_Tovani_LAUNCHER", C::kKillReportAndExit, true,
                                S::kPlacedWithImages};
const LauncherWndTraits kMobile{L"GameHallMobileGameLauncherWnd", L"XML_Tovani_LAUNCHER", C::kKillReportAndExit,
                                true, S::kPlacedWithImages};
// With kExit the close button goes straight to ExitApp, without the channel abort report.
const LauncherWndTraits kNimbo{L"GameHallNimboLauncherWnd", L"XML_GAMEHALLNIMBO_LAUNCHER", C::kExit, false,
                               S::kPlacedWithImages};
// The trailing true is hideOnly: the window counts as unseen even when configured visible, so
// StartWaitTimers also arms the connect timer.
const LauncherWndTraits kNimboVer2{L"GameNimboVer2LauncherWnd", L"XML_LAUNCHER", C::kExit, false, S::kUntouched,
                                   true};
const LauncherWndTraits kDunmore{L"GameHallDunmoreLauncherWnd", L"XML_OSTRA_LAUNCHER", C::kExit, true,
                                 S::kPlacedWithImages};
const LauncherWndTraits kBrumby{L"BRUMBYLauncherWnd", L"XML_BRUMBY_LAUNCHER", C::kKillReportAndExit, true,
                                S::kUntouched};
const LauncherWndTraits kOrvell{L"OrvellLauncherWnd", L"XML_ORVELL_LAUNCHER", C::kKillReportAndExit, true,
                                S::kUntouched};
// The last three values are hideOnly true, readyAtStart false and copyButtonConfig false: the
// button rectangles and URLs keep their empty defaults.
const LauncherWndTraits kTovaniPC{L"TovaniPCLauncherWnd", L"XML_LAUNCHER", C::kKillReportAndExit, true,
                                  S::kUntouched, true, false, false};
// The final true is readyAtStart, so the first wait tick launches without any OnConnectResult.
const LauncherWndTraits kKelby{L"KelbyLobbyLauncherWnd", L"XML_PALVOLOBBY_LAUNCHER", C::kExit, false,
                               S::kPlacedWithImages, false, true};
// The one row with reportHardware and urlButtons set. kPlacedOnly moves the side buttons but
// leaves them the skin's images.
const LauncherWndTraits kPalvo{L"PalvoLobbyLauncherWnd", L"XML_PALVOLOBBY_LAUNCHER", C::kExit, true,
                               S::kPlacedOnly, false, false, true, true, true};
// The two Microsoft Store editions share the store skin; their close button shows only in the failed
// state.
const LauncherWndTraits kMicrosoftZT{L"MicrosoftZTLancherWnd", L"XML_MICROSOFTSTORE_LAUNCHER", C::kReportAndExit,
                                     false, S::kPlacedWithImages};
const LauncherWndTraits kMicrosoftStore{L"MicrosoftStoreLancherWnd", L"XML_MICROSOFTSTORE_LAUNCHER",
                                        C::kReportAndExit, false, S::kPlacedWithImages};
// The five false values are there to reach isCommon, the last field. No case in
// FindLauncherWndTraits returns this row; CommonLauncherWnd is what uses it.
const LauncherWndTraits kCommon{L"CommonLauncherWnd", L"XML_LAUNCHER", C::kExit, false, S::kUntouched,
                                false, false, false, false, false, true};

std::wstring Text(const wchar_t* key) { return DuiLib::CResourceManager::GetInstance().GetText(key); }

// A button whose rectangle custom.dat did not give keeps the skin's position and images.
void PlaceSideButton(DuiLib::CControlUI* button, const RECT& rc, bool given, const wchar_t* imageId,
                     bool withImages) {
    if (button == nullptr || !given) return;
    button->SetPos(rc, true);
    if (!withImages) return;
    // The image is read as two frames side by side, each as large as the button. A rectangle of
    // 10,20,110,50 gives w = 100 and h = 30: the normal frame is 0,0,100,30 and the hot frame
    // 100,0,200,30. The pushed state reuses the hot frame.
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    wchar_t normal[128], hot[128];
    std::swprintf(normal, 128, L"file='%ls' source='%d,%d,%d,%d'", imageId, 0, 0, w, h);
    std::swprintf(hot, 128, L"file='%ls' source='%d,%d,%d,%d'", imageId, w, 0, 2 * w, h);
    button->SetAttribute(L"normalimage", normal);
    button->SetAttribute(L"hotimage", hot);
    button->SetAttribute(L"pushedimage", hot);
}

}  // namespace

ChannelLauncherWnd::ChannelLauncherWnd(const LauncherWndTraits& traits, const LauncherWndHost& host)
    : LauncherBaseWnd(host), m_traits(traits) {
    // Both start values come from the traits; m_bReady is the flag that the wait tick tests and
    // the link callbacks change later.
    m_bKeepCloseBtn = traits.keepClose;
    m_bReady = traits.readyAtStart;
}

ChannelLauncherWnd::~ChannelLauncherWnd() = default;

// Creates the window in steps that depend on each other: the base takes the config first, and its
// failure ends the call before any window exists. The button values are copied before Create
// because creation runs InitWindow and other handlers before it returns.
bool ChannelLauncherWnd::CreateWithConfig(std::shared_ptr<CustomConfig> config) {
    if (!LauncherBaseWnd::CreateWithConfig(config)) return false;
    if (m_traits.copyButtonConfig && !m_traits.isCommon) {
        m_rcJoinBtn = config->wnd_btn_joinpalvo_rc;
        m_rcServiceBtn = config->wnd_btn_service_rc;
        m_bJoinBtnGiven = config->wnd_btn_joinpalvo_rc_given;
        m_bServiceBtnGiven = config->wnd_btn_service_rc_given;
        m_strJoinUrl = config->join_url;
        m_strServiceUrl = config->service_url;
    }
    DWORD style = WS_POPUPWINDOW | WS_CAPTION | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    // An invisible configuration creates the window all the same: the timers and the posted
    // messages need its handle.
    if (m_nWndVisible != 0) style |= WS_VISIBLE;
    Create(nullptr, config->wnd_title.c_str(), style, 0);
    return ::IsWindow(m_hWnd) != FALSE;
}

void ChannelLauncherWnd::InitWindow() {
    LauncherBaseWnd::InitWindow();
    // The window handle exists by now, so it can be given out together with the two message ids
    // that another launcher instance uses to reach this window.
    if (Host().RegisterInstanceWindow)
        Host().RegisterInstanceWindow(m_hWnd, LauncherWndMsg::Activate, LauncherWndMsg::InstanceArgs);
}

// Clicks handled here return without reaching the base class. Everything else falls through to it,
// including service and join clicks when urlButtons is off, and each click of the common member.
void ChannelLauncherWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == L"click" && msg.pSender != nullptr && !m_traits.isCommon) {
        std::wstring name = msg.pSender->GetName();
        if (name == L"closebtn") return OnCloseButton();
        if (name == L"retrybtn") {
            // A retry calls the launch entry directly: it neither arms the wait timer again nor
            // looks at m_bReady.
            PostRefresh(0);
            if (Host().ReportStartAndLaunch) Host().ReportStartAndLaunch();
            return;
        }
        if (name == L"directPlayBtn") {
            if (Host().PostStartGame) Host().PostStartGame();
            return;
        }
        if (m_traits.urlButtons && (name == L"servicebtn" || name == L"joinbtn")) {
            const std::string& url = name == L"servicebtn" ? m_strServiceUrl : m_strJoinUrl;
            // An empty URL makes the click do nothing, yet it still counts as handled and does not
            // go on to the base.
            if (!url.empty() && Host().OpenUrl) Host().OpenUrl(url);
            return;
        }
    }
    LauncherBaseWnd::Notify(msg);
}

void ChannelLauncherWnd::OnCloseButton() {
    const LauncherWndHost& host = Host();
    switch (m_traits.close) {
    case LauncherCloseAction::kExit:
        if (host.ExitApp) host.ExitApp(true, true);
        break;
    // The game has to be ended before the report, because the next case also exits the launcher.
    // The fallthrough is what adds that report and exit.
    case LauncherCloseAction::kKillReportAndExit:
        if (host.CloseGame) host.CloseGame(true);
        [[fallthrough]];
    case LauncherCloseAction::kReportAndExit:
        if (host.ReportChannelAbortAndExit) host.ReportChannelAbortAndExit(true, true);
        break;
    }
}

// Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off before
// the comparison: 0xF063 still matches SC_CLOSE, 0xF060. Marking the message handled with result 0
// swallows Alt+F4 and the system menu's Close.
LRESULT ChannelLauncherWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Only the close button or the application ends a channel window.
    if ((wParam & 0xFFF0) == SC_CLOSE && !m_traits.isCommon) {
        bHandled = TRUE;
        return 0;
    }
    return LauncherBaseWnd::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

// Timer messages do their work here and then still go on to HandleLauncherMessage, with bHandled
// already TRUE. A wait tick that finds m_bReady false changes nothing, and the timer keeps
// running.
LRESULT ChannelLauncherWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_TIMER && wParam == kWaitTimerId && !m_traits.isCommon) {
        if (m_bReady) {
            // Stopping comes before the launch: otherwise the next tick, 50 ms later, would launch
            // again, and the connect timer could still end a start that had succeeded.
            StopTimers();
            if (m_traits.reportHardware && Host().ReportHardwareInfo) Host().ReportHardwareInfo();
            if (Host().ReportStartAndLaunch) Host().ReportStartAndLaunch();
        }
        bHandled = TRUE;
    } else if (uMsg == WM_TIMER && wParam == kConnectTimerId && !m_traits.isCommon) {
        // This branch does not test m_bReady; it relies on the launch and the link failures having
        // stopped the connect timer. With the wait timer stopped too, a connection that comes up
        // late no longer starts a launch.
        StopTimers();
        WriteLog(L"[laun wnd] the window is not shown and the channel was not ready within %u ms: exit code %d",
                 Host().partnerConnectTimeoutMs, kNotReadyExitCode);
        if (Host().SetLauncherExitCode) Host().SetLauncherExitCode(kNotReadyExitCode);
        // A window configured invisible exits at once without a report. A hide-only window
        // configured visible gets here too, but shows the notice, and the exit waits for its
        // answer.
        if (m_nWndVisible == 0) {
            if (Host().ExitApp) Host().ExitApp(true, false);
        } else {
            ShowNotice(L"connect timeout");
        }
        bHandled = TRUE;
    }
    return HandleLauncherMessage(uMsg, wParam, lParam, bHandled);
}

void ChannelLauncherWnd::OnBeforeClose() {
    // Stopped before the base class closes anything, so that no tick can start a launch from a
    // closing window.
    StopTimers();
    LauncherBaseWnd::OnBeforeClose();
}

// Ends the thread's message loop. The 0 is just the quit message's value; codes 157 and 158 travel
// through SetLauncherExitCode.
void ChannelLauncherWnd::OnWindowDestroyed() { ::PostQuitMessage(0); }

void ChannelLauncherWnd::OnFinalMessage(HWND hWnd) {
    BaseWnd::OnFinalMessage(hWnd);
    // The object must come from new and nobody may touch it after the window's final message. The
    // delete stays last because no member can be used after it.
    delete this;
}

void ChannelLauncherWnd::StartWaitTimers() {
    if (m_traits.isCommon) return;
    // A zero id means "not armed", so a repeated call neither restarts a running timer nor
    // lengthens the wait. With no timer procedure given, the ticks arrive as WM_TIMER in
    // HandleCustomMessage.
    if (m_nWaitTimer == 0) m_nWaitTimer = ::SetTimer(m_hWnd, kWaitTimerId, kWaitTimerMs, nullptr);
    // A window the player never sees offers no way out of a wait that never ends (a login page
    // that gave no answer behind a window configured invisible): it waits as long as the
    // partner-link windows wait for their partner, then ends the start.
    const bool unseen = m_nWndVisible == 0 || m_traits.hideOnly;
    // At the default limit of 60000 ms, up to 1200 wait ticks of 50 ms pass before the start is
    // given up.
    if (unseen && m_nConnectTimer == 0)
        m_nConnectTimer = ::SetTimer(m_hWnd, kConnectTimerId, Host().partnerConnectTimeoutMs, nullptr);
}

void ChannelLauncherWnd::StopTimers() {
    if (m_nWaitTimer != 0) {
        ::KillTimer(m_hWnd, m_nWaitTimer);
        // The zero matters beyond this method: OnDisconnected reads it as "no longer waiting to
        // launch", and StartWaitTimers arms only from zero.
        m_nWaitTimer = 0;
    }
    if (m_nConnectTimer != 0) {
        ::KillTimer(m_hWnd, m_nConnectTimer);
        m_nConnectTimer = 0;
    }
}

// Success merely sets the flag, so the launch happens on the next wait tick and not inside this
// call. A failure also takes back a readyAtStart value before the notice is shown.
void ChannelLauncherWnd::OnConnectResult(const bool& connected) {
    if (m_traits.isCommon) return;
    m_bReady = connected;
    if (connected) return;
    StopTimers();
    ShowLinkNotice(L"the partner link failed");
}

void ChannelLauncherWnd::OnDisconnected(const bool& wasConnected) {
    if (m_traits.isCommon) return;
    // A link that closes while the window still waits to launch refused the start, also when it
    // had come up a moment before (a lobby that accepts and closes at once): without the notice
    // the window would wait on its first page for ever.
    const bool waiting = m_nWaitTimer != 0;
    m_bReady = false;
    // Must come after waiting was read, since it clears the id that waiting is taken from. A link
    // that was up and closes during the wait gives the notice, one that closes after the launch
    // gives none, and one that never came up gives it in either case.
    StopTimers();
    if (wasConnected && !waiting) return;  // broke after the launch: the game goes on
    ShowLinkNotice(wasConnected ? L"the partner link closed before the launch" : L"the partner link never came up");
}

// Shared end of both link failures; the reason goes to the log alone, while the player sees the
// same "disconnect" cause each time.
void ChannelLauncherWnd::ShowLinkNotice(const wchar_t* why) {
    WriteLog(L"[laun wnd] %ls: notice \"disconnect\", exit code %d", why, kLinkRefusedExitCode);
    // Set first, so that it stands even when the player closes the notice without an answer.
    if (Host().SetLauncherExitCode) Host().SetLauncherExitCode(kLinkRefusedExitCode);
    ShowNotice(L"disconnect");
}

void ChannelLauncherWnd::ShowNotice(const wchar_t* cause) {
    const LauncherWndHost& host = Host();
    MsgBoxParams params;
    params.title = Text(L"Notice");
    // The three texts are looked up one by one and joined without separators, so any space or line
    // break between them has to come from the texts themselves.
    params.content = Text(L"Please restart the game.") + Text(L"cause:") + Text(cause);
    params.applyText = Text(L"OK");
    HWND parent = host.GetLauncherHwnd ? host.GetLauncherHwnd() : nullptr;
    // Falls back to the desktop window, so the box has a parent even when the host knows no
    // launcher window.
    params.parent = parent != nullptr ? parent : ::GetDesktopWindow();
    params.skin = L"XML_MSGBOX";
    // The notice may outlive the window: it keeps the host's exit.
    params.callback = [exitApp = host.ExitApp](std::wstring, std::wstring, std::wstring&, int) {
        // Whatever the answer, the launcher quits without a report; the exit code was set before
        // the notice came up.
        if (exitApp) exitApp(true, false);
        return 0;
    };
    if (host.ShowMessageBox) host.ShowMessageBox(params);
}

void ChannelLauncherWnd::LayoutButtons() {
    // The base lays out first, so that the rectangles given in the config have the last word over
    // its positions.
    LauncherBaseWnd::LayoutButtons();
    if (m_traits.sideButtons == LauncherSideButtons::kUntouched) return;
    bool images = m_traits.sideButtons == LauncherSideButtons::kPlacedWithImages;
    PlaceSideButton(FindControl(L"servicebtn"), m_rcServiceBtn, m_bServiceBtnGiven, L"img_main_btn_service", images);
    PlaceSideButton(FindControl(L"joinbtn"), m_rcJoinBtn, m_bJoinBtnGiven, L"img_main_btn_joinpalvo", images);
}

void ChannelLauncherWnd::ShowLauncher(const bool& show) {
    if (m_traits.hideOnly) {
        // Even a request to show hides the window. The IsWindow test covers calls made before
        // creation or after destruction.
        if (::IsWindow(m_hWnd)) ShowWindow(false, false);
        return;
    }
    LauncherBaseWnd::ShowLauncher(show);
}

#define QV_LAUNCHER_MEMBER_CTOR(Name, traits) \
    Name::Name(const LauncherWndHost& host) : ChannelLauncherWnd(traits, host) {}
// These classes add nothing but their row. CreateLauncherWnd makes a plain ChannelLauncherWnd from
// the traits, so an override written in a named class would not reach windows made by op_id;
// differences belong in the traits.
QV_LAUNCHER_MEMBER_CTOR(GameHallOstraGlimmoraLauncherWnd, kGlimmora)
QV_LAUNCHER_MEMBER_CTOR(GameHallOstraLauncherWnd, kOstra)
QV_LAUNCHER_MEMBER_CTOR(GameHallPellowLauncherWnd, kPellow)
QV_LAUNCHER_MEMBER_CTOR(GameHallBriscoLauncherWnd, kBrisco)
QV_LAUNCHER_MEMBER_CTOR(GameHallQvT3LauncherWnd, kQvT3)
QV_LAUNCHER_MEMBER_CTOR(GameHallTovaniLauncherWnd, kTovani)
QV_LAUNCHER_MEMBER_CTOR(TamsinLauncherWnd, kTamsin)
QV_LAUNCHER_MEMBER_CTOR(GameHallMobileGameLauncherWnd, kMobile)
QV_LAUNCHER_MEMBER_CTOR(GameHallNimboLauncherWnd, kNimbo)
QV_LAUNCHER_MEMBER_CTOR(GameNimboVer2LauncherWnd, kNimboVer2)
QV_LAUNCHER_MEMBER_CTOR(GameHallDunmoreLauncherWnd, kDunmore)
QV_LAUNCHER_MEMBER_CTOR(BRUMBYLauncherWnd, kBrumby)
QV_LAUNCHER_MEMBER_CTOR(OrvellLauncherWnd, kOrvell)
QV_LAUNCHER_MEMBER_CTOR(TovaniPCLauncherWnd, kTovaniPC)
QV_LAUNCHER_MEMBER_CTOR(KelbyLobbyLauncherWnd, kKelby)
QV_LAUNCHER_MEMBER_CTOR(PalvoLobbyLauncherWnd, kPalvo)
QV_LAUNCHER_MEMBER_CTOR(MicrosoftZTLancherWnd, kMicrosoftZT)
QV_LAUNCHER_MEMBER_CTOR(MicrosoftStoreLancherWnd, kMicrosoftStore)
QV_LAUNCHER_MEMBER_CTOR(CommonLauncherWnd, kCommon)
#undef QV_LAUNCHER_MEMBER_CTOR

const LauncherWndTraits* FindLauncherWndTraits(int opId) {
    // Several ids may share a row, as 3127 and 3844 do. The pointers lead to constants that live
    // as long as the program and must not be freed. Null means no row here, which
    // CreateLauncherWnd takes as its cue to ask the partner-link family.
    switch (opId) {
    case 3833: return &kGlimmora;
    case 566: return &kOstra;
    case 90: return &kPellow;
    case 3361: return &kBrisco;
    case 3235: return &kQvT3;
    case 1: return &kTovani;
    case 17: return &kTamsin;
    case 3281: return &kMobile;
    case 3036: return &kNimbo;
    case 3390: return &kNimboVer2;
    case 3202: return &kDunmore;
    case 3503: return &kBrumby;
    case 3501: return &kOrvell;
    case 3604: return &kTovaniPC;
    case 3166: return &kKelby;
    case 3127:
    case 3844: return &kPalvo;
    case 3282:
    case 3283: return &kMicrosoftZT;
    case 2830: return &kMicrosoftStore;
    default: return nullptr;
    }
}

LauncherBaseWnd* CreateLauncherWnd(int opId, const LauncherWndHost& host) {
    const LauncherWndTraits* traits = FindLauncherWndTraits(opId);
    if (traits == nullptr) return CreatePartnerLinkLauncherWnd(opId, host);
    // The traits are copied into the object. It deletes itself after its window's final message,
    // so one whose window was never created still belongs to the caller.
    return new ChannelLauncherWnd(*traits, host);
}

const LauncherWndHost& LauncherWndHost::None() {
    // Built on the first call and then shared, so the reference stays valid for windows that keep
    // it.
    static const LauncherWndHost none;
    return none;
}
