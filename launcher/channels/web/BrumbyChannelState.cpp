/*
 * Connects the launcher's login page to the partner's account service and decides when the game
 * may start. Page commands pass through m_bridge to handlers that forward them to m_service, which
 * AttachParams creates once and which writes a successful login into the run parameters it shares
 * with the channel. StartGame judges the age of that login, and the launch text and the payment
 * address are built from the same parameters. HandleArgs has to create the service before it opens
 * the page, since the handlers drop account commands while there is none.
 */
#include "BrumbyChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "BrumbySettings.h"
#include "ChannelHost.h"
#include "JsonText.h"
#include "LoginPageHelper.h"
#include "WebLaunchKeys.h"
#include "OrvellWindowSet.h"
#include "WebSettingsWindow.h"
#include "WindowSet.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kTag[] = L"[brumby hall]";

WebAccountPolicy BrumbyPolicy() {
    WebAccountPolicy p;
    p.logTag = kTag;
    p.logUnknownCommand = true;
    p.noHandlerResult = false;
    // In seconds, like the service's clock that StartGame passes to IsLoginFresh: a login stamped
    // 1700000000 is still fresh at 1700000100 and too old at 1700000200.
    p.sessionAgeLimit = 120;
    p.loginTsMinLength = 10;
    return p;
}

JsCommandMap BrumbyCommands() {
    JsCommandMap commands = CommonJsCommands();
    // This number must match the SetHandler(20) call in the constructor; it is what ties the
    // command's name to its handler.
    commands["onH5RequestData"] = 20;
    return commands;
}

}  // namespace

BRUMBYChannelState::BRUMBYChannelState(ChannelSeams seams, WebChannelProcessState& process)
    : WebAccountChannelState(seams, process, BrumbyPolicy(), BrumbyCommands()), m_pages(Seams().Browser()) {
    // The service does not exist yet at this point, so each handler asks for it when a command
    // arrives. The shared pointer it gets keeps the service alive during the call; without a
    // service the command is dropped and gets no reply.
    auto svc = [this] { return m_service; };
    ChannelHost* host = &Host();
    m_bridge.SetHandler(kJsLogin, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnLogin(a, r, true); });
    m_bridge.SetHandler(kJsGetMobileCode,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnGetMobileCode(a, r); });
    m_bridge.SetHandler(kJsSmallLogin, [svc, host](const std::string&, JsReply r) {
        if (auto s = svc()) s->OnSmallLogin(r, host->IsSecondaryInstance());
    });
    m_bridge.SetHandler(kJsRegister, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnRegister(a, r); });
    // Answered with a fixed text and no request, so it works without the service.
    m_bridge.SetHandler(kJsCheckUserIsRealName, [](const std::string&, JsReply r) {
        if (r) r(kRealNameReply);
    });
    m_bridge.SetHandler(kJsSet, [this](const std::string&, JsReply) {
        // The window set gets the parameters current at the time of the command, and the captured
        // shared pointer keeps them alive until the factory has run.
        std::shared_ptr<ChannelParams> params = m_spParams;
        ShowWebSettingsWindow(
            m_pWindowSet,
            [this, params] { return new OrvellWindowSet(Host(), params, RootDirectory(), m_pages); },
            static_cast<HWND>(m_pLoginPage));
    });
    m_bridge.SetHandler(kJsLogout, [svc](const std::string&, JsReply r) {
        if (auto s = svc()) s->OnLogout(r);
    });
    m_bridge.SetHandler(20, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnH5RequestData(a, r); });
}

// The window set was given m_pages, so it goes first, while that member still exists. Uninit is
// called here and not left to a base destructor, where virtual calls would no longer reach this
// class's overrides.
BRUMBYChannelState::~BRUMBYChannelState() {
    if (m_pWindowSet) {
        delete m_pWindowSet;
        m_pWindowSet = nullptr;
    }
    // Requests still running end on their own; their answers no longer reach the channel.
    Uninit();
}

bool BRUMBYChannelState::StopRequests(std::chrono::steady_clock::time_point deadline) {
    // Without a service no request can be running, which counts as stopped.
    return !m_service || m_service->Stop(deadline);
}

// A later call replaces m_spParams but not the service, which keeps the parameters, folders and
// hooks of the first call. Pass the same object again, or logins will be written to one set of
// parameters while the launch text is read from another.
void BRUMBYChannelState::AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder,
                                      AdsReporter::Hooks adsHooks) {
    m_spParams = params;
    if (m_service) return;
    BrumbyAccountSettings settings;
    settings.cacheFolder = cacheFolder.empty() ? GetExeDirectoryCached() + L"cache\\" : cacheFolder;
    settings.rootDirectory = RootDirectory();
    settings.adsHooks = std::move(adsHooks);
    m_service = std::make_shared<BrumbyAccountService>(Seams(), params, settings);
}

