/*
 * Runs a partner's web login and passes its outcome to the game. CheckArgs calls Login, which
 * opens the page at sembra_url; the answer arrives in OnWebLoginResult, which reads the user id
 * and server id from it and either sets m_ready or reports a failure. OpenPayPage does nothing
 * until m_ready is set. BuildGameParams writes the ids and the answer into the launch text, so it
 * belongs after the login.
 */
#include "TamsinChannelState.h"

#include <windows.h>

#include <json/json.h>

#include "ChannelContext.h"
#include "ChannelHost.h"
#include "CustomConfig.h"
#include "MsgBoxParams.h"
#include "foundation/file_logger.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[Rizadezoza hall]";
const wchar_t kLobbyTag[] = L"[Rizadezoza lobby channel]";
const wchar_t kChannelTag[] = L"[Rizadezoza channel]";
const wchar_t kTamsinHallTag[] = L"[Tamsin hall]";
const wchar_t kTamsinChannelTag[] = L"[Tamsin channel]";
// The page's answer code of a login that produced an answer text.
constexpr int kAnswered = 200;
}  // namespace

TamsinChannelState::TamsinChannelState(ChannelSeams seams) : StandardChannelState(kLobbyTag, kHallTag, seams) {}

TamsinChannelState::~TamsinChannelState() { EndStalePageProcesses(); }

ArgsRule TamsinChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::Pair;  // read as every hall reads its pairs; no value is taken
    rule.logOnlyWithArguments = true;
    return rule;
}

RestartNoticeRule TamsinChannelState::RestartNotice() const {
    RestartNoticeRule rule;
    rule.endGameFirst = true;
    return rule;
}

int TamsinChannelState::CheckArgs(const std::map<std::wstring, std::wstring>&) {
    if (Login()) return kArgsOk;
    return FailLobbyConnect(kArgsMissingValue, kChannelTag);
}

// An empty map will do, since CheckArgs reads no values; too few arguments still lead to the login
// page.
int TamsinChannelState::TooFewArguments(int) { return CheckArgs({}); }

bool TamsinChannelState::Login() {
    std::string url = m_spParams ? m_spParams->sembra_url : std::string();
    WriteLog(L"%ls login url: %ls", kTamsinChannelTag, Utf8ToWide(url).c_str());
    return OpenWebLoginPage(url, false, true);
}

// "uid=7&sid=s2" gives "7" and "s2". Only the first "=" splits a pair, so "sid=a=b" gives "a=b"; a
// piece without "=" is skipped.
void TamsinChannelState::ReadLoginAnswer(const std::string& text, std::string& uid, std::string& sid) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('&', pos);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(pos, end - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            std::string key = pair.substr(0, eq);
            std::string value = pair.substr(eq + 1);
            value = value.substr(0, value.find('\n'));
            if (key == "uid") uid = value;
            else if (key == "sid") sid = value;
        }
        // After the last pair pos becomes size + 1, which ends the loop. A text ending in "&" gets
        // one more round with an empty piece, which holds no "=" and changes nothing.
        pos = end + 1;
    }
}

bool TamsinChannelState::OnWebLoginResult(const int& code, const std::string& text,
                                          const CORVEXDLL::tagPFUserInfo&) {
    WriteLog(L"%ls from web login: %ls", kTamsinHallTag, Utf8ToWide(text).c_str());
    ReportWebLoginResult();
    // Reads straight into the kept ids, so an answer with only a uid leaves an earlier sid in
    // place.
    if (code == kAnswered && m_spParams) ReadLoginAnswer(text, m_user.user_id, m_spParams->kyr_server_id);
    // Judged on what the channel holds, whatever the code: an earlier complete answer still counts.
    if (!m_user.user_id.empty() && m_spParams && !m_spParams->kyr_server_id.empty()) {
        m_ready = true;
        m_spParams->yl_msg = text;
        return true;
    }
    if (code != kAnswered) {
        FailWebLogin("from web close");
        return false;
    }
    // An answer came but the ids are still incomplete. The exit code is set before the notice is
    // shown.
    m_failed = true;
    ChannelHost& host = Host();
    host.SetExitCode(kExitPartnerLoginFailed);
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"login game failed ...");
    box.applyText = UiText(L"OK");
    box.parent = host.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    host.ShowMessageBoxModal(box);
    Shell().report("80302", "web login failed", "");
    return false;
}

// Without a configuration the update runs; only a wnd_visible of 0 turns it off.
bool TamsinChannelState::NeedGameUpdate() { return !m_spConfig || m_spConfig->wnd_visible != 0; }

void TamsinChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    std::string url = UrlFromParams(params);
    if (!url.empty()) OpenWebAddressInUrlWindow(Shell(), kHallTag, url, 650, 438, 1);
}

std::string TamsinChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        AddHallUserBlock(v, m_user);
        // Without parameters the launch text still has the user block, and the fields below are
        // left out rather than written empty.
        if (!m_spParams) return;
        const ChannelParams& p = *m_spParams;
        v["channel_id"] = p.channel_id;
        v["exe_extra_parame"] = p.exe_extra_parame;
        v["kyr_pay_url"] = p.kyr_pay_url;
        v["kyr_server_id"] = p.kyr_server_id;
        v["yl_msg"] = p.yl_msg;
        v["op_app_key"] = p.op_app_key;
    });
}

}  // namespace GAMELAUNCHER
