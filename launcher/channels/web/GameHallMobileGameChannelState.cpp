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
// The session check runs once per process before the first game start.
bool g_startChecked = false;
std::wstring g_installFolderName;

}  // namespace

GameHallMobileGameChannelState::GameHallMobileGameChannelState()
    : StandardChannelState(kTag),
      m_bridge(MobileHallPolicy(), CommonJsCommands()),
      m_updateQueue(new AccountRequestQueue()),
      m_alive(std::make_shared<GameHallMobileGameChannelState*>(this)) {
    try {
        m_ui = std::make_shared<ThreadDispatcher>();
    } catch (...) {
        m_ui.reset();  // without it the game start runs on the request's thread
    }
    auto svc = [this] { return m_service; };
    m_bridge.SetHandler(kJsLogin, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnLogin(a, r); });
    m_bridge.SetHandler(kJsPhoneLogin, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnPhoneLogin(a, r); });
    m_bridge.SetHandler(kJsGetMobileCode,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnGetMobileCode(a, r); });
    m_bridge.SetHandler(kJsSmallLogin, [svc](const std::string&, JsReply r) {
        if (auto s = svc()) s->OnSmallLogin(r, ChannelHost::Current().IsSecondaryInstance());
    });
    m_bridge.SetHandler(kJsVerifyToken, [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnVerifyToken(r); });
    m_bridge.SetHandler(kJsRegister, [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnRegister(a, r); });
    m_bridge.SetHandler(kJsCheckUserIsRealName,
                        [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnCheckUserIsRealName(r); });
    m_bridge.SetHandler(kJsRealNameVerification,
                        [svc](const std::string& a, JsReply r) { if (auto s = svc()) s->OnRealNameVerification(a, r); });
    m_bridge.SetHandler(kJsGetResources, [this](const std::string&, JsReply r) {
        if (r && m_spParams) r(ResourcesReply(*m_spParams, GetExeDirectoryCached()));
    });
    m_bridge.SetHandler(kJsSet, [this](const std::string&, JsReply) { OnSet(); });
    m_bridge.SetHandler(kJsIntoGameStatus, [this](const std::string&, JsReply r) { OnIntoGameStatus(r); });
    m_bridge.SetHandler(kJsIntoGame, [this](const std::string&, JsReply) { OnIntoGame(); });
    m_bridge.SetHandler(kJsLogout, [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnLogout(r); });
    m_bridge.SetHandler(kJsClose, [](const std::string&, JsReply) { ChannelHost::Current().ExitApp(true, true); });
    m_bridge.SetHandler(kJsOpenNewWeb, [this](const std::string& a, JsReply) { OnOpenNewWeb(a); });
    m_bridge.SetHandler(kJsGetAutoLoginStatus, [](const std::string&, JsReply r) {
        if (r) r(AutoLoginReply(IsAutoLoginOn(RootDirectory())));
    });
    m_bridge.SetHandler(kJsSetAutoLoginStatus, [](const std::string& a, JsReply) {
        SetAutoLoginFromArgs(RootDirectory(), a);
    });
}

GameHallMobileGameChannelState::~GameHallMobileGameChannelState() {
    *m_alive = nullptr;
    if (m_pWindowSet) {
        delete m_pWindowSet;
        m_pWindowSet = nullptr;
    }
    // The requests end before anything they hand back to is gone.
    m_updateQueue->Stop();
    if (m_service) m_service->Stop();
    if (m_ui) m_ui->CancelAll();
}

void GameHallMobileGameChannelState::ResetForTesting() {
    g_startChecked = false;
    g_installFolderName.clear();
}

void GameHallMobileGameChannelState::AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder) {
    m_spParams = params;
    if (m_service) return;
    MobileAccountSettings settings;
    settings.cacheFolder = cacheFolder.empty() ? GetExeDirectoryCached() + L"cache\\" : cacheFolder;
    settings.rootDirectory = RootDirectory();
    settings.antiAddictionSalt = params ? params->anti_addict_salt : std::string();
    m_service = std::make_shared<MobileAccountService>(params, settings);
}

