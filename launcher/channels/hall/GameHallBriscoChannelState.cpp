/*
 * Logs the player in through a web page whose address is stored on disk, then passes the account
 * to the game. CheckArgs runs WebLogin, which reads the address, shows the window modally and,
 * once it closes, has ExchangeLoginCode trade the code for login data. OnWebLoginResult is the
 * link between the two halves: it leaves the code in m_userInfo.user_id, where WebLogin picks it
 * up. The answer lands in the shared ChannelParams, from which BuildGameParams later fills the
 * launch text, so the login has to come first. m_ready gates the pay pages.
 */
#include "GameHallBriscoChannelState.h"

#include <windows.h>

#include <json/json.h>

#include <memory>

#include "ChannelHost.h"
#include "CustomConfig.h"
#include "IELoginWnd.h"
#include "InitDataCipher.h"
#include "MaskedAnswer.h"
#include "PartnerLoginData.h"
#include "XKPayIEWnd.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/json_parse.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kTag[] = L"[game hall]";
const char kBlankPage[] = "about:blank";
constexpr int kMaxDataFileBytes = 4096;

// The members of the exchange's answer that must not reach the log.
const std::vector<std::string> kSecretMembers = {"token", "login_data"};

// Lets the login code write through a reference when m_spParams is null. The object is static, so
// its values last between calls, but BuildGameParams does not read them.
ChannelParams& NoParams() {
    static ChannelParams none;
    return none;
}
}  // namespace

GameHallBriscoChannelState::GameHallBriscoChannelState(ChannelSeams seams)
    : StandardChannelState(kTag, kTag, seams) {}

GameHallBriscoChannelState::~GameHallBriscoChannelState() = default;

ArgsRule GameHallBriscoChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::NotRead;
    return rule;
}

RestartNoticeRule GameHallBriscoChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

bool GameHallBriscoChannelState::NeedGameUpdate() { return !m_spConfig || m_spConfig->wnd_visible != 0; }

// The option values are ignored, in line with ArgsForm::NotRead; the login itself is the check, so
// this call blocks while the login window is open.
int GameHallBriscoChannelState::CheckArgs(const std::map<std::wstring, std::wstring>&) {
    if (WebLogin()) return kArgsOk;
    Uninit();
    return kArgsMissingValue;
}

// The relative part is appended without a separator, so GetExeDirectory has to return a path that
// ends in one.
std::wstring GameHallBriscoChannelState::LoginDataFile() const { return GetExeDirectory() + L"res\\data\\xkchannel"; }

std::string GameHallBriscoChannelState::ReadLoginUrl() const { return ReadLoginUrlFrom(LoginDataFile()); }

std::string GameHallBriscoChannelState::ReadLoginUrlFrom(const std::wstring& path) {
    const std::string bytes = ReadFileHead(path, kMaxDataFileBytes);
    if (bytes.empty()) {
        WriteLog(L"%ls read xk web url null!", kTag);
        return kBlankPage;
    }
    std::string plain;
    initdata::Decipher(bytes, plain);
    // The browser takes the address as a zero-terminated text: zero padding is not part of it.
    plain = plain.substr(0, plain.find('\0'));
    const std::string prefix = BriscoLoginPrefix();
    // The deciphered text counts as an address only when it begins with the expected prefix. A
    // text shorter than the prefix compares unequal and ends in the blank page too, so no length
    // test is needed.
    if (plain.compare(0, prefix.size(), prefix) == 0) return plain;
    WriteLog(L"%ls get xk web url valid: ", kTag);
    return kBlankPage;
}

bool GameHallBriscoChannelState::WebLogin() {
    // The callback keeps a bare this, so the channel object has to outlive the window's use of it.
    WebLoginResultFn onResult = [this](const int& code, const std::string& text,
                                       const CORVEXDLL::tagPFUserInfo& info) {
        return OnWebLoginResult(code, text, info);
    };
    ChannelParams& params = m_spParams ? *m_spParams : NoParams();
    params.sembra_url = ReadLoginUrl();
    if (m_pLoginWnd == nullptr) {
        auto wnd = std::make_unique<XKLoginWnd>();
        // Ownership passes to the window itself only when the frame exists. If CreateFrame fails,
        // the unique_ptr frees the object, the member stays null and the modal part below is
        // skipped.
        if (wnd->CreateFrame()) m_pLoginWnd = wnd.release();
    }
    if (m_pLoginWnd != nullptr) {
        // The local pointer is for these two calls; nothing may touch the window after RunModal,
        // when it may already be deleted.
        XKLoginWnd* wnd = m_pLoginWnd;
        m_pLoginWnd = nullptr;  // the window deletes itself once closed
        wnd->Open(params.sembra_url, onResult);
        wnd->RunModal();
    }
    // At this point user_id holds the one-time code from the page, not an account. Without a code
    // there is nothing to exchange.
    if (!m_failed && !m_userInfo.user_id.empty()) {
        std::string page;
        const int result = ExchangeLoginCode(m_userInfo.user_id, page);
        if (result != kExchangeOk) {
            // A request to open a page ends this login as failed as well; the difference is that
            // the player gets that page instead of the failure notice.
            FailWebLogin("from web close");
            if (result == kExchangeOpenPage) {
                // The page comes from the service's answer: only a web address goes to the shell,
                // as one argument of the browser.
                const std::wstring address = WebAddressForShell(page);
                if (!address.empty()) {
                    Shell().openUrl(address);
                } else if (!page.empty()) {
                    // The log gets the length, not the refused text.
                    WriteLog(L"%ls open url refused, not a web address (%d bytes).", kTag,
                             static_cast<int>(page.size()));
                }
            } else {
                ShowAccountLoginFailedNotice();
            }
        }
    }
    return !m_failed;
}

