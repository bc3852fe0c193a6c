/*
 * Turns the hall's command line into a login page address, opens that page and keeps the player it
 * reports. CheckArgs fills the option fields, Login builds the address from them, and
 * OnWebLoginResult stores m_user and sets m_ready, which the pay page and the exit notice depend
 * on. The hall window has to be set before anything is sent to it, so Login does that first.
 * Derived halls reuse this flow by overriding Messenger, OpenHallPayPage, ReadFileParam or Login.
 */
#include "GameHallOstraChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "ChannelHost.h"
#include "CustomConfig.h"
#include "HallMessenger.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "update_settings.h"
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

}  // namespace

GameHallOstraChannelState::GameHallOstraChannelState(ChannelSeams seams)
    : StandardChannelState(kLobbyTag, kHallTag, seams) {}

GameHallOstraChannelState::GameHallOstraChannelState(bool endPageProcessesAtEnd, ChannelSeams seams)
    : StandardChannelState(kLobbyTag, kHallTag, seams), m_endPageProcessesAtEnd(endPageProcessesAtEnd) {}

GameHallOstraChannelState::~GameHallOstraChannelState() {
    // The public constructor leaves the flag at its default of true; a derived hall that passes
    // false skips this step.
    if (m_endPageProcessesAtEnd) EndStalePageProcesses();
}

HallMessenger& GameHallOstraChannelState::Messenger() const { return OstraHallMessenger::GetInstance(); }

// This goes to OstraHallMessenger directly, not through Messenger(), so a hall with its own
// messenger has to override both methods.
void GameHallOstraChannelState::OpenHallPayPage(const std::string& url) {
    OstraHallMessenger::GetInstance().OpenPayUrl(Shell(), url);
}

ArgsRule GameHallOstraChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    return rule;
}

// The token is the player's login and pzext the platform's data (the loader masks both); neither
// reaches the log.
std::vector<std::wstring> GameHallOstraChannelState::SecretKeys() const {
    // CheckArgs compares these keys bare, while the masking list needs them with the equals sign,
    // as in "--token=".
    return {std::wstring(kTokenKey) + L"=", std::wstring(kPzextKey) + L"="};
}

std::wstring GameHallOstraChannelState::ReadFileParam() const {
    return FileParamFromIni(GetExeDirectory() + L"VozUvevAda.ini");
}

int GameHallOstraChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    // Read before the branch because both kinds of start put it into the page address.
    m_fileparam = ReadFileParam();
    if (ArgumentCount() == 1) {
        // Only the program: the page is asked with the file parameter alone.
        m_winid.clear();
        m_token.clear();
        m_source.clear();
        // m_pzext needs no clearing here: with winid, token and source empty, LoginPageAddress
        // leaves out both pzext and serverid.
        m_serverid = kNoServerId;
        if (Login()) return kArgsOk;
        Uninit();
        return FailMissingOption(kArgsLinkFailed);
    }
    // Unknown options are skipped, and a field whose option is absent keeps the value it had.
    for (const auto& option : values) {
        if (option.first == kWinIdKey) m_winid = option.second;
        else if (option.first == kTokenKey) m_token = option.second;
        else if (option.first == kSourceKey) m_source = option.second;
        else if (option.first == kServerIdKey) m_serverid = option.second;
        else if (option.first == kPzextKey) m_pzext = option.second;
    }
    // Covers both a missing and an empty option, so the full query carries a server number.
    if (m_serverid.empty()) m_serverid = kNoServerId;
    if (Login()) return kArgsOk;
    return FailLobbyConnect();
}

std::wstring GameHallOstraChannelState::FileParamFromName(const std::wstring& exeFileName) {
    // For example, "C:\dl\setup_abc_1.exe" has the title "setup_abc_1" and gives "abc_1".
    return SubstringAfter(GetFileTitleFromPath(exeFileName), L'_', false);
}

std::wstring GameHallOstraChannelState::FileParamFromIni(const std::wstring& iniPath) {
    if (!FileExists(iniPath)) return std::wstring();
    return FileParamFromName(GAMELAUNCHER::ReadIniText(iniPath, L"ExeFileName", L"EFName", 260));
}

std::string GameHallOstraChannelState::LoginPageAddress(const std::string& page, const std::wstring& winid,
                                                        const std::wstring& token, const std::wstring& source,
                                                        const std::wstring& serverid, const std::wstring& pzext,
                                                        const std::wstring& fileParam) {
    // The values come from the command line and a file beside the launcher: an "&" or "#" in one
    // must not add or cut query members, so each is form-encoded (a plain value reads the same).
    auto value = [](const std::wstring& w) { return UrlEncodeForm(WideToUtf8(w)); };
    // The question mark is added unconditionally, so the configured page must not bring a query of
    // its own.
    std::string url = page + "?";
    // winid decides the form but is not sent; it goes to the messenger instead. With winid "10",
    // token "a&b", source "s", serverid "0", empty pzext and file parameter "x", the query is
    // "token=a%26b&source=s&serverid=0&pzext=&fileparam=x". If one of the three is empty, just
    // "fileparam=x" remains.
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
    // Has to precede the page, because its result may already send NotifyDone to this window.
    Messenger().SetHallWindow(m_winid);
    std::string page = m_spConfig ? m_spConfig->login_page_url : std::string();
    std::string url = LoginPageAddress(page, m_winid, m_token, m_source, m_serverid, m_pzext, m_fileparam);
    return OpenWebLoginPage(url, true, false);
}

bool GameHallOstraChannelState::OnWebLoginResult(const int& code, const std::string&,
                                                 const CORVEXDLL::tagPFUserInfo& info) {
    WriteLog(L"%ls from web login(%d) ", kHallTag, code);
    ReportWebLoginResult();
    if (code == 1) {
        // The page was closed: the hall hears that the login is over, and the start ends.
        Messenger().NotifyDone();
        FailWebLogin("from web close");
        return false;
    }
    // Other nonzero codes leave m_user and m_ready as they were and send the hall nothing.
    if (code != 0) return false;
    m_user = info;
    if (m_user.user_id.empty()) return false;
    LogLoginElapsed(m_user.login_time);
    m_ready = true;
    return true;
}

void GameHallOstraChannelState::OnGameVerified() {
    StandardChannelState::OnGameVerified();
    // The hall gets back the token it passed on the command line; the text is empty when the
    // launcher was started without options.
    Messenger().SendText(m_token);
}

void GameHallOstraChannelState::OnNotifyExit() {
    // A login page closed before any login has already sent this notice from OnWebLoginResult, so
    // an exit without a login sends none.
    if (m_ready) Messenger().NotifyDone();
}

void GameHallOstraChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    std::string url = UrlFromParams(params);
    // Goes through the virtual method so that a derived hall can use its own pay route.
    if (!url.empty()) OpenHallPayPage(url);
}

std::string GameHallOstraChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) { AddHallUserBlock(v, m_user); });
}

}  // namespace GAMELAUNCHER
