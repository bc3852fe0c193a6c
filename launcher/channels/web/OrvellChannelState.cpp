/*
 * Joins the web login page, the account service and the pay and settings windows into one channel.
 * Page commands arrive by name, turn into numbers through the command table and run handlers that
 * pass the account work to the service. HandleArgs begins a normal run by making the service and
 * opening the login page; StartGame, BuildGameParams and OpenPayPage later copy the session out of
 * the service. Requests run on other threads, in the service and in the update tasks, and
 * StopRequests winds down both.
 */
#include "OrvellChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "ChannelClock.h"
#include "ChannelContext.h"
#include "ChannelHost.h"
#include "CustomConfig.h"
#include "JsonText.h"
#include "LoginPageHelper.h"
#include "OrvellWindowSet.h"
#include "WebLaunchKeys.h"
#include "WebSettingsWindow.h"
#include "ads_reporter.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kTag[] = L"[orvell hall]";
// The partner's top-up page when init.dat names no pay_url (a build setting).
const char kDefaultTopUpPage[] = QV_ORVELL_TOPUP_URL;

// A number links a command's name in the table to its handler in the bridge, so these must differ
// from the numbers of the common commands, or two commands would share one handler.
enum OrvellJsCommand : int { kJsCaptchaValidate = 20, kJsShowCaptcha = 21, kJsH5RequestData = 22 };

}  // namespace

JsCommandMap OrvellJsCommands() {
    JsCommandMap commands = CommonJsCommands();
    commands["onCaptchaValidate"] = kJsCaptchaValidate;
    commands["onShowCaptcha"] = kJsShowCaptcha;
    commands["onH5RequestData"] = kJsH5RequestData;
    return commands;
}

WebAccountPolicy OrvellPolicy() {
    WebAccountPolicy p;
    p.logTag = kTag;
    p.logUnknownCommand = true;
    p.noHandlerResult = false;
    p.sessionAgeLimit = 120;
    p.loginTsMinLength = 10;
    return p;
}

std::string OrvellPayUrl(const ChannelParams& p, const OrvellSession& session, int sequence,
                         const std::string& gameParams) {
    Json::Value game;
    ParseJsonObject(gameParams, game);
    std::string query = "app_id=" + p.merro_sdk_appid + "&sequence=" + std::to_string(sequence) +
                        "&sessionId=" + session.m_strSessionId;
    // The ticket hashes exactly the text built so far, so a field moved above this line changes
    // it. With app id 7, sequence 2, session id abc and key k, it is the MD5 of
    // app_id=7&sequence=2&sessionId=abck; the key itself does not enter the address.
    query += "&ticket=" + GetStringMd5(query + session.m_strSessionKey);
    query += "&game_id=" + p.game_id + "&product_id=" + JsonString(game, "product_id") + "&op_id=" + p.op_id +
             "&server_id=" + JsonString(game, "server_id") + "&server_name=" + JsonString(game, "server_name") +
             "&role_id=" + JsonString(game, "role_id") + "&role_name=" + JsonString(game, "role_name") +
             "&extra=" + JsonString(game, "extra") + "&is_sdk=1";
    return (p.pay_url.empty() ? std::string(kDefaultTopUpPage) : p.pay_url) + "?" + query;
}

OrvellChannelState::OrvellChannelState(ChannelSeams seams, WebChannelProcessState& process)
    : WebAccountChannelState(seams, process, OrvellPolicy(), OrvellJsCommands()), m_pages(Seams().Browser()) {
    // There is no service yet at construction, so the account handlers ask for it when a command
    // arrives. The copied pointer keeps it alive through the call; a command that comes before
    // AttachParams is dropped without a reply.
    auto svc = [this] { return m_service; };
    ChannelHost* host = &Host();
    m_bridge.SetHandler(kJsLogin, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnLogin(a, r); });
    m_bridge.SetHandler(kJsSmallLogin, [svc, host](const std::string&, JsReply r) {
        if (auto s = svc()) s->OnSmallLogin(r, host->IsSecondaryInstance());
    });
    m_bridge.SetHandler(kJsRegister, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnRegister(a, r); });
    m_bridge.SetHandler(kJsCheckUserIsRealName, [](const std::string&, JsReply r) {
        if (r) r(kRealNameReply);
    });
    m_bridge.SetHandler(kJsSet, [this](const std::string&, JsReply) { ShowSettingsWindow(true, false); });
    m_bridge.SetHandler(kJsLogout, [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnLogout(r); });
    m_bridge.SetHandler(kJsCaptchaValidate,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnCaptchaValidate(a, r); });
    m_bridge.SetHandler(kJsShowCaptcha, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnShowCaptcha(a, r); });
    m_bridge.SetHandler(kJsH5RequestData,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnH5RequestData(a, r); });
}

// Uninit is called here and not left to the base destructor, because virtual calls reach this
// class's overrides, such as StopRequests, only while its own destructor runs and its members
// still exist. The window pointer is cleared first so that nothing after it can touch the deleted
// window.
OrvellChannelState::~OrvellChannelState() {
    delete m_pWindowSet;
    m_pWindowSet = nullptr;
    // Requests still running own what they use; nothing new starts, and nothing comes back here.
    Uninit();
}

