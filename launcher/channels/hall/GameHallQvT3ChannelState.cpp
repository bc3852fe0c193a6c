/*
 * Logs the player in through the hall's login page, from a one-time code where the start gave one.
 * RewriteArgument turns the protocol link into an option, CheckArgs takes the code from it, and
 * SembraConnect trades it for a cookie that OpenCookieLogin hands to the page. With no arguments,
 * or when the exchange fails, OpenWebLogin opens the page with the file parameter instead. The
 * steps share m_failed, which is set before an attempt and cleared by its result.
 */
#include "GameHallQvT3ChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "ChannelArgs.h"
#include "ChannelContext.h"
#include "ChannelHost.h"
#include "CustomConfig.h"
#include "GameHallOstraChannelState.h"
#include "SembraExchange.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
// The key without "=" looks the option up in the parsed values; the marker with "=" finds it
// inside raw text.
const wchar_t kFlagKey[] = L"/flag";
const wchar_t kFlagMarker[] = L"/flag=";
// The desktop client's URL protocol, in the two spellings its links use.
const wchar_t* const kProtocolPrefixes[] = {L"TovaniDesktop:", L"tovanidesktop:"};
constexpr UINT kGbkCodePage = 936;
}  // namespace

ArgsRule GameHallQvT3ChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;
    return rule;
}

std::wstring GameHallQvT3ChannelState::ProtocolArgumentAsOption(const std::wstring& arg) {
    for (const wchar_t* prefix : kProtocolPrefixes) {
        const std::wstring p = prefix;
        // The comparison is case-sensitive and starts at the first character, so a third spelling
        // such as "TOVANIDESKTOP:" passes through unchanged.
        if (arg.compare(0, p.size(), p) != 0) continue;
        // Everything after the first "/flag=" is the code, other "=" and "/flag=" included.
        size_t at = arg.find(kFlagMarker);
        // For example "TovaniDesktop:x/flag=a=b/flag=c" gives the code "a=b/flag=c".
        std::wstring code = at == std::wstring::npos ? std::wstring() : arg.substr(at + wcslen(kFlagMarker));
        return kFlagMarker + code;
    }
    return arg;
}

std::vector<std::wstring> GameHallQvT3ChannelState::SecretKeys() const { return {kFlagMarker}; }

// The login code logs the player in once; inside a protocol argument too, it never reaches the log.
std::wstring GameHallQvT3ChannelState::MaskedCommandLine(const std::wstring& commandLine) const {
    return ChannelArgs::MaskAfterMarker(commandLine, kFlagMarker);
}

std::wstring GameHallQvT3ChannelState::ReadFileParam() const {
    return GameHallOstraChannelState::FileParamFromIni(GetExeDirectory() + L"VozUvevAda.ini");
}

std::string GameHallQvT3ChannelState::LoginTitle() const {
    const std::wstring name = Utf8ToWide(m_spParams ? m_spParams->game_name : std::string());
    if (name.empty()) return std::string();
    // The first call only measures. The length is passed explicitly, so n counts no terminating
    // null and the string gets exactly n bytes: a name of two Chinese characters needs 4.
    int n = WideCharToMultiByte(kGbkCodePage, 0, name.c_str(), static_cast<int>(name.size()), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(kGbkCodePage, 0, name.c_str(), static_cast<int>(name.size()), &out[0], n, nullptr, nullptr);
    return out;
}

int GameHallQvT3ChannelState::CheckArgs(const std::map<std::wstring, std::wstring>& values) {
    // Read before the branches, because OpenWebLogin puts it into the address on either path.
    m_fileParam = ReadFileParam();
    if (ArgumentCount() <= 1) {
        if (OpenWebLogin()) return kArgsOk;
        Uninit();
        return FailMissingOption(kArgsLinkFailed);
    }
    auto flag = values.find(kFlagKey);
    m_loginCode = flag != values.end() ? flag->second : std::wstring();
    bool loggedIn;
    if (SembraConnect(WideToAnsi(m_loginCode))) {
        loggedIn = OpenCookieLogin();
    } else {
        m_failed = false;
        loggedIn = OpenWebLogin();
    }
    if (loggedIn) return kArgsOk;
    Uninit();
    return FailLobbyConnect(kArgsLinkFailed);
}

bool GameHallQvT3ChannelState::SembraConnect(const std::string& code) {
    // Failed until the answer proves otherwise, so a fetch that gives nothing leaves the attempt
    // failed.
    m_failed = true;
    const std::string connector = m_spParams ? m_spParams->sembra_url : std::string();
    std::string body;
    if (!FetchFromConnector(connector, code, body)) return false;
    Json::Value data;
    if (!SembraExchange::ReadData(body, data)) return !m_failed;
    SembraExchange::CookieFacts facts = SembraExchange::AppendCookie(data, " =", m_cookie);
    if (facts.auth) {
        m_ready = true;
        m_failed = false;
    }
    // Checked after auth so that it overrules it: an answer with auth and an empty account ends as
    // failed, one with auth and no account member at all succeeds.
    if (facts.account && facts.emptyAccount) {
        m_ready = false;
        m_failed = true;
    }
    return !m_failed;
}

bool GameHallQvT3ChannelState::OpenCookieLogin() {
    EndStalePageProcesses();
    // The cookie must be with the web view before the page opens, or the page would load without
    // the player's login.
    HandCookieToWebView();
    const std::string page = m_spConfig ? m_spConfig->login_page_url : std::string();
    return OpenPreparedLoginPage(page, CookieCallback(), LoginTitle());
}

bool GameHallQvT3ChannelState::OpenWebLogin() {
    ChannelShell& shell = Shell();
    const std::string page = m_spConfig ? m_spConfig->login_page_url : std::string();
    // The file parameter comes from a file beside the launcher: it must not add query members.
    const std::string url = page + "?fileparam=" + UrlEncodeForm(WideToUtf8(m_fileParam));
    EndStalePageProcesses();
    shell.sleep(500);
    // Until a result arrives, the attempt counts as failed.
    m_failed = true;
    // Set before the page opens, so a launcher that ends while the player is still on the page
    // already carries this exit code.
    Host().SetExitCode(kExitPartnerLoginFailed);
    shell.report("81003", "open login window", "open success");
    return OpenPreparedLoginPage(url, CookieCallback(), LoginTitle());
}

bool GameHallQvT3ChannelState::OnWebLoginResult(const int& code, const std::string&,
                                                const CORVEXDLL::tagPFUserInfo& info) {
    // Whatever the result, the attempt is over, and the start counts as a partner login.
    m_failed = false;
    Host().SetExitCode(kExitPartnerLoginFailed);
    return TakeLoginResult(code, info);
}

std::string GameHallQvT3ChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) { AddHallKeys(v); });
}

}  // namespace GAMELAUNCHER
