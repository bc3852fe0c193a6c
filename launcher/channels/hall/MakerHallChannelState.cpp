/*
 * Keeps the web login's outcome for a hall channel and passes it on to the game and to later
 * pages. The cookie callback stores the cookie, and an accepted login result stores the user and
 * sets the ready flag. Both then go into the launch JSON, while the pay page reuses the cookie and
 * stays shut until the flag is set.
 */
#include "MakerHallChannelState.h"

#include <json/json.h>

#include "ChannelContext.h"
#include "foundation/file_logger.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[Rizadezoza hall]";
const wchar_t kLobbyTag[] = L"[Rizadezoza lobby channel]";
}  // namespace

MakerHallChannelState::MakerHallChannelState(ChannelSeams seams, int exchangeTimeLimitSeconds)
    : StandardChannelState(kLobbyTag, kHallTag, seams), m_exchangeTimeLimitSeconds(exchangeTimeLimitSeconds) {}

MakerHallChannelState::~MakerHallChannelState() { EndStalePageProcesses(); }

void MakerHallChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    std::string url = UrlFromParams(params);
    if (!url.empty()) OpenWebAddressInKeyedWindow(Shell(), kHallTag, m_cookie, url, false);
}

bool MakerHallChannelState::FetchFromConnector(const std::string& connector, const std::string& code,
                                               std::string& body) const {
    return SembraExchange::Fetch(SembraExchange::Address(connector, code), body, m_exchangeTimeLimitSeconds);
}

bool MakerHallChannelState::OnWebLoginCookie(std::string, std::string cookie) {
    m_cookie = std::move(cookie);
    return true;
}

WebLoginCookieFn MakerHallChannelState::CookieCallback() {
    // The callback holds a bare this, so it must not be called once the channel state is
    // destroyed.
    return [this](std::string text, std::string cookie) { return OnWebLoginCookie(std::move(text), std::move(cookie)); };
}

void MakerHallChannelState::HandCookieToWebView() {
    ChannelShell& shell = Shell();
    shell.sleep(500);
    shell.sendText(m_cookie);
    shell.sleep(500);
}

bool MakerHallChannelState::TakeLoginResult(int code, const CORVEXDLL::tagPFUserInfo& info) {
    WriteLog(L"%ls from web login(%d) ", kHallTag, code);
    ReportWebLoginResult();
    if (code == 1) {
        FailWebLogin("from web close");
        return false;
    }
    // Only code 1 reports a failure; any other nonzero code, such as 2, ends here with the stored
    // user and ready flag untouched.
    if (code != 0) return false;
    m_user = info;
    LogLoginElapsed(m_user.login_time);
    m_ready = true;
    return true;
}

void MakerHallChannelState::AddHallKeys(Json::Value& launch) const {
    AddHallUserBlock(launch, m_user);
    launch["cookie"] = m_cookie;
    // Without start parameters the key is still written, as an empty string.
    launch["exe_extra_parame"] = m_spParams ? m_spParams->exe_extra_parame : std::string();
}

}  // namespace GAMELAUNCHER