CustomDatRow GameHallMobileGameChannelState::CustomRow() const {
    CustomDatRow row;
    row.buttons = true;
    row.loginPage = true;
    row.wndVisible = true;
    return row;
}

bool GameHallMobileGameChannelState::OnJsCall(const std::string& command, const std::string& args, JsReply reply) {
    return m_bridge.OnJsCall(command, args, std::move(reply));
}

bool GameHallMobileGameChannelState::HandleArgs(int* err, ChannelContext*) {
    AttachParams(m_spParams);
    ChannelHost::Current().ReportHardwareInfo();
    InitGameInstallPath();
    std::string url = "file:///" + WideToAnsi(GetExeDirectoryCached() + L"res/html/login.html");
    BrowserScriptCallback onScript = [this](const std::string& command, const std::string& args, JsReply reply) {
        return OnJsCall(command, args, std::move(reply));
    };
    bool opened = MobileWebHelper::GetInstance().OpenPage(url, onScript);
    if (err) *err = opened ? 0 : 104;
    return opened;
}

std::wstring GameHallMobileGameChannelState::RootDirectory() {
    return ChannelHost::Current().GetRootDirectory(std::string());
}

bool GameHallMobileGameChannelState::NeedGameUpdate() { return !m_spConfig || m_spConfig->wnd_visible != 0; }

ActionRule GameHallMobileGameChannelState::ActionVariant() const {
    ActionRule rule;
    rule.reportHardware = false;  // reported once the login page opened
    return rule;
}

RestartNoticeRule GameHallMobileGameChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

void GameHallMobileGameChannelState::SetStatus(uint16_t index) {
    // The launch time-out has no text of its own in this channel's window.
    if (index == LaunchStatusValue::LaunchTimeout) return;
    CommonChannelState::SetStatus(index);
}

bool GameHallMobileGameChannelState::StartGameNow(std::shared_ptr<VordicBridge> bridge,
                                                  std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    return CommonChannelState::StartGame(std::move(bridge), std::move(params), sink);
}

bool GameHallMobileGameChannelState::StartGame(std::shared_ptr<VordicBridge> bridge,
                                               std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    if (!m_service) AttachParams(params ? params : m_spParams);
    AccountSession session = m_service->Session();
    if (!g_startChecked && session.m_strLoginTs.size() > 10) {
        if (IsLoginFresh(session.m_strLoginTs, m_service->Now(), m_bridge.Policy())) {
            g_startChecked = true;
            return StartGameNow(bridge, params, sink);
        }
        WriteLog(L"%ls login token timeout: %ls", kTag, Utf8ToWide(session.m_strLoginTs).c_str());
    }
    g_startChecked = true;
    std::weak_ptr<GameHallMobileGameChannelState*> alive = m_alive;
    std::weak_ptr<ThreadDispatcher> ui = m_ui;
    auto start = [alive, bridge, params, sink] {
        auto self = alive.lock();
        if (self && *self) (*self)->StartGameNow(bridge, params, sink);
    };
    // The game starts on the UI thread once the check's answer has been handled.
    m_service->VerifySession([ui, start] {
        if (auto dispatcher = ui.lock())
            dispatcher->Post(0, start);
        else
            start();
    });
    return true;
}

std::string GameHallMobileGameChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        v["exe_extra_parame"] = p.exe_extra_parame;
        v["kyr_pay_url"] = p.kyr_pay_url;
        v["kyr_server_id"] = p.kyr_server_id;
        v["user_id"] = p.user_id;
        v["merro_sdk_appid"] = p.merro_sdk_appid;
        v["merro_sdk_appkey"] = p.merro_sdk_appkey;
        v["merro_sdk_appsecret"] = p.merro_sdk_appsecret;
        v["merro_sdk_url"] = p.merro_sdk_url;
        v["merro_sdk_token"] = p.merro_sdk_token;
        if (p.game_id == "2013101") {
            v["merro_sdk_qrmobile_opid"] = p.merro_sdk_qrmobile_opid;
            v["merro_sdk_qrmobile_opgameid"] = p.merro_sdk_qrmobile_opgameid;
        }
    });
}

void GameHallMobileGameChannelState::OnRevGameClosed() { EndOrRestartAfterGame(RootDirectory()); }

