#include "WebAccountChannelState.h"

#include "ChannelClock.h"
#include "ChannelHost.h"
#include "BrowserDllHost.h"
#include "CustomConfig.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "foundation/thread_dispatcher.h"

namespace GAMELAUNCHER {

// The static is built on the first call and shared from then on, so a channel state created later
// in the same process still finds s_bStartChecked set and cannot take the direct start again.
WebChannelProcessState& WebChannelProcessState::Program() {
    static WebChannelProcessState state;
    return state;
}

// The base is initialized before m_bridge, so policy.logTag is read before policy is moved from.
// The handlers hold a plain this pointer, which works because m_bridge, their owner, is a member
// of the same object.
WebAccountChannelState::WebAccountChannelState(ChannelSeams seams, WebChannelProcessState& process,
                                               WebAccountPolicy policy, JsCommandMap commands)
    : StandardChannelState(policy.logTag, std::wstring(), seams),
      m_process(process),
      m_bridge(std::move(policy), std::move(commands)),
      m_alive(std::make_shared<WebAccountChannelState*>(this)) {
    try {
        m_ui = std::make_shared<ThreadDispatcher>();
    } catch (...) {
        m_ui.reset();  // without it the game start runs on the request's thread
    }
    m_bridge.SetHandler(kJsGetResources, [this](const std::string&, JsReply r) {
        if (r && m_spParams) r(ResourcesReply(*m_spParams, GetExeDirectoryCached()));
    });
    m_bridge.SetHandler(kJsIntoGameStatus, [this](const std::string&, JsReply r) {
        uint32_t now = static_cast<uint32_t>(Clock().unixSeconds());
        AnswerIntoGameStatus(NeedGameUpdate(), m_spParams.get(), now, std::move(r), m_bridge.Policy().logTag,
                             [this](std::function<void()> request) { SubmitUpdateStatus(std::move(request)); });
    });
    m_bridge.SetHandler(kJsIntoGame, [this](const std::string&, JsReply) { OnIntoGame(); });
    m_bridge.SetHandler(kJsClose, [this](const std::string&, JsReply) { Host().ExitApp(true, true); });
    m_bridge.SetHandler(kJsOpenNewWeb, [this](const std::string& a, JsReply) {
        WebWindowRequest request = OpenNewWebRequest(a);
        OpenWebWindow(request.url, request.width, request.height);
    });
    m_bridge.SetHandler(kJsGetAutoLoginStatus, [this](const std::string&, JsReply r) {
        if (r) r(AutoLoginReply(IsAutoLoginOn(RootDirectory())));
    });
    m_bridge.SetHandler(kJsSetAutoLoginStatus,
                        [this](const std::string& a, JsReply) { SetAutoLoginFromArgs(RootDirectory(), a); });
}

// Clearing the pointer tells a start still waiting in StartLater's closure that the channel is
// gone; CancelAll then discards what is already queued on the dispatcher.
WebAccountChannelState::~WebAccountChannelState() {
    *m_alive = nullptr;
    if (m_ui) m_ui->CancelAll();
}

std::wstring WebAccountChannelState::RootDirectory() const { return Host().GetRootDirectory(std::string()); }

bool WebAccountChannelState::OnJsCall(const std::string& command, const std::string& args, JsReply reply) {
    return m_bridge.OnJsCall(command, args, m_replies.Keep(std::move(reply)));
}

void WebAccountChannelState::Uninit() {
    if (m_uninit) return;
    m_uninit = true;
    // Both steps share one end time: if StopRequests uses 2 of the 3 seconds, DropAll has 1 left.
    // Requests are stopped first, so threads that have ended no longer use the replies dropped
    // next.
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    const bool stopped = StopRequests(deadline);
    // A request that outlived the deadline keeps running on its own; its stand-in no longer
    // reaches the library.
    const bool dropped = m_replies.DropAll(deadline);
    if (!stopped || !dropped) {
        // A page reply may still run inside the browser library: freeing the library under it
        // would crash the ending process, which gains nothing from the unload.
        WriteLog(L"%ls the exit step did not finish in time; the browser library stays loaded.",
                 m_bridge.Policy().logTag.c_str());
        Seams().Browser().KeepLoadedAtExit();
    }
}

CustomDatRow WebAccountChannelState::CustomRow() const {
    CustomDatRow row;
    row.buttons = true;
    row.loginPage = true;
    row.wndVisible = true;
    return row;
}

ActionRule WebAccountChannelState::ActionVariant() const {
    ActionRule rule;
    rule.reportHardware = false;  // reported once the login page opened
    return rule;
}

RestartNoticeRule WebAccountChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

// False lets the page enter the game without a version request. A missing config counts as true,
// so only a loaded one with wnd_visible 0 skips the update step.
bool WebAccountChannelState::NeedGameUpdate() { return !m_spConfig || m_spConfig->wnd_visible != 0; }

void WebAccountChannelState::SetStatus(uint16_t index) {
    if (index == LaunchStatusValue::LaunchTimeout) return;
    CommonChannelState::SetStatus(index);
}

void WebAccountChannelState::OnRevGameClosed() { EndOrRestartAfterGame(Host(), RootDirectory()); }

void WebAccountChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode != 1) {
        StandardChannelState::OpenUrl(std::move(params), openMode);
        return;
    }
    WebWindowRequest request;
    // Params without a text "url" open nothing. Sizes that are not integers become 1000 x 600
    // here, not the 800 x 600 of the page's own command.
    if (GameUrlWindowRequest(params, request)) OpenWebWindow(request.url, request.width, request.height);
}

