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

std::wstring g_installFolderName;

}  // namespace

GameHallMobileGameChannelState::GameHallMobileGameChannelState()
    : WebAccountChannelState(MobileHallPolicy(), CommonJsCommands()), m_updateQueue(new AccountRequestQueue()) {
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
    m_bridge.SetHandler(kJsSet, [this](const std::string&, JsReply) { OnSet(); });
    m_bridge.SetHandler(kJsLogout, [svc](const std::string&, JsReply r) { if (auto s = svc()) s->OnLogout(r); });
}

GameHallMobileGameChannelState::~GameHallMobileGameChannelState() {
    if (m_pWindowSet) {
        delete m_pWindowSet;
        m_pWindowSet = nullptr;
    }
    // The requests end before anything they hand back to is gone.
    m_updateQueue->Stop();
    if (m_service) m_service->Stop();
}

void GameHallMobileGameChannelState::ResetForTesting() {
    WebAccountChannelState::ResetForTesting();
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

bool GameHallMobileGameChannelState::StartGame(std::shared_ptr<VordicBridge> bridge,
                                               std::shared_ptr<ChannelParams> params, IGameEventSink* sink) {
    if (!m_service) AttachParams(params ? params : m_spParams);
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
        if (p.game_id == "2013101") {
            v["merro_sdk_qrmobile_opid"] = p.merro_sdk_qrmobile_opid;
            v["merro_sdk_qrmobile_opgameid"] = p.merro_sdk_qrmobile_opgameid;
        }
    });
}

void GameHallMobileGameChannelState::OnNotifyExit() { MobileWebHelper::GetInstance().CloseAllWindows(); }

void GameHallMobileGameChannelState::OpenWebWindow(const std::wstring& url, int width, int height) {
    MobileWebHelper::GetInstance().OpenUrlWindow(url, width, height);
}

void GameHallMobileGameChannelState::SubmitUpdateStatus(std::function<void()> request) {
    m_updateQueue->Submit(std::move(request));
}

void GameHallMobileGameChannelState::BeforeLauncherWindow() {
    if (m_service) m_service->RequestClientConfig();
}

void GameHallMobileGameChannelState::OnSet() {
    ShowWebSettingsWindow(m_pWindowSet, m_spParams, RootDirectory(), InitGameInstallPath());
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
