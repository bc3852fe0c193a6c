/*
 * Joins the login page, the account service and the QR polls of one channel. The constructor
 * routes the page's commands, HandleArgs makes the service and opens the page, StartGame passes
 * through a session check in the base class, and the running game's payment messages arrive in
 * OpenPayPage and HandleAcMsg. The service is null until AttachParams has run, so most paths test
 * for it. QR callbacks run on other threads and hold weak pointers or a window handle, not the
 * channel; StopRequests ends the polls, the update queue and the service.
 */
#include "GameHallMobileGameChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "ChannelClock.h"
#include "ChannelContext.h"
#include "ChannelHost.h"
#include "CustomConfig.h"
#include "JsonText.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndMsg.h"
#include "MobileWebHelper.h"
#include "QRPayInfoWnd.h"
#include "QrImageLeftovers.h"
#include "WebLaunchKeys.h"
#include "WebSettingsWindow.h"
#include "WindowSet.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/thread_dispatcher.h"
#include "foundation/window_helpers.h"
#include "update_settings.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kTag[] = L"[mobilegame hall]";

}  // namespace

GameHallMobileGameChannelState::GameHallMobileGameChannelState(ChannelSeams seams,
                                                               WebChannelProcessState& process)
    : WebAccountChannelState(seams, process, MobileHallPolicy(), CommonJsCommands()),
      m_pages(Seams().Browser()),
      m_updateQueue(new AccountRequestQueue()),
      m_qrPolls(std::make_shared<QrCheckPolls>(Clock())) {
    // Looked up at each call, since the service is made only later, in AttachParams. The shared
    // pointer a handler gets keeps the service alive until the handler returns; while there is no
    // service the command does nothing.
    auto svc = [this] { return m_service; };
    ChannelHost* host = &Host();
    m_bridge.SetHandler(kJsLogin, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnLogin(a, r); });
    m_bridge.SetHandler(kJsPhoneLogin, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnPhoneLogin(a, r); });
    m_bridge.SetHandler(kJsGetMobileCode,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnGetMobileCode(a, r); });
    m_bridge.SetHandler(kJsSmallLogin, [svc, host](const std::string&, JsReply r) {
        if (auto s = svc()) s->OnSmallLogin(r, host->IsSecondaryInstance());
    });
    m_bridge.SetHandler(kJsVerifyToken, [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnVerifyToken(r); });
    m_bridge.SetHandler(kJsRegister, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnRegister(a, r); });
    m_bridge.SetHandler(kJsCheckUserIsRealName,
                        [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnCheckUserIsRealName(r); });
    m_bridge.SetHandler(kJsRealNameVerification,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnRealNameVerification(a, r); });
    m_bridge.SetHandler(kJsQRCodeRequest, [this](const std::string&, JsReply r) { OnQRCodeRequest(std::move(r)); });
    m_bridge.SetHandler(kJsSet, [this](const std::string&, JsReply) { OnSet(); });
    m_bridge.SetHandler(kJsLogout, [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnLogout(r); });
}

GameHallMobileGameChannelState::~GameHallMobileGameChannelState() {
    if (m_pWindowSet) {
        delete m_pWindowSet;
        m_pWindowSet = nullptr;
    }
    // The requests and polls end before anything they hand back to is gone.
    Uninit();
    // Deleted in the destructor's body, while m_qrPolls still exists: the window sets the polls'
    // stop flag when it closes.
    delete m_pQRPayWnd;
    m_pQRPayWnd = nullptr;
}

// The deadline is one point in time shared by all three, so what the polls use of it is no longer
// there for the queue and the service. A channel that never made a service counts as stopped on
// that side.
bool GameHallMobileGameChannelState::StopRequests(std::chrono::steady_clock::time_point deadline) {
    // Each is stopped whatever the others answer.
    const bool polls = m_qrPolls->EndAll(deadline);
    const bool updates = m_updateQueue->Stop(deadline);
    const bool service = !m_service || m_service->Stop(deadline);
    return polls && updates && service;
}

