/*
 * Brings a player to the login and later builds the game's launch text from what the login
 * reported. CheckArgs calls Login, which offers the desktop client first and opens the login page
 * when that client is not started. The page answers through two callbacks that fill m_record,
 * m_cookie and m_ready, and BuildGameParams reads the first two afterwards. A payment error takes
 * a separate path, from OpenPayPage through ShowMarvaneForPay to a second offer of the client.
 */
#include "MicrosoftStoreChannelState.h"

#include <json/json.h>

#include "ChannelHost.h"
#include "ChannelParams.h"
#include "CheckMarvaneShowWnd.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

MicrosoftStoreChannelState::MicrosoftStoreChannelState(ChannelSeams seams)
    : MicrosoftEditionChannelState(L"[microsoft store game lobby channel]", L"[Rizadezoza hall]", seams),
      m_loginPage(Seams().Browser()) {}

int MicrosoftStoreChannelState::CheckArgs(const std::map<std::wstring, std::wstring>&) {
    if (Login()) return kArgsOk;
    Uninit();
    return kArgsMissingValue;
}

// A game_id of 12 gives "/gameid=12"; without parameters the value stays empty.
std::wstring MicrosoftStoreChannelState::ClientArguments() const {
    return L"/gameid=" + AnsiToWide(m_spParams ? m_spParams->game_id : std::string());
}

int MicrosoftStoreChannelState::OfferClientForLogin(std::wstring& clientPath) {
    return (new CheckMarvaneShowWnd(Shell()))->ShowForLogin(clientPath);
}

bool MicrosoftStoreChannelState::StartClient(const std::wstring& path, const std::wstring& arguments) {
    return LaunchProgram(path, arguments);
}

void MicrosoftStoreChannelState::OfferClientForPay(const std::wstring& arguments) {
    (new CheckMarvaneShowWnd(Shell()))->ShowForPay(arguments);
}

std::string MicrosoftStoreChannelState::LoginPageAddress() const {
    const ChannelParams empty;
    const ChannelParams& p = m_spParams ? *m_spParams : empty;
    // With game_id 7, op_id 9 and the locale en, the setting is followed by
    // "?game_id=7&op_id=9&lang=en".
    return p.sembra_url + "?game_id=" + p.game_id + "&op_id=" + p.op_id + "&lang=" +
           Host().GetWebLocale();
}

bool MicrosoftStoreChannelState::Login() {
    std::wstring client;
    // Both must hold: a player who accepts a client that then fails to start still gets the login
    // page.
    if (OfferClientForLogin(client) == 1 && StartClient(client, ClientArguments())) {
        // The player goes on in the client: the start ends here, without the failure notice.
        Host().SetExitCode(kExitPartnerLoginFailed);
        return false;
    }
    // The connector's address is a setting: a file, share or program path never reaches the web view.
    const std::string address = LoginPageAddress();
    if (!IsWebAddress(address)) {
        WriteLog(L"%ls login page refused, not a web address (%d bytes).", m_hallTag.c_str(),
                 static_cast<int>(address.size()));
        return false;
    }
    // True here means only that the page was requested; m_ready is set later, by result 0. Both
    // callbacks hold this object, so it must outlive their use.
    return m_loginPage.OpenLoginPage(
        address,
        [this](const int& kind, const std::string& text, const CORVEXDLL::tag_userMsg& record) {
            return OnWebLoginResult(kind, text, record);
        },
        [this](const std::string& first, const std::string& value) { return OnWebLoginText(first, value); });
}

bool MicrosoftStoreChannelState::OnWebLoginResult(const int& kind, const std::string&,
                                                  const CORVEXDLL::tag_userMsg& record) {
    // The record and the launcher window come as separate results: 0 only stores the login, and 2
    // creates the window.
    switch (kind) {
        case 0:
            m_record = record;
            m_ready = true;
            break;
        case 1:
            Host().SetExitCode(kExitPartnerLoginFailed);
            Shell().report("80302", "from web close", "");
            // Nothing else ends the library's loop after the page closed (it may run on for minutes):
            // the normal exit closes its windows and ends it.
            WriteLog(L"[Rizadezoza hall] the login page closed without a login: exit code %d.", kExitPartnerLoginFailed);
            Host().ExitApp(true, true);
            break;
        case 2:
            Host().CreateLauncherWindow();
            break;
        default:
            break;
    }
    return false;
}

bool MicrosoftStoreChannelState::OnWebLoginText(const std::string&, const std::string& value) {
    m_cookie = value;
    return true;
}

void MicrosoftStoreChannelState::OpenUrl(std::string, int) {}

void MicrosoftStoreChannelState::OpenPayPage(const std::string& params) {
    Json::Value root;
    // The object test comes before the key lookups, because JsonCpp allows a text key only on an
    // object or null. A missing "cmd" reads as null and fails isString.
    if (!ParseJsonValue(params, &root) || !root.isObject() || !root["cmd"].isString() ||
        root["cmd"].asString() != "payerror")
        return;
    const Json::Value& code = root["microsoftpaycode"];
    if (!code.isString()) return;
    // The code is compared as text: "2" asks for the privilege check, and another text such as "1"
    // leads straight to the offer.
    ShowMarvaneForPay(code.asString() == "2");
}

void MicrosoftStoreChannelState::ShowMarvaneForPay(bool code2) {
    if (code2) {
        int count = 0;
        // For code 2 the offer needs a known count above the limit: 5 privileges give no offer, 6
        // do, and an unreadable token gives none.
        if (!CountPrivileges(&count)) return;
        WriteLog(L"Windows User Privileg list count: %d", count);
        if (count <= kPayOfferPrivilegeLimit) return;
    }
    OfferClientForPay(ClientArguments());
}

void MicrosoftStoreChannelState::OnNotifyExit() { m_loginPage.CloseAllWindows(); }

std::string MicrosoftStoreChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        // Index 2 is the record's third text, the user id.
        v["user_id"] = m_record.fields[2];
        v["cookie"] = m_cookie;
        v["exe_extra_parame"] = m_spParams ? m_spParams->exe_extra_parame : std::string();
    });
}

}  // namespace GAMELAUNCHER
