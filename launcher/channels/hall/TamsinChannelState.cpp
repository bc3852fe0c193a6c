#include "TamsinChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include "ChannelArgs.h"
#include "ChannelContext.h"
#include "CustomConfig.h"
#include "LauncherApp.h"
#include "MsgBoxParams.h"
#include "TextUtil.h"
#include "WebWndHelper.h"

namespace GAMELAUNCHER {
namespace {
const wchar_t kHallTag[] = L"[Rizadezoza hall]";
const wchar_t kLobbyTag[] = L"[Rizadezoza lobby channel]";
const wchar_t kChannelTag[] = L"[Rizadezoza channel]";
const wchar_t kTamsinHallTag[] = L"[Tamsin hall]";
const wchar_t kTamsinChannelTag[] = L"[Tamsin channel]";
// The page's answer code of a login that produced an answer text.
constexpr int kAnswered = 200;

WebWndHelper& WebWindow() { return WebWndHelper::GetInstance(WebWndChannel::kTamsin); }
}  // namespace

TamsinChannelState::TamsinChannelState() : StandardChannelState(kHallTag) {}

TamsinChannelState::~TamsinChannelState() { EndStalePageProcesses(); }

bool TamsinChannelState::HandleArgs(int* err, ChannelContext*) { return ReadCommandLine(GetCommandLineW(), err); }

bool TamsinChannelState::ReadCommandLine(const std::wstring& commandLine, int* err) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    if (argv && argc > 1) {
        qvapp::WriteLog(L"%ls handle args:%ls ", kLobbyTag, commandLine.c_str());
        // Read as every hall reads its pairs; this channel takes no value from them.
        ChannelArgs::ReadPairForm(std::vector<std::wstring>(argv, argv + argc));
    }
    if (argv) LocalFree(argv);
    if (Login()) {
        if (err) *err = kArgsOk;
        return true;
    }
    qvapp::WriteLog(L"%ls connect game lobby failed.", kChannelTag);
    Uninit();
    if (err) *err = kArgsMissingValue;
    return false;
}

bool TamsinChannelState::Login() {
    std::string url = m_spParams ? m_spParams->sembra_url : std::string();
    qvapp::WriteLog(L"%ls login url: %ls", kTamsinChannelTag, qvapp::Utf8ToWide(url).c_str());
    return OpenWebLoginPage(url, false, true);
}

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
        pos = end + 1;
    }
}

bool TamsinChannelState::OnWebLoginResult(const int& code, const std::string& text,
                                          const CORVEXDLL::tagPFUserInfo&) {
    qvapp::WriteLog(L"%ls from web login: %ls", kTamsinHallTag, qvapp::Utf8ToWide(text).c_str());
    ReportWebLoginResult();
    if (code == kAnswered && m_spParams) ReadLoginAnswer(text, m_user.user_id, m_spParams->kyr_server_id);
    // Judged on what the channel holds, whatever the code: an earlier complete answer still counts.
    if (!m_user.user_id.empty() && m_spParams && !m_spParams->kyr_server_id.empty()) {
        m_ready = true;
        m_spParams->yl_msg = text;
        return true;
    }
    m_failed = true;
    LauncherExitCode = kExitPartnerLoginFailed;
    if (code != kAnswered) {
        ChannelShell::Current().report("80302", "from web close", "");
        return false;
    }
    LauncherApp& app = LauncherApp::GetInstance();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"login game failed ...");
    box.applyText = UiText(L"OK");
    box.parent = app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    app.ShowMessageBoxModal(box);
    ChannelShell::Current().report("80302", "web login failed", "");
    return false;
}

bool TamsinChannelState::NeedGameUpdate() { return !m_spConfig || m_spConfig->wnd_visible != 0; }

void TamsinChannelState::OnRevKickedOut() {
    LauncherApp& app = LauncherApp::GetInstance();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"invalid user token");
    box.applyText = UiText(L"OK");
    box.parent = app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    box.callback = [](std::wstring, std::wstring, std::wstring&, int) {
        LauncherApp& launcher = LauncherApp::GetInstance();
        qvapp::KillProcessById(launcher.GetGameProcessId());
        launcher.ExitApp(true, true);
        return 0;
    };
    app.ShowMessageBox(box);
}

void TamsinChannelState::OpenUrl(std::string params, int openMode) {
    if (openMode != 1) {
        StandardChannelState::OpenUrl(params, openMode);
        return;
    }
    std::string url = UrlFromParams(params);
    if (url.empty()) return;
    if (!IsWebAddress(url)) {
        qvapp::WriteLog(L"%ls open url refused, not a web address (%d bytes).", kHallTag,
                        static_cast<int>(url.size()));
        return;
    }
    WebWindow().OpenUrl(url);
}

void TamsinChannelState::OpenPayPage(const std::string& params) {
    if (!m_ready) return;
    std::string url = UrlFromParams(params);
    if (url.empty()) return;
    if (!IsWebAddress(url)) {
        qvapp::WriteLog(L"%ls pay page refused, not a web address (%d bytes).", kHallTag,
                        static_cast<int>(url.size()));
        return;
    }
    WebWindow().OpenUrlSized(url, 650, 438, 1);
}

std::string TamsinChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        AddHallUserBlock(v, m_user);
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