void GameHallMobileGameChannelState::AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder) {
    m_spParams = params;
    // A repeat call replaces m_spParams only. The service, once made, keeps the params, cache
    // folder and salt it was made with.
    if (m_service) return;
    MobileAccountSettings settings;
    settings.cacheFolder = cacheFolder.empty() ? GetExeDirectoryCached() + L"cache\\" : cacheFolder;
    settings.rootDirectory = RootDirectory();
    settings.antiAddictionSalt = params ? params->anti_addict_salt : std::string();
    m_service = std::make_shared<MobileAccountService>(Seams(), params, settings);
}

bool GameHallMobileGameChannelState::HandleArgs(int* err, ChannelContext*) {
    // Makes the service before the page opens, so that the page's first command already finds it.
    AttachParams(m_spParams);
    Host().ReportHardwareInfo();
    // Called for its effect: it settles the package folder name and, if none is set, the default
    // game folder in hardConfig.ini. It needs m_spParams for the folder's prefix.
    InitGameInstallPath();
    // Percent-encoded: a "#" or "%" in the install folder would otherwise cut or change the path, and
    // the address (ASCII) passes the ANSI code page unchanged.
    std::string url = FileUrlFromPath(WideToUtf8(GetExeDirectoryCached() + L"res\\html\\login.html"));
    BrowserScriptCallback onScript = [this](const std::string& command, const std::string& args, JsReply reply) {
        return OnJsCall(command, args, std::move(reply));
    };
    bool opened = m_pages.OpenPage(url, onScript);
    if (err) *err = opened ? 0 : 104;
    return opened;
}

bool GameHallMobileGameChannelState::StartGame(std::shared_ptr<VordicBridge> bridge,
                                               std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    // AttachParams makes a service even from null params, so m_service can be used without a test
    // below.
    if (!m_service) AttachParams(params ? params : m_spParams);
    // The lambda shares ownership through this copy, so the session check does not reach back into
    // the channel for its service.
    std::shared_ptr<MobileAccountService> service = m_service;
    return StartGameAfterSessionCheck(bridge, params, sink, service->Session().m_strLoginTs,
                                      [service](std::function<void()> then) { service->VerifySession(then); });
}

std::string GameHallMobileGameChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        AddWebAccountLaunchKeys(v, p);
        v["merro_sdk_token"] = p.merro_sdk_token;
        // Only this game id gets the two qrmobile keys; for another id they are left out
        // altogether, not written empty.
        if (p.game_id == "2013101") {
            v["merro_sdk_qrmobile_opid"] = p.merro_sdk_qrmobile_opid;
            v["merro_sdk_qrmobile_opgameid"] = p.merro_sdk_qrmobile_opgameid;
        }
    });
}

void GameHallMobileGameChannelState::OnNotifyExit() { m_pages.CloseAllWindows(); }

void GameHallMobileGameChannelState::OpenWebWindow(const std::wstring& url, int width, int height) {
    m_pages.OpenUrlWindow(url, width, height);
}

void GameHallMobileGameChannelState::SubmitUpdateStatus(std::function<void()> request) {
    m_updateQueue->Submit(std::move(request));
}

void GameHallMobileGameChannelState::BeforeLauncherWindow() {
    if (m_service) m_service->RequestClientConfig();
}

void GameHallMobileGameChannelState::OnSet() {
    ShowWebSettingsWindow(m_pWindowSet, Host(), m_spParams, RootDirectory(), InitGameInstallPath());
}

// ---------------------------------------------------------------------------------------------------
// QR-code login and payment.

bool GameHallMobileGameChannelState::SetStopQrCheck(bool stop) { return m_qrPolls->SetStop(stop); }

void GameHallMobileGameChannelState::StartQrCheckPoll(const std::string& path, const std::string& scanType,
                                                      const std::string& qrcodeId, int limitSeconds,
                                                      QrCheckPolls::Callback callback) {
    QrCheckPollTask request;
    // Without params the address and the app's id and key stay empty, but the poll is still
    // started, so the callback's owner does not depend on params being there.
    if (m_spParams) {
        request.url = m_spParams->merro_sdk_url + path;
        request.appId = m_spParams->merro_sdk_appid;
        request.appKey = m_spParams->merro_sdk_appkey;
    }
    request.qrcodeId = qrcodeId;
    request.scanType = scanType;
    request.limitSeconds = limitSeconds;
    // Only a payment poll carries its own end flag. A later payment can thus end the earlier
    // payment's poll without ending a login poll, which the common stop flag could not tell apart.
    if (scanType == "pay") request.ended = m_payPollEnded;
    m_qrPolls->Start(std::move(request), std::move(callback));
}