void GameHallMobileGameChannelState::OnNotifyExit() { MobileWebHelper::GetInstance().CloseAllWindows(); }

void GameHallMobileGameChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode != 1) {
        StandardChannelState::OpenUrl(std::move(params), openMode);
        return;
    }
    // Mode 1: the browser library's URL window, of the size the game asks for.
    WebWindowRequest request;
    if (GameUrlWindowRequest(params, request))
        MobileWebHelper::GetInstance().OpenUrlWindow(request.url, request.width, request.height);
}

void GameHallMobileGameChannelState::OnIntoGameStatus(JsReply reply) {
    uint32_t now = static_cast<uint32_t>(ChannelClock::Current().unixSeconds());
    AccountRequestQueue* queue = m_updateQueue.get();
    AnswerIntoGameStatus(NeedGameUpdate(), m_spParams.get(), now, std::move(reply), kTag,
                         [queue](std::function<void()> request) { queue->Submit(std::move(request)); });
}

void GameHallMobileGameChannelState::OnIntoGame() {
    m_bEnterGame = true;
    m_ready = true;
    if (m_service) m_service->RequestClientConfig();
    ChannelHost::Current().CreateLauncherWindow();
}

void GameHallMobileGameChannelState::OnSet() {
    if (m_pWindowSet && m_pWindowSet->IsClosed()) {
        delete m_pWindowSet;
        m_pWindowSet = nullptr;
    }
    if (!m_pWindowSet) {
        auto settings = std::make_shared<WindowSetParams>();
        std::weak_ptr<ChannelParams> params = m_spParams;
        if (m_spParams) {
            settings->instanceId = Utf8ToWide(m_spParams->sguid);
            settings->folderChangeAllowed = m_spParams->open_auto_install_path == "1";
        }
        settings->rootDirectory = RootDirectory();
        settings->setGameFolder = [params](const std::string& folder) {
            if (auto p = params.lock()) p->game_root_path = folder;
        };
        m_pWindowSet = new WindowSet(settings, InitGameInstallPath());
        if (!m_pWindowSet->Create(nullptr, L"\u8bbe\u7f6e", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0)) {
            delete m_pWindowSet;
            m_pWindowSet = nullptr;
            return;
        }
    }
    m_pWindowSet->CenterWindow();
    BringWindowToFront(m_pWindowSet->GetHWND(), false);
}

void GameHallMobileGameChannelState::OnOpenNewWeb(const std::string& args) {
    WebWindowRequest request = OpenNewWebRequest(args);
    MobileWebHelper::GetInstance().OpenUrlWindow(request.url, request.width, request.height);
}

std::wstring GameHallMobileGameChannelState::PackageFolderOf(const std::wstring& modulePath) {
    size_t last = modulePath.rfind(L'\\');
    if (last == std::wstring::npos || last == 0) return std::wstring();
    size_t second = modulePath.rfind(L'\\', last - 1);
    if (second == std::wstring::npos || second == 0) return std::wstring();
    size_t third = modulePath.rfind(L'\\', second - 1);
    if (third == std::wstring::npos) return std::wstring();
    return modulePath.substr(third + 1, second - third - 1);
}

std::wstring GameHallMobileGameChannelState::InitGameInstallPath() {
    if (!g_installFolderName.empty()) return g_installFolderName;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = PackageFolderOf(path);
    std::wstring prefix = L"qvgame_" + Utf8ToWide(m_spParams ? m_spParams->sguid : std::string());
    if (folder.empty() || folder.compare(0, prefix.size(), prefix) != 0) return std::wstring();
    g_installFolderName = folder;
    std::wstring ini = RootDirectory() + L"hardConfig.ini";
    std::wstring value = FileExists(ini) ? ReadIniText(ini, L"GameInfo", L"game_install_path", 512) : L"";
    if (value.empty()) {
        std::wstring drive;
        uint64_t kb = 5242880;
        if (SelectInstallDrive(drive, kb)) {
            value = drive + folder + L"\\game\\";
            WriteIniText(ini, L"GameInfo", L"game_install_path", value);
        }
    }
    return g_installFolderName;
}

}  // namespace GAMELAUNCHER