// Both flags are set before the window is created, because the launcher window's action launches
// the game only once the ready flag is up.
void WebAccountChannelState::OnIntoGame() {
    m_bEnterGame = true;
    m_ready = true;
    BeforeLauncherWindow();
    Host().CreateLauncherWindow();
}

bool WebAccountChannelState::StartGameNow(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                          IGameEventSink* sink) {
    // The qualified name bypasses virtual dispatch, so a channel's own StartGame override, and
    // with it the session check, is not entered a second time.
    return CommonChannelState::StartGame(std::move(bridge), std::move(params), sink);
}

bool WebAccountChannelState::StartGameAfterSessionCheck(std::shared_ptr<VordicBridge> bridge,
                                                        std::shared_ptr<ChannelParams> params, IGameEventSink* sink,
                                                        const std::string& loginTs,
                                                        const std::function<void(std::function<void()> then)>& check) {
    const WebAccountPolicy& policy = m_bridge.Policy();
    if (!m_process.s_bStartChecked && loginTs.size() >= policy.loginTsMinLength) {
        // With the default limit of 1500 seconds, loginTs "1700000000000" is read as 1700000000:
        // at 1700001000 the login is 1000 seconds old and the game starts directly, at 1700002000
        // it is logged as timed out and checked. Text shorter than the minimum goes to the check
        // without that log line.
        if (IsLoginFresh(loginTs, Clock().unixSeconds(), policy)) {
            m_process.s_bStartChecked = true;
            return StartGameNow(bridge, params, sink);
        }
        WriteLog(L"%ls login token timeout: %ls", policy.logTag.c_str(), Utf8ToWide(loginTs).c_str());
    }
    m_process.s_bStartChecked = true;
    // The game starts on the UI thread once the check's answer has been handled.
    check(StartLater(bridge, params, sink));
    // True only means the check was handed over; the game starts when check calls the function it
    // was given, and its result is not returned here.
    return true;
}

void WebAccountChannelState::StartGameIfLoggedIn(std::shared_ptr<VordicBridge> bridge,
                                                 std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    // The game starts after the check whatever it answered, on the session the player had. A page
    // that asked for the game without any login (a failed login its script went past) leaves no
    // user id or token: such a start would hand the game nobody's session.
    if (params && (params->user_id.empty() || params->merro_sdk_token.empty())) {
        WriteLog(L"%ls no login after the session check (no user id or token): the game is not started.",
                 m_bridge.Policy().logTag.c_str());
        // Set before the notice is shown, since confirming the notice ends the run with this code.
        Host().SetExitCode(152);
        OnRevKickedOut();  // "Please restart the game." with the cause "invalid user token"; OK ends the run
        return;
    }
    StartGameNow(std::move(bridge), std::move(params), sink);
}

// The closure's copies keep bridge and params alive, but sink is a plain pointer and must stay
// valid until the start has run. Channel and dispatcher are held weakly, so a pending request does
// not prolong their lives.
std::function<void()> WebAccountChannelState::StartLater(std::shared_ptr<VordicBridge> bridge,
                                                         std::shared_ptr<ChannelParams> params,
                                                         IGameEventSink* sink) {
    std::weak_ptr<WebAccountChannelState*> alive = m_alive;
    std::weak_ptr<ThreadDispatcher> ui = m_ui;
    auto start = [alive, bridge, params, sink] {
        auto self = alive.lock();
        if (self && *self) (*self)->StartGameIfLoggedIn(bridge, params, sink);
    };
    return [ui, start] {
        if (auto dispatcher = ui.lock())
            dispatcher->Post(0, start);
        else
            start();
    };
}

}  // namespace GAMELAUNCHER