void GameHallMobileGameChannelState::OnQRCodeRequest(JsReply reply) {
    if (!m_service) return;
    // Weak, because the answer may come after the channel has gone: no poll is started then, and
    // the service is not kept alive by its own pending request.
    std::weak_ptr<QrCheckPolls> polls = m_qrPolls;
    std::weak_ptr<MobileAccountService> service = m_service;
    QrCheckPollTask request;
    request.url = m_spParams ? m_spParams->merro_sdk_url + "/qr/check" : std::string();
    request.appId = m_spParams ? m_spParams->merro_sdk_appid : std::string();
    request.appKey = m_spParams ? m_spParams->merro_sdk_appkey : std::string();
    request.scanType = "login";
    request.limitSeconds = 180;
    // OnQrIndexAnswer: on the request's thread, before the page gets the code's answer.
    m_service->RequestQrCode(std::move(reply), [polls, service, request](std::string answer, JsReply r) mutable {
        Json::Value root;
        // Only an integer 0 lets the poll start. An answer that does not parse, a missing status
        // or a text such as "0" leaves -1, which is logged and ends here.
        int status = -1;
        if (ParseJsonObject(answer, root)) {
            JsonInt(root, "status", &status);
            if (!root["status"].isInt()) status = -1;
            // The lambda is mutable for this line: the code's id is known only from the answer and
            // goes into the lambda's own copy of the prepared request.
            if (root["data"].isObject()) request.qrcodeId = JsonString(root["data"], "qrcode_id");
        }
        if (status != 0) {
            WriteLog(L"%ls qr login error: %ls", kTag, Utf8ToWide(answer).c_str());
            return;
        }
        if (auto p = polls.lock())
            p->Start(request, [service, r](const std::string& checked) {
                MobileAccountService::OnQrLoginChecked(service, checked, r);
            });
    });
}

void GameHallMobileGameChannelState::OpenPayPage(const std::string& params) {
    WriteLog(L"%ls pay data params: %ls", kTag, Utf8ToWide(params).c_str());
    Json::Value root;
    if (!ParseJsonObject(params, root)) {
        WriteLog(L"%ls parse pay data error!", kTag);
        return;
    }
    std::string cmd = JsonString(root, "cmd");
    std::string param = JsonString(root, "param");
    if (cmd.empty() || param.empty()) {
        WriteLog(L"%ls json_param may be null!", kTag);
        return;
    }
    // The two commands use param differently. For "pay" it is text appended to the charge address;
    // for "payqr" it is the order as JSON text, while product_name and price stand beside it in
    // root, so root is passed as well. Another cmd does nothing.
    if (cmd == "pay")
        OpenWebPayPage(param);
    else if (cmd == "payqr")
        OpenQrPayment(root, param);
}

void GameHallMobileGameChannelState::OpenWebPayPage(const std::string& param) {
    AccountSession session = m_service ? m_service->Session() : AccountSession();
    ChannelParams empty;
    // Both arms are lvalues of one type, so p refers to the params or to empty without a copy;
    // empty has to live as long as p does.
    const ChannelParams& p = m_spParams ? *m_spParams : empty;
    // No "?" is added here, and the keys after param begin with "&", so the charge address or
    // param has to bring the "?" itself.
    std::string url = session.m_strGameChargeUrl + param + "&sessionId=" + session.m_strSessionId +
                      "&sequence=" + session.m_strSequence + "&ticket=" + PayTicket(p, session) +
                      "&channel_id=" + p.op_id;
    Json::Value page(Json::objectValue);
    page["height"] = "600";
    page["url"] = url;
    page["width"] = "1000";
    WebWindowRequest request = OpenNewWebRequest(CompactJsonText(page, true));
    OpenWebWindow(request.url, request.width, request.height);
}

