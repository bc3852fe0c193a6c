// Construction, start-up and the run configuration of the run controller.
#include "ChannelContext.h"

#include <windows.h>

#include "AppReporting.h"
#include "ChannelFactory.h"
#include "ChannelState.h"
#include "CrashMonitor.h"
#include "CustomConfig.h"
#include "GameLogUpload.h"
#include "InitDataCipher.h"
#include "InitDataReader.h"
#include "LauncherApp.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndFamily.h"
#include "MonitorWarnMgr.h"
#include "PushWnd.h"
#include "ads_reporter.h"
#include "foundation/device_identity.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "foundation/window_helpers.h"
#include "update_settings.h"
#include "foundation/os_version.h"
#include "foundation/shell_open.h"
#include "duilib/UIlib.h"
#include "UpdateHandOff.h"
#include "progress_handler.h"
#include "VordicBridge.h"
#include "download_stall_watchdog.h"
#include "report_params.h"

std::wstring UiText(const wchar_t* key) { return DuiLib::CResourceManager::GetInstance().GetText(key); }

namespace GAMELAUNCHER {
namespace {
// The maker's services of this build (build settings): the SDK API when init.dat names no
// update_url, and the anti-addiction service, which init.dat cannot change.
const char kDefaultSdkApi[] = QV_SDK_API_URL;
const char kAntiAddictBase[] = QV_ANTI_ADDICT_URL;
}  // namespace

ChannelContext::Collaborators ChannelContext::Collaborators::Real() {
    Collaborators real;
    real.clock = &DownloadStallWatchdog::SteadyMilliseconds;
    real.drives = &WindowsDrives();
    real.checkFolderRights = CheckFolderRights;
    real.ads = &AdsReporter::GetInstance();
    real.updates = LauncherUpdateRunner();
    real.showNotice = [](const PushWndInfo& info) { PushWnd::Show(info); };
    return real;
}

ChannelContext::ChannelContext(LauncherApp& app, Collaborators collaborators,
                               std::shared_ptr<ChannelParams> params, ChannelState* state)
    : m_app(app),
      m_collaborators(std::move(collaborators)),
      m_pChannelState(state),
      m_spParams(std::move(params)),
      m_logUploads(std::make_unique<GameLogUploads>()) {
    if (!m_collaborators.updates) m_collaborators.updates = LauncherUpdateRunner();
    if (!m_collaborators.showNotice) m_collaborators.showNotice = Collaborators::Real().showNotice;
    if (!m_collaborators.checkFolderRights) m_collaborators.checkFolderRights = CheckFolderRights;
}

ChannelContext::~ChannelContext() {
    // The bridge's watch over the game may outlive this object: it must not call back into it.
    if (m_spBridge) m_spBridge->SetGameEndedCallback(nullptr);
    // The ticker's destructor waits for its loop, which runs until stopped or timed out.
    if (m_spTicker) m_spTicker->Stop();
    delete m_pChannelState;
    m_pChannelState = nullptr;
}

bool ChannelContext::Init(const std::wstring& sguid, int& error) {
    if (!m_spParams) m_spParams = std::make_shared<ChannelParams>();
    appreport::Start(m_spParams);
    if (!LoadInitData(sguid)) {
        error = 201;
        WriteLog(L"%ls", L"[channel context] load data failed.");
        return false;
    }
    RemoveLeftoverLogZips();
    std::string record = appreport::Report("81002", "start init", 0, "init success");
    CrashMonitorConfig cfg;
    cfg.logFilePath = m_app.LogPath();
    cfg.dumpUrl = Utf8ToWide(m_spParams->dump_url);
    cfg.baseLogFile = Utf8ToWide(record);
    cfg.collectUrl = Utf8ToWide(m_spParams->collect_url);
    cfg.microUpUrl = Utf8ToWide(m_spParams->micro_up_url);
    cfg.otherData = Utf8ToWide(m_spParams->branch_id + "||");
    cfg.sguid = sguid;
    CrashMonitor::Start(cfg);
    ReportMonitorInfo();
    if (CreateChannelState()) return true;
    error = 200;
    WriteLog(L"%ls", L"[channel context] build failed.");
    appreport::ReportNow("80002", "start program", 200, "build failed");
    return false;
}

bool ChannelContext::CreateChannelState() {
    const std::string opId = m_spParams ? m_spParams->op_id : std::string();
    m_pChannelState = ChannelStateFactory::Create(opId);
    // Channels share their log tags (two halls log "[ostragame lobby channel]"): this line says
    // which one runs.
    if (!m_pChannelState) {
        WriteLogKept(L"[channel context] op_id \"%ls\": no channel of this build serves it.", Utf8ToWide(opId).c_str());
        return false;
    }
    WriteLogKept(L"[channel context] op_id %ls: channel %ls.", Utf8ToWide(opId).c_str(),
                 Utf8ToWide(ChannelStateFactory::NameOf(opId)).c_str());
    return m_pChannelState->Init(this, m_spParams);
}

LauncherBaseWnd* ChannelContext::CreateLauncherWnd(const LauncherWndHost& host) {
    std::string opId = m_spParams ? m_spParams->op_id : std::string();
    LauncherBaseWnd* wnd = LauncherWndFactory::Create(opId, host);
    // The window family's members, by the op_id's number; the op_id must be that number's own text.
    if (!wnd && !opId.empty() && opId.size() < 10 &&
        opId.find_first_not_of("0123456789") == std::string::npos && std::to_string(std::stoi(opId)) == opId)
        wnd = ::CreateLauncherWnd(std::stoi(opId), host);
    if (!wnd) return nullptr;
    if (m_spParams) {
        std::wstring exe =
            Utf8ToWide(m_spParams->game_root_path) + Utf8ToWide(m_spParams->exe_name);
        // A folder (no exe name) has a shell icon as well: only the game's file gives the icon.
        wnd->TakeIcon(FileExists(exe) ? GetFileIcon(exe) : nullptr);
    }
    std::shared_ptr<CustomConfig> config = m_pChannelState ? m_pChannelState->GetCustomConfig() : nullptr;
    if (!wnd->CreateWithConfig(config)) {
        // Its skin could not be read or built (a damaged, locked or quarantined file): the reason
        // is the kit's, and the start ends on it.
        WriteLogKept(L"[channel context] the launcher window of op_id %ls could not be made: %ls",
                     Utf8ToWide(opId).c_str(),
                     wnd->GetSkinError().empty() ? L"its window was not created" : wnd->GetSkinError().c_str());
        delete wnd;
        wnd = nullptr;
    }
    if (m_pChannelState) m_pChannelState->SetLauncherWnd(wnd);
    if (wnd && IsWindow(wnd->GetHWND()) && m_pChannelState) m_pChannelState->OnAction();
    return wnd;
}

void ChannelContext::ReportMonitorInfo() {
    if (!m_spParams) return;
    const ChannelParams& p = *m_spParams;
    std::vector<std::string> record = {p.os,
                                       p.sdk_version,
                                       p.version,
                                       p.device_id,
                                       p.merro_sdk_appid.empty() ? p.op_app_id : p.merro_sdk_appid,
                                       p.conf_id,
                                       p.scheme_id};
    MonitorWarnMgr::GetInstance().Start(record, p.collect_url);
}

bool ChannelContext::NeedGameUpdate() { return m_pChannelState && m_pChannelState->NeedGameUpdate(); }

bool ChannelContext::IsWindowVisible() { return m_pChannelState && m_pChannelState->IsWindowVisible(); }

void ChannelContext::OnNotifyExit() {
    if (m_pChannelState) m_pChannelState->OnNotifyExit();
}

int ChannelContext::DecipherInitData(const char* data, int length, std::string& out) {
    if (!data || length <= 0) {
        out.clear();
        return 0;
    }
    return initdata::Decipher(std::string(data, static_cast<size_t>(length)), out);
}

namespace {
// init.dat's object as the launcher reads it, or the cause when there is none.
initdata::Fault ReadInitDataObject(Json::Value& root, std::string* reason = nullptr) {
    // One byte more than is read tells a longer file, whose JSON is cut, from a wrong key.
    const std::string start = ReadFileHead(GetExeDirectory() + L"res\\data\\init.dat", initdata::kReadBytes + 1);
    return initdata::ReadObject(start, root, reason);
}
}  // namespace

std::string& ChannelContext::ReadOpId(std::string& out) {
    out.clear();
    Json::Value root;
    if (ReadInitDataObject(root) != initdata::Fault::None) return out;
    ChannelParams probe;
    ApplyInitDataObject(root, probe);
    out = probe.op_id;
    return out;
}

void ChannelContext::FillMachineValues(ChannelParams& p, MachineSource& machine) {
    p.os = WideToUtf8(GetOsDescription(machine));
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    p.screen_resolution = std::to_string(width) + "*" + std::to_string(height);
    GetDeviceId(p.device_id, machine);
    WriteLog(L"[gameLauncher] Local device id is: %ls", Utf8ToWide(p.device_id).c_str());
    wchar_t name[17] = {};
    DWORD n = 16;
    if (GetComputerNameW(name, &n)) p.device_name = WideToUtf8(name);
}

bool ChannelContext::LoadInitData(const std::wstring& sguid) {
    Json::Value object;
    std::string reason;
    const initdata::Fault fault = ReadInitDataObject(object, &reason);
    if (fault != initdata::Fault::None) {
        // One line for every cause once left the operator guessing between a missing file, a wrong
        // key and a JSON mistake. The reader's reason quotes nothing of the file.
        const std::string cause = initdata::FaultText(fault) + (reason.empty() ? "" : " (" + reason + ")");
        WriteLog(L"[channel context] init.dat %ls.", Utf8ToWide(cause).c_str());
        return false;
    }
    ChannelParams& p = *m_spParams;
    bool hasCollect = false;
    std::vector<InitDataTypeError> typeErrors;
    ApplyInitDataObject(object, p, &hasCollect, &typeErrors);
    for (const InitDataTypeError& e : typeErrors)
        WriteLog(L"[channel context] init.dat key \"%ls\" is %ls, not a text: not read.",
                 Utf8ToWide(e.key).c_str(), Utf8ToWide(e.type).c_str());
    LauncherApp& app = m_app;
    if (hasCollect) app.report_texts().collect_url = p.collect_url;
    m_collaborators.ads->SetEndpoint(p.ads_url);

    std::wstring gamecfg = GetExeDirectory() + L"gamecfg";
    WriteIniText(gamecfg, L"General", L"opid", Utf8ToWide(p.op_id));
    WriteIniText(gamecfg, L"General", L"gameid", Utf8ToWide(p.game_id));
    WriteIniText(gamecfg, L"General", L"sdkExe", GetCurrentExeName());
    WriteIniText(gamecfg, L"General", L"sdkFloderName", p.merro_sdk_flodername);

    p.sguid = WideToUtf8(sguid);
    std::wstring root;
    app.GetRootDirectory(root, p.game_id);
    p.game_root_path = WideToUtf8(root) + "game\\";
    GetInstallPath();

    std::wstring verIni = Utf8ToWide(p.game_root_path) + L"ver.ini";
    if (FileExists(verIni)) {
        p.version = TrimCopy(WideToUtf8(ReadIniText(verIni, L"General", L"version", 260)));
        p.ver_code =
            ParseLeadingInt(WideToUtf8(ReadIniText(verIni, L"General", L"ver_code", 260)));
    }
    FillMachineValues(p);
    p.lang = app.GetLanguage();
    app.report_texts().device_id = p.device_id;
    app.report_texts().spare.clear();
    app.report_texts().game_id = p.game_id;
    app.report_texts().op_id = p.op_id;
    p.sdk_version = "1.2.6.1001";
    app.report_texts().client_version = "1.2.6.1001";
    // The reporters' copy, read from their own threads.
    AppReportTexts texts;
    texts.device_id = app.report_texts().device_id;
    texts.account = app.report_texts().spare;
    texts.game_id = app.report_texts().game_id;
    texts.op_id = app.report_texts().op_id;
    texts.report_url = app.report_texts().collect_url;
    texts.launcher_version = app.report_texts().client_version;
    SetAppReportTexts(texts);
    if (p.update_url.empty()) p.update_url = kDefaultSdkApi;
    p.version_info_url = p.update_url + "/client/info";
    p.update_request_url = p.update_url + "/client/update";
    if (p.anti_addict_url.empty()) p.anti_addict_url = kAntiAddictBase;
    p.test = 0;
    return true;
}

}  // namespace GAMELAUNCHER
