#include "GameHallPellowChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "CustomConfig.h"
#include "HallLoginPages.h"
#include "MaskedAnswer.h"
#include "PartnerLoginData.h"
#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kTag[] = L"[yl game hall]";
// Success of the exchange; an answer without an integer "code" is not judged by it.
constexpr int kExchangeAnswerOk = 1;
// The members of the exchange's answer that must not reach the log: the partner's login data.
const std::vector<std::string> kSecretMembers = {"data"};

PellowHallMessenger& Hall() { return PellowHallMessenger::GetInstance(); }
}  // namespace

GameHallPellowChannelState::GameHallPellowChannelState(ChannelSeams seams)
    : GameHallOstraChannelState(false, seams) {}

GameHallPellowChannelState::~GameHallPellowChannelState() = default;

RestartNoticeRule GameHallPellowChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

HallMessenger& GameHallPellowChannelState::Messenger() const { return Hall(); }

void GameHallPellowChannelState::OpenHallPayPage(const std::string& url) { Hall().OpenPayUrl(Shell(), url); }

std::string GameHallPellowChannelState::LoginPageAddress(const std::string& page) {
    return page + "?redirectUri=" + "https://" + QV_PELLOW_SITE_HOST + "/oauth2/5686/" + "&ylTag=" + QV_PELLOW_TAG;
}

bool GameHallPellowChannelState::AdvanceLogin() {
    Hall().SetHallWindow(WinId());
    WebLoginResultFn onResult = [this](const int& code, const std::string& text,
                                       const CORVEXDLL::tagPFUserInfo& info) {
        return OnWebLoginResult(code, text, info);
    };
    const std::string address = LoginPageAddress(m_spConfig ? m_spConfig->login_page_url : std::string());
    // The page comes from the install's settings: a file, share or program path is never shown.
    // Without a page there is no login to wait for: the start ends with the failed login's notice.
    const bool pageShown = IsWebAddress(address);
    if (pageShown) {
        Hall().OpenLoginWindow(AnsiToWide(address), onResult);
    } else {
        WriteLog(L"%ls login page refused, not a web address (%d bytes).", kTag, static_cast<int>(address.size()));
    }
    if (!m_failed && (!pageShown || (!User().user_id.empty() && !ExchangeLoginCode(User().user_id)))) {
        FailWebLogin("from web close");
        Hall().NotifyDone();
        WriteLog(L"%ls from web login err function name AdvanceLogin", kTag);
        ShowAccountLoginFailedNotice();
    }
    return !m_failed;
}

bool GameHallPellowChannelState::ExchangeLoginCode(std::string code) {
    if (!m_spParams) return false;
    ChannelParams& params = *m_spParams;
    // The values are inserted form-encoded: a code holding "&" cannot add a query member.
    const std::string url = params.main_domain + "?" + "server_id=1" + "&op_id=" + UrlEncodeForm(params.op_id) +
                            "&game_id=" + UrlEncodeForm(params.game_id) + "&code=" + UrlEncodeForm(code);
    std::string body;
    HttpClient client;
    const int transport = client.Get(url, body, std::wstring(), std::string(), kExchangeTimeoutSeconds);
    WriteLog(L"%ls from web login ret data(%ls)", kTag, Utf8ToWide(MaskJsonMembers(body, kSecretMembers)).c_str());
    if (transport != HttpResult::Ok) return false;
    Json::Value root;
    std::string reason;
    if (!ParseJsonValue(body, &root, &reason)) {
        WriteLog(L"%ls the exchange's answer does not parse: %ls", kTag, Utf8ToWide(reason).c_str());
        return false;
    }
    if (!root.isObject()) return false;
    if (root["code"].isInt() && root["code"].asInt() != kExchangeAnswerOk) return false;
    return KeepPartnerLoginData(root["data"], params);
}

std::string GameHallPellowChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        AddHallUserBlock(v, User());
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        v["yl_msg"] = p.yl_msg;
        v["yl_account"] = p.yl_account;
        v["exe_extra_parame"] = p.exe_extra_parame;
    });
}

}  // namespace GAMELAUNCHER