void GameHallMobileGameChannelState::OpenQrPayment(const Json::Value& command, const std::string& order) {
    if (m_pQRPayWnd) {
        HWND old = m_pQRPayWnd->GetHWND();
        // A second "payqr" leaves a visible payment window and its poll alone. A window that is
        // hidden or already closed is replaced below.
        if (m_pQRPayWnd->IsShown() && old && ::IsWindowVisible(old)) {
            WriteLog(L"%ls The current payment window already exists!", kTag);
            return;
        }
        // The old window closes (its close runs: the stop flag, its record to the game) and is gone
        // before its object is.
        if (old && ::IsWindow(old)) ::SendMessageW(old, WM_CLOSE, 1, 0);
        // SendMessageW returns only once the window has handled WM_CLOSE. A posted close would
        // still be waiting in the queue when the object is deleted.
        delete m_pQRPayWnd;
        m_pQRPayWnd = nullptr;
    }
    // The images an earlier launcher left (killed while one downloaded) go at the run's first payment.
    if (!m_qrLeftoversSwept && m_spParams) {
        // Set only when there are params, since the sweep needs op_id and game_id; without them
        // the next payment tries again.
        m_qrLeftoversSwept = true;
        SweepLeftoverQrImages(m_spParams->op_id, m_spParams->game_id, kTag);
    }
    m_pQRPayWnd = new QRPayInfoWnd(this, Seams());
    // Has to come before StartPayQrCheck, which takes the window's handle and gives up when there
    // is none.
    m_pQRPayWnd->Show(Host().GetGameMainWindow(),
                      Utf8ToWide(m_spParams ? m_spParams->game_name : std::string()));
    m_pQRPayWnd->SetProductInfo(Utf8ToWide(JsonString(command, "product_name")),
                                Utf8ToWide(JsonString(command, "price")));
    StartPayQrCheck(order, m_pQRPayWnd);
}

void GameHallMobileGameChannelState::StartPayQrCheck(const std::string& order, QRPayInfoWnd* window) {
    if (!window || !window->GetHWND()) {
        WriteLog(L"%ls", L"[mobilegame hall] pay qr wnd is null!");
        return;
    }
    Json::Value root;
    std::string id, png;
    // Both texts must be found, as in {"status":0,"data":{"qrcode_id":"a1","qrcode":{"png":"p"}}}.
    // With another status, or either one missing, id or png stays empty and the window is told to
    // close.
    if (ParseJsonObject(order, root) && root["status"].isInt() && root["status"].asInt() == 0 &&
        root["data"].isObject()) {
        const Json::Value& data = root["data"];
        id = JsonString(data, "qrcode_id");
        if (data["qrcode"].isObject()) png = JsonString(data["qrcode"], "png");
    }
    // The callback captures this handle and not the window object, which may be deleted while the
    // poll is still running.
    HWND target = window->GetHWND();
    if (id.empty() || png.empty()) {
        ::PostMessageW(target, WM_CLOSE, 0, 0);
        WriteLog(L"%ls pay qr data maybe empty: %ls", kTag, Utf8ToWide(order).c_str());
        return;
    }
    // A poll of an earlier payment ends here; this one has its own end flag.
    if (m_payPollEnded) *m_payPollEnded = true;
    // A new flag, not the old one set back to false: the earlier poll shares the old flag and
    // would run on. It has to be in place before StartQrCheckPoll, which copies it into the
    // request.
    m_payPollEnded = std::make_shared<std::atomic<bool>>(false);
    // The earlier window's close may have left the common stop flag set, which would stop the new
    // poll too. It is cleared only after the earlier poll's own flag is set, so that clearing it
    // does not let that poll go on.
    SetStopQrCheck(false);
    // OnPayQrChecked: on the poll's thread; it only posts, and only to the window it was started
    // for while that window exists.
    StartQrCheckPoll("/qr/check", "pay", id, 120, [target](const std::string& answer) {
        Json::Value checked;
        // Anything but an integer status of 0 counts as unpaid: {"status":0} posts 3, while
        // {"status":1} or an empty answer posts 4.
        bool paid = ParseJsonObject(answer, checked) && checked["status"].isInt() && checked["status"].asInt() == 0;
        if (!paid) WriteLog(L"%ls pay qr check data error: %ls", kTag, Utf8ToWide(answer).c_str());
        if (::IsWindow(target)) ::PostMessageW(target, QrPayStateMsg, paid ? 3 : 4, 0);
    });
    window->StartQrDownload(png, m_spParams ? m_spParams->op_id : std::string(),
                            m_spParams ? m_spParams->game_id : std::string());
}