bool BRUMBYChannelState::HandleArgs(int* err, ChannelContext*) {
    AttachParams(m_spParams);
    Host().ReportHardwareInfo();
    m_pLoginPage = m_pages.OpenLoginPage(
        Host(), [this](const std::string& command, const std::string& args, JsReply reply) {
            return OnJsCall(command, args, std::move(reply));
        });
    // The caller may pass no err; 104 reports that the login page could not be opened, which the
    // return value says as well.
    if (err) *err = m_pLoginPage ? 0 : 104;
    return m_pLoginPage != nullptr;
}

bool BRUMBYChannelState::StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                   IGameEventSink* sink) {
    // Covers a start without HandleArgs: the service is created from the given parameters, or from
    // the channel's own when there are none.
    if (!m_service) AttachParams(params ? params : m_spParams);
    std::string loginTs = m_spParams ? m_spParams->timestamp : std::string();
    if (IsLoginFresh(loginTs, m_service->Now(), m_bridge.Policy())) return StartGameNow(bridge, params, sink);
    // A shorter stamp, such as the empty one before any login, is not an expired token, so it is
    // not logged as one.
    if (loginTs.size() >= 10) WriteLog(L"%ls login token timeout: %ls", kTag, Utf8ToWide(loginTs).c_str());
    // The login is made again with the remembered account; the game starts on the UI thread once
    // its answer has been handled, whatever it said.
    std::function<void()> start = StartLater(bridge, params, sink);
    // The reply slot serves as the continuation. OnLogin calls it after HandleLoginResult, so
    // after a successful login the launch text is built from the new session.
    JsReply then = [start](const std::string&) {
        start();
        return true;
    };
    m_service->OnLogin(m_service->LoginText(), then, false);
    // True does not mean that the game is running: the start still waits for the answer.
    return true;
}

std::string BRUMBYChannelState::LoginJsonText(const ChannelParams& p) {
    Json::Value login(Json::objectValue);
    // The parameters keep the id in URL-encoded form and the game gets it decoded: "a%40b" becomes
    // "a@b". PayPageUrl uses the stored form as it is.
    login["userId"] = UrlDecode(p.user_id);
    login["accessToken"] = p.merro_sdk_token;
    login["timestamp"] = p.timestamp;
    return OneLineJsonText(login);
}

std::string BRUMBYChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        // Without run parameters the launch text simply lacks the keys added below.
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        AddWebAccountLaunchKeys(v, p);
        v["other_opgameid"] = p.op_game_id_other;
        // The session is a JSON text stored as a string inside the launch JSON, so the reader has
        // to parse it a second time.
        v["merro_sdk_loginRSAJsonData"] = LoginJsonText(p);
    });
}

void BRUMBYChannelState::OnNotifyExit() { m_pages.CloseAllWindows(); }

void BRUMBYChannelState::OpenWebWindow(const std::wstring& url, int width, int height) {
    m_pages.OpenUrlWindow(url, width, height);
}

void BRUMBYChannelState::SubmitUpdateStatus(std::function<void()> request) {
    // Sharing the service's tasks means StopRequests covers the update question too. Without a
    // service the request is dropped.
    if (m_service) m_service->Tasks().Start(std::move(request));
}

void BRUMBYChannelState::BeforeLauncherWindow() { CloseWebSettingsWindow(m_pWindowSet); }

// The session values come from the run parameters, the server, role and product from the game's
// message. The role name is percent-encoded, so a space in it becomes %20. The page language is
// fixed here and does not follow the launcher's web locale.
std::string BRUMBYChannelState::PayPageUrl(const ChannelParams& p, const std::string& payParams) {
    Json::Value game = ParseJsArgs(payParams);
    return std::string(QV_BRUMBY_PAY_URL) + "/web/page/payment.app?userId=" + p.user_id +
           "&gameCode=" + p.merro_sdk_appid + "&serverCode=" + JsonString(game, "server_id") +
           "&roleId=" + JsonString(game, "role_id") + "&roleName=" + UrlEncodeRfc3986(JsonString(game, "role_name")) +
           "&accessToken=" + p.merro_sdk_token + "&timestamp=" + p.timestamp +
           "&productId=" + JsonString(game, "product_id") + "&extra=" + JsonString(game, "extra") +
           "&gameLanguage=zh_TW&roleLevel=0&from=";
}

void BRUMBYChannelState::OpenPayPage(const std::string& params) {
    // The address needs the session's values, so without run parameters no window opens.
    if (!m_spParams) return;
    m_pages.OpenPayWindow(Utf8ToWide(PayPageUrl(*m_spParams, params)), 1024, 768);
}

}  // namespace GAMELAUNCHER
