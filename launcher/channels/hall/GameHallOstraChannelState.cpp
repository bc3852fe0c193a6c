#include "GameHallOstraChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include <ctime>

#include "ChannelArgs.h"
#include "CustomConfig.h"
#include "HallCopyDataRecord.h"
#include "LauncherApp.h"
#include "RuzeWndHost.h"
#include "TextUtil.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[ostragame hall]";
const wchar_t kLobbyTag[] = L"[ostragame lobby channel]";
const wchar_t kWinIdKey[] = L"--winid";
const wchar_t kTokenKey[] = L"--token";
const wchar_t kSourceKey[] = L"--source";
const wchar_t kServerIdKey[] = L"--serverid";
const wchar_t kPzextKey[] = L"--pzext";
const wchar_t kNoServerId[] = L"0";

// The web-view component's URL window that the hall channels use for pages and payments.
void OpenHallUrlWindow(const std::string& url) {
    RuzeWndHost::GetInstance().OpenUrlWindow(url.c_str(), 1200, 850, 0);
}
}  // namespace

GameHallOstraChannelState::GameHallOstraChannelState() : StandardChannelState(kHallTag) {}

GameHallOstraChannelState::~GameHallOstraChannelState() { EndStalePageProcesses(); }

// The token is the player's login; it never reaches the log.
std::vector<std::wstring> GameHallOstraChannelState::SecretKeys() const {
    return {std::wstring(kTokenKey) + L"="};
}

bool GameHallOstraChannelState::HandleArgs(int* err, ChannelContext*) {
    std::wstring fileParam = FileParamFromIni(qvapp::ExeDirectory() + L"VozUvevAda.ini");
    return ReadCommandLine(GetCommandLineW(), fileParam, err);
}

bool GameHallOstraChannelState::ReadCommandLine(const std::wstring& commandLine, const std::wstring& fileParam,
                                                int* err) {
    std::wstring shown = ChannelArgs::MaskSecrets(commandLine, SecretKeys());
    qvapp::WriteLog(L"%ls handle args:%ls ", kLobbyTag, shown.c_str());
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    if (!argv || argc <= 0) {
        if (argv) LocalFree(argv);
        qvapp::WriteLog(L"%ls args(%d) ", kLobbyTag, argv ? argc : 0);
        if (err) *err = kArgsCannotSplit;
        return false;
    }
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    std::map<std::wstring, std::wstring> options = ChannelArgs::ReadPairForm(args);
    m_fileparam = fileParam;

    if (args.size() == 1) {
        m_winid.clear();
        m_token.clear();
        m_source.clear();
        m_serverid = kNoServerId;
        if (Login()) {
            if (err) *err = kArgsOk;
            return true;
        }
        Uninit();
        qvapp::WriteLog(L"%ls valid cmd args failed.", kLobbyTag);
        if (err) *err = kArgsLinkFailed;
        return false;
    }

    for (const auto& option : options) {
        if (option.first == kWinIdKey) m_winid = option.second;
        else if (option.first == kTokenKey) m_token = option.second;
        else if (option.first == kSourceKey) m_source = option.second;
        else if (option.first == kServerIdKey) m_serverid = option.second;
        else if (option.first == kPzextKey) m_pzext = option.second;
    }
    if (m_serverid.empty()) m_serverid = kNoServerId;
    if (Login()) {
        if (err) *err = kArgsOk;
        return true;
    }
    qvapp::WriteLog(L"%ls connect game lobby failed.", kLobbyTag);
    Uninit();
    if (err) *err = kArgsLinkFailed;
    return false;
}

std::wstring GameHallOstraChannelState::FileParamFromName(const std::wstring& exeFileName) {
    return SubstringAfter(GetFileTitleFromPath(exeFileName), L'_', false);
}

std::wstring GameHallOstraChannelState::FileParamFromIni(const std::wstring& iniPath) {
    if (!qvapp::FileExists(iniPath)) return std::wstring();
    return FileParamFromName(qvapp::ReadIniString(iniPath, L"ExeFileName", L"EFName", 260));
}

std::string GameHallOstraChannelState::LoginPageAddress(const std::string& page, const std::wstring& winid,
                                                        const std::wstring& token, const std::wstring& source,
                                                        const std::wstring& serverid, const std::wstring& pzext,
                                                        const std::wstring& fileParam) {
    // The values come from the command line and a file beside the launcher: an "&" or "#" in one
    // must not add or cut query members, so each is form-encoded (a plain value reads the same).
    auto value = [](const std::wstring& w) { return UrlEncodeForm(qvapp::WideToUtf8(w)); };
    std::string url = page + "?";
    if (!winid.empty() && !token.empty() && !source.empty()) {
        url += "token=" + value(token);
        url += "&source=" + value(source);
        url += "&serverid=" + value(serverid);
        url += "&pzext=" + value(pzext);
        url += "&fileparam=" + value(fileParam);
    } else {
        url += "fileparam=" + value(fileParam);
    }
    return url;
}

bool GameHallOstraChannelState::Login() {
    m_hall = ParseHallWindowId(m_winid);
    std::string page = m_spConfig ? m_spConfig->login_page_url : std::string();
    std::string url = LoginPageAddress(page, m_winid, m_token, m_source, m_serverid, m_pzext, m_fileparam);
    return OpenWebLoginPage(url, true, false);
}

bool GameHallOstraChannelState::OnWebLoginResult(const int& code, const std::string&,
                                                 const CORVEXDLL::tagPFUserInfo& info) {
    qvapp::WriteLog(L"%ls from web login(%d) ", kHallTag, code);
    ReportWebLoginResult();
    if (code == 1) {
        m_failed = true;
        LauncherExitCode = kExitPartnerLoginFailed;
        NotifyHallDone();
        ChannelShell::Current().report("80302", "from web close", "");
        return false;
    }
    if (code != 0) return false;
    m_user = info;
    if (m_user.user_id.empty()) return false;
    long long loginTime = _strtoi64(m_user.login_time.c_str(), nullptr, 10);
    qvapp::WriteLog(L"%ls from web login timeout(%lld) ", kHallTag,
                    static_cast<long long>(time(nullptr)) - loginTime);
    m_ready = true;
    return true;
}

void GameHallOstraChannelState::NotifyHallDone() { SendHallCopyData(m_hall, HallRecordDone, L"1"); }

void GameHallOstraChannelState::OnGameVerified() {
    StandardChannelState::OnGameVerified();
    SendHallCopyData(m_hall, HallRecordText, m_token);
}

void GameHallOstraChannelState::OnNotifyExit() {
    if (m_ready) NotifyHallDone();
}

void GameHallOstraChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode != 1) {
        StandardChannelState::OpenUrl(params, openMode);
        return;
    }
    std::string url = UrlFromParams(params);
    if (url.empty()) return;
    // The window is an embedded browser: it would show a local file or share as well.
    if (!IsWebAddress(url)) {
        qvapp::WriteLog(L"%ls open url refused, not a web address (%d bytes).", kHallTag,
                        static_cast<int>(url.size()));
        return;
    }
    OpenHallUrlWindow(url);
}

void GameHallOstraChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    std::string url = UrlFromParams(params);
    if (url.empty()) return;
    if (!IsWebAddress(url)) {
        qvapp::WriteLog(L"%ls pay page refused, not a web address (%d bytes).", kHallTag,
                        static_cast<int>(url.size()));
        return;
    }
    OpenHallUrlWindow(url);
}

std::string GameHallOstraChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) { AddHallUserBlock(v, m_user); });
}

}  // namespace GAMELAUNCHER
