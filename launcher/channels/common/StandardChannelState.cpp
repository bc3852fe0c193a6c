#include "StandardChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include <memory>

#include "ChannelArgs.h"
#include "ChannelContext.h"
#include "LauncherApp.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndMsg.h"
#include "MsgBoxWnd.h"
#include "TextUtil.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

// "(%d,%d,%d,%d)"; zeros when the text does not match.
RECT ParseRectText(const std::string& text) {
    RECT rc{0, 0, 0, 0};
    int l = 0, t = 0, r = 0, b = 0;
    if (sscanf(text.c_str(), "(%d,%d,%d,%d)", &l, &t, &r, &b) == 4) rc = RECT{l, t, r, b};
    return rc;
}

}  // namespace

const wchar_t* const kWebPageProcess = L"corvexWebEngine.exe";

bool StandardChannelState::HandleArgs(int* err, ChannelContext*) {
    return HandleArgsFrom(GetCommandLineW(), err);
}

bool StandardChannelState::HandleArgsFrom(const std::wstring& commandLine, int* err) {
    int code = kArgsOk;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    std::wstring shown = ChannelArgs::MaskSecrets(commandLine, SecretKeys());
    qvapp::WriteLog(L"%ls handle args:%ls ", m_tag.c_str(), shown.c_str());
    std::vector<std::wstring> args;
    if (argv) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        LocalFree(argv);
    }
    if (!argv || argc <= 0 || args.size() < MinimumArgCount()) {
        qvapp::WriteLog(L"%ls args(%d) ", m_tag.c_str(), argv ? argc : 0);
        code = kArgsCannotSplit;
    } else {
        code = CheckArgs(ChannelArgs::ReadPrefixForm(args, PrefixKeys()));
    }
    if (err) *err = code;
    return code == kArgsOk;
}

void StandardChannelState::OnAction() {
    LauncherApp& app = LauncherApp::GetInstance();
    if (m_ready) {
        qvapp::WriteLog(L"%ls on action succ. ", m_tag.c_str());
        app.ReportHardwareInfo();
        app.ReportStartAndLaunch();
        return;
    }
    qvapp::WriteLog(L"%ls on action failed then try later. ", m_tag.c_str());
    if (!m_linkBroken && m_pWnd && IsWindow(m_pWnd->GetHWND()))
        PostMessageW(m_pWnd->GetHWND(), LauncherWndMsg::ActionRetry, 0, 0);
}

void StandardChannelState::OnRevGameClosed() { LauncherApp::GetInstance().ExitApp(true, true); }

void StandardChannelState::OnRevKickedOut() {
    LauncherApp& app = LauncherApp::GetInstance();
    MsgBoxParams box;
    box.title = UiText(L"Notice");
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"invalid user token");
    box.applyText = UiText(L"OK");
    box.parent = app.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    box.callback = [](std::wstring, std::wstring, std::wstring&, int) {
        LauncherApp::GetInstance().ExitApp(true, true);
        return 0;
    };
    app.ShowMessageBox(box);
}

std::string StandardChannelState::UrlFromParams(const std::string& params) {
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(params, root, false) || !root.isObject() || !root["url"].isString())
        return std::string();
    return root["url"].asString();
}