bool OrvellChannelState::StopRequests(std::chrono::steady_clock::time_point deadline) {
    // Both stops run before their results are joined; one && over the two calls would skip the
    // service, and leave it taking requests, when the update tasks miss the deadline.
    const bool updates = m_updateTasks.Stop(deadline);
    const bool service = !m_service || m_service->Stop(deadline);
    return updates && service;
}

void OrvellChannelState::AttachParams(std::shared_ptr<ChannelParams> params, OrvellAccountSettings settings) {
    m_spParams = params;
    // A later call swaps only the channel's own pointer; the service stays, with its session and
    // with the parameters and settings of the first call.
    if (m_service) return;
    if (settings.cacheFolder.empty()) settings.cacheFolder = GetExeDirectoryCached() + L"cache\\";
    if (settings.rootDirectory.empty()) settings.rootDirectory = RootDirectory();
    m_service = std::make_shared<OrvellAccountService>(Seams(), params, settings);
}

bool OrvellChannelState::HandleArgs(int* err, ChannelContext*) {
    AttachParams(m_spParams);
    Host().ReportHardwareInfo();
    m_service->RequestSdkConfig();
    if (m_spParams) {
        const ChannelParams& p = *m_spParams;
        AdsReporter::GetInstance().SetParams(p.merro_sdk_flodername, p.op_id, p.game_id, p.device_id);
    }
    BrowserScriptCallback onScript = [this](const std::string& command, const std::string& args, JsReply reply) {
        return OnJsCall(command, args, std::move(reply));
    };
    m_hLoginWnd = static_cast<HWND>(m_pages.OpenLoginPage(Host(), onScript));
    if (err) *err = m_hLoginWnd ? 0 : 104;
    return m_hLoginWnd != nullptr;
}

bool OrvellChannelState::StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                   IGameEventSink* sink) {
    if (!m_service) AttachParams(params ? params : m_spParams);
    // The check below holds the service itself and copies of the session and sequence, so it uses
    // the values of this moment and nothing of the channel. Its answer text is ignored here: then
    // also runs after a network failure.
    std::shared_ptr<OrvellAccountService> service = m_service;
    OrvellSession session = service->Session();
    std::string sequence = NextAccountSequence(session.m_strSequence);
    return StartGameAfterSessionCheck(bridge, params, sink, session.m_strLoginTs,
                                      [service, session, sequence](std::function<void()> then) {
                                          service->VerifySession(session.m_strSessionId, sequence,
                                                                 session.m_strSessionKey,
                                                                 [then](std::string) { then(); });
                                      });
}

std::string OrvellChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        if (!m_spParams) return;
        AddWebAccountLaunchKeys(v, *m_spParams);
        // Without a service the login keys are still written, with empty values. Only the uuid and
        // the account are URL-decoded, so a%40b reaches the game as a@b, while the token goes in
        // unchanged.
        OrvellSession s = m_service ? m_service->Session() : OrvellSession();
        Json::Value login(Json::objectValue);
        login["account"] = UrlDecode(s.m_strUuid);
        login["token"] = s.m_strToken;
        login["loginTs"] = s.m_strLoginTs;
        login["childrenAccount"] = UrlDecode(s.m_strAccount);
        v["merro_sdk_loginRSAJsonData"] = OneLineJsonText(login);
    });
}

void OrvellChannelState::OpenPayPage(const std::string& params) {
    // Counted before the check, so a call without parameters uses up a number too: if the first
    // call opens nothing, the next page carries sequence 2.
    ++m_nPaySequence;
    if (!m_spParams) return;
    OrvellSession session = m_service ? m_service->Session() : OrvellSession();
    std::string url = OrvellPayUrl(*m_spParams, session, m_nPaySequence, params);
    m_pages.OpenPayWindow(Utf8ToWide(url), 1024, 768);
}

void OrvellChannelState::OnNotifyExit() { m_pages.CloseAllWindows(); }

void OrvellChannelState::OpenWebWindow(const std::wstring& url, int width, int height) {
    m_pages.OpenUrlWindow(url, width, height);
}

void OrvellChannelState::SubmitUpdateStatus(std::function<void()> request) { m_updateTasks.Start(std::move(request)); }

void OrvellChannelState::ShowSettingsWindow(bool show, bool close) {
    // show wins over close: (true, true) shows, (false, true) closes, and (false, false) only
    // hides a window that is still open.
    if (show) {
        std::shared_ptr<ChannelParams> params = m_spParams;
        ShowWebSettingsWindow(
            m_pWindowSet,
            [this, params] { return new OrvellWindowSet(Host(), params, RootDirectory(), m_pages); },
            m_hLoginWnd);
        return;
    }
    if (close) {
        CloseWebSettingsWindow(m_pWindowSet);
    } else if (m_pWindowSet && !m_pWindowSet->IsClosed()) {
        m_pWindowSet->ShowWindow(false);
    }
}

void OrvellChannelState::BeforeLauncherWindow() { CloseWebSettingsWindow(m_pWindowSet); }

}  // namespace GAMELAUNCHER