void GameHallMobileGameChannelState::HandleAcMsg(const std::string& action, const std::string& params) {
    WriteLog(L"%ls HandleAcMsg params: %ls", kTag, Utf8ToWide(params).c_str());
    if (action != "payorder_qrstatus") {
        StandardChannelState::HandleAcMsg(action, params);
        return;
    }
    Json::Value root;
    // Stays 0 when the message does not parse or carries no integer status, and 0 takes the
    // closing path at the end.
    int status = 0;
    if (ParseJsonObject(params, root) && root["params"].isObject() && root["params"]["status"].isInt())
        status = root["params"]["status"].asInt();
    if (!m_pQRPayWnd || !m_pQRPayWnd->IsShown()) return;
    HWND window = m_pQRPayWnd->GetHWND();
    // With a visible window, status 1 posts 3 and status 2 or higher posts 4. A status of 0 or
    // less, or a window that is hidden, leads to the close below.
    if (window && ::IsWindowVisible(window) && status > 0) {
        // The game's word settles the order, so the poll is told to stop before the result is
        // posted.
        SetStopQrCheck(true);
        ::PostMessageW(window, QrPayStateMsg, status == 1 ? 3 : 4, 0);
        return;
    }
    if (window && ::IsWindow(window)) ::PostMessageW(window, WM_CLOSE, 1, 0);
}

std::wstring GameHallMobileGameChannelState::PackageFolderOf(const std::wstring& modulePath) {
    size_t last = modulePath.rfind(L'\\');
    // A backslash at 0 has nothing before it, and last - 1 would wrap round to npos, making the
    // next rfind search the whole path again. The test of second guards the same way.
    if (last == std::wstring::npos || last == 0) return std::wstring();
    size_t second = modulePath.rfind(L'\\', last - 1);
    if (second == std::wstring::npos || second == 0) return std::wstring();
    size_t third = modulePath.rfind(L'\\', second - 1);
    if (third == std::wstring::npos) return std::wstring();
    // For C:\A\B\l.exe the backslashes are found at 6, 4 and 2, so this takes 4 - 2 - 1 = 1
    // character from position 3: "A".
    return modulePath.substr(third + 1, second - third - 1);
}

std::wstring GameHallMobileGameChannelState::InitGameInstallPath() {
    // Only a found name is kept, and it is kept in the process state, so later calls skip the path
    // and the ini file. After an empty result the next call looks again.
    if (!m_process.installFolderName.empty()) return m_process.installFolderName;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = PackageFolderOf(path);
    // With sguid 12 the folder must begin with "qvgame_12", so "qvgame_12_x" passes. Without
    // params the prefix is just "qvgame_".
    std::wstring prefix = L"qvgame_" + Utf8ToWide(m_spParams ? m_spParams->sguid : std::string());
    if (folder.empty() || folder.compare(0, prefix.size(), prefix) != 0) return std::wstring();
    m_process.installFolderName = folder;
    std::wstring ini = RootDirectory() + L"hardConfig.ini";
    std::wstring value = FileExists(ini) ? ReadIniText(ini, L"GameInfo", L"game_install_path", 512) : L"";
    // A path already in the ini file is left as it is; only an empty or missing one gets the
    // default.
    if (value.empty()) {
        std::wstring drive;
        uint64_t kb = 5242880;
        if (SelectInstallDrive(drive, kb)) {
            // Nothing is put between drive and folder, so drive has to bring its own backslash:
            // "D:\" and "qvgame_7" give "D:\qvgame_7\game\". When no drive is found nothing is
            // written, and the folder name is still returned.
            value = drive + folder + L"\\game\\";
            WriteIniText(ini, L"GameInfo", L"game_install_path", value);
        }
    }
    return m_process.installFolderName;
}

}  // namespace GAMELAUNCHER