bool StandardChannelState::IsWebAddress(const std::string& url) {
    std::string head = url.substr(0, 8);
    for (auto& c : head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return (head.compare(0, 7, "http://") == 0 && url.size() > 7) || (head == "https://" && url.size() > 8);
}

void StandardChannelState::OpenDecodedUrl(const std::string& url) {
    if (url.empty()) return;
    std::string decoded = UrlDecode(url);
    // The address comes from the game or a page: a file, share or program path is never opened.
    if (!IsWebAddress(decoded)) {
        qvapp::WriteLog(L"%ls open url refused, not a web address (%d bytes).", m_tag.c_str(),
                        static_cast<int>(decoded.size()));
        return;
    }
    ChannelShell::Current().openUrl(qvapp::Utf8ToWide(decoded));
}

void StandardChannelState::OpenUrl(std::string params, int openMode) {
    (void)openMode;
    OpenDecodedUrl(UrlFromParams(params));
}

bool StandardChannelState::LoadResource() {
    if (!CommonChannelState::LoadResource()) return false;
    std::string text = qvapp::ReadFileHead(qvapp::ExeDirectory() + L"res\\data\\custom.dat", 4096);
    ApplyCustomRow(text.substr(0, text.find('\0')));
    return true;
}

void StandardChannelState::ApplyCustomRow(const std::string& text) {
    if (!m_spConfig) m_spConfig = std::make_shared<CustomConfig>();
    CustomConfig& c = *m_spConfig;
    const CustomDatRow row = CustomRow();
    // A channel without the key keeps the window visible, whatever the file says.
    if (!row.wndVisible) c.wnd_visible = CustomConfig().wnd_visible;
    Json::Value root;
    Json::Reader reader;
    if (!reader.parse(text, root, false) || !root.isObject()) return;
    auto readText = [&](const char* key, std::string& out) {
        if (root[key].isString()) out = root[key].asString();
    };
    auto readRect = [&](const char* key, RECT& out) {
        if (root[key].isString()) out = ParseRectText(root[key].asString());
    };
    if (row.buttons) {
        readText("service_url", c.service_url);
        readText("join_url", c.join_url);
        readRect("wnd_btn_service_rc", c.wnd_btn_service_rc);
        readRect("wnd_btn_joinpalvo_rc", c.wnd_btn_joinpalvo_rc);
    }
    if (row.loginPage) readText("login_page_url", c.login_page_url);
}

void StandardChannelState::AddHallUserBlock(Json::Value& launch, const CORVEXDLL::tagPFUserInfo& user) {
    launch["user_id"] = user.user_id;
    launch["user_key"] = user.user_key;
    launch["pf_key"] = user.pf_key;
    launch["pf"] = user.pf;
    launch["gkey"] = user.gkey;
    launch["is_adult"] = user.is_adult;
    launch["vip_level"] = user.vip_level;
    launch["login_server_id"] = user.login_server_id;
    launch["login_time"] = user.login_time;
}

void StandardChannelState::EndStalePageProcesses() {
    ChannelShell& shell = ChannelShell::Current();
    for (int i = 0; i < 3; ++i) shell.endProcessByName(kWebPageProcess);
}

bool StandardChannelState::OpenWebLoginPage(const std::string& url, bool waitAfterEnding, bool reportOpen,
                                        const WebLoginCookieFn& onCookie) {
    ChannelShell& shell = ChannelShell::Current();
    // The address is built from settings and the command line: a file, share or program path is
    // never handed to the web view.
    if (!IsWebAddress(url)) {
        qvapp::WriteLog(L"%ls login page refused, not a web address (%d bytes).", m_tag.c_str(),
                        static_cast<int>(url.size()));
        return !m_failed;
    }
    EndStalePageProcesses();
    if (waitAfterEnding) shell.sleep(500);
    if (reportOpen) shell.report("81003", "open login window", "open success");
    WebLoginResultFn onResult = [this](const int& code, const std::string& text,
                                       const CORVEXDLL::tagPFUserInfo& info) {
        return OnWebLoginResult(code, text, info);
    };
    shell.openLoginPage(url, onResult, onCookie);
    return !m_failed;
}

void StandardChannelState::ReportWebLoginResult() {
    ChannelShell::Current().report("80301", "from web login", "");
}

void StandardChannelState::FailWebLogin(const std::string& label) {
    m_failed = true;
    LauncherExitCode = kExitPartnerLoginFailed;
    ChannelShell::Current().report("80302", label, "");
}

std::string StandardChannelState::BuildLaunchText(const std::function<void(Json::Value&)>& addOwn) const {
    return BuildCommonGameParams([&](void* object) {
        if (addOwn) addOwn(*static_cast<Json::Value*>(object));
    });
}

}  // namespace GAMELAUNCHER