bool GameHallBriscoChannelState::OnWebLoginResult(const int& code, const std::string&,
                                                  const CORVEXDLL::tagPFUserInfo& info) {
    WriteLog(L"%ls from web login(%d) ", kTag, code);
    ReportWebLoginResult();
    if (code != 0) {
        FailWebLogin("from web close");
        return false;
    }
    // The record is stored before the test, so an empty user_id also replaces an earlier one, and
    // WebLogin then skips the exchange. m_ready is set on the page's result, before the code has
    // been exchanged.
    m_userInfo = info;
    if (m_userInfo.user_id.empty()) return false;
    m_ready = true;
    return true;
}

int GameHallBriscoChannelState::ExchangeLoginCode(const std::string& code, std::string& pageOut) {
    ChannelParams& params = m_spParams ? *m_spParams : NoParams();
    // The values are inserted form-encoded: a code holding "&" cannot add a query member.
    const std::string url = params.main_domain + "micro-login?" + "op_id=" + UrlEncodeForm(params.op_id) +
                            "&game_id=" + UrlEncodeForm(params.game_id) +
                            "&server_id=" + UrlEncodeForm(params.kyr_server_id) + "&code=" + UrlEncodeForm(code);
    std::string body;
    // Failure is the starting value, so a transport error, an unparsable body, a non-integer code
    // or data of the wrong type needs no branch of its own. For example, code 0 with a string as
    // data stays kExchangeFailed, while 211155 with a string yields kExchangeOpenPage.
    int result = kExchangeFailed;
    HttpClient client;
    if (client.Get(url, body, std::wstring(), std::string(), kExchangeTimeoutSeconds) == HttpResult::Ok) {
        Json::Value root;
        std::string reason;
        if (!ParseJsonValue(body, &root, &reason)) {
            WriteLog(L"%ls the exchange's answer does not parse: %ls", kTag, Utf8ToWide(reason).c_str());
        } else if (root.isObject() && root["code"].isInt()) {
            const int answer = root["code"].asInt();
            const Json::Value& data = root["data"];
            if (answer == kExchangeOk && data.isObject()) {
                // The token is optional and is stored before the login data is judged, so a failed
                // exchange can still have changed it.
                if (data["token"].isString()) params.merro_sdk_token = data["token"].asString();
                if (KeepPartnerLoginData(data["login_data"], params)) result = kExchangeOk;
            } else if (answer == kExchangeOpenPage && data.isString()) {
                pageOut = data.asString();
                result = kExchangeOpenPage;
            }
        }
    }
    if (result != kExchangeOk)
        WriteLog(L"%ls from web login ret data(%ls)", kTag, Utf8ToWide(MaskJsonMembers(body, kSecretMembers)).c_str());
    return result;
}

void GameHallBriscoChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    const std::string url = UrlFromParams(params);
    if (url.empty()) return;
    // The address comes from the game: the browser control would show a local file as readily.
    if (!IsWebAddress(url)) {
        WriteLog(L"%ls pay page refused, not a web address (%d bytes).", kTag, static_cast<int>(url.size()));
        return;
    }
    XKPayIEWnd::Open(Host().GetGameMainWindow(), url);
}

std::string GameHallBriscoChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        // The account from the exchange serves as user_id here; m_userInfo.user_id would be the
        // one-time code.
        v["user_id"] = p.yl_account;
        v["yl_msg"] = p.yl_msg;
        v["yl_account"] = p.yl_account;
        v["exe_extra_parame"] = p.exe_extra_parame;
        v["merro_sdk_token"] = p.merro_sdk_token;
    });
}

}  // namespace GAMELAUNCHER
