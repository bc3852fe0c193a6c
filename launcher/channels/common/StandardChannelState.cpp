/*
 * Carries out the steps that channels have in common, from the command line to the launch, the web
 * login and the restart notice. Steps that vary ask the channel for a rule record or call one of
 * its virtual hooks, then act through Host(), Shell() and Clock(). HandleArgsFrom hands the values
 * it reads to CheckArgs, and OnAction decides by m_ready and m_linkBroken whether to launch, to
 * wait or to end the start. A web login comes back through OnWebLoginResult; a channel records its
 * failure with FailWebLogin, whose m_failed then decides what the page-opening methods return.
 */
#include "StandardChannelState.h"

#include <windows.h>

#include <json/json.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>

#include "ChannelArgs.h"
#include "ChannelClock.h"
#include "ChannelContext.h"
#include "ChannelHost.h"
#include "CustomConfig.h"
#include "LauncherBaseWnd.h"
#include "LauncherWndMsg.h"
#include "foundation/file_logger.h"
#include "foundation/json_parse.h"
#include "foundation/shell_open.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

const wchar_t* const kWebPageProcess = L"corvexWebEngine.exe";

// m_tag is declared before m_hallTag and so is filled first; the fallback must read m_tag, since
// lobbyTag has already been moved from.
StandardChannelState::StandardChannelState(std::wstring lobbyTag, std::wstring hallTag, ChannelSeams seams)
    : CommonChannelState(seams),
      m_tag(std::move(lobbyTag)),
      m_hallTag(hallTag.empty() ? m_tag : std::move(hallTag)) {}

// ---------------------------------------------------------------------------------------------------
// Command line.

bool StandardChannelState::HandleArgs(int* err, ChannelContext*) {
    return HandleArgsFrom(GetCommandLineW(), err);
}

// Splits the line, lets the channel rewrite the entries, logs, checks the count and passes the
// values to CheckArgs, whose code becomes the result. m_argCount is set only after the count
// checks, so it reads 0 inside TooFewArguments and for the NotRead form.
bool StandardChannelState::HandleArgsFrom(const std::wstring& commandLine, int* err) {
    const ArgsRule rule = ArgumentRule();
    int code = kArgsOk;
    m_argCount = 0;
    if (rule.form == ArgsForm::NotRead) {
        code = CheckArgs({});
    } else {
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &argc);
        std::vector<std::wstring> args;
        if (argv) {
            for (int i = 0; i < argc; ++i) args.emplace_back(i == 0 ? argv[i] : RewriteArgument(argv[i]));
            LocalFree(argv);
        }
        if (!rule.logOnlyWithArguments || args.size() > 1) {
            // The line is logged as it came in, before RewriteArgument, so the masking has to
            // recognise a secret in its original form.
            std::wstring shown = MaskedCommandLine(commandLine);
            WriteLog(L"%ls handle args:%ls ", m_tag.c_str(), shown.c_str());
        }
        // A minimumCount of 0 is raised to 1, so a split without entries still fails. With a
        // minimum of 3, the program and one option give TooFewArguments(2); a failed split gives
        // it -1.
        const size_t minimum = rule.minimumCount > 0 ? rule.minimumCount : 1;
        if (!argv || args.size() < minimum) {
            code = TooFewArguments(argv ? argc : -1);
        } else if (rule.form == ArgsForm::NoneAllowed && args.size() > 1) {
            code = kArgsLinkFailed;  // the channel accepts no option; no line of its own
        } else {
            m_argCount = args.size();
            switch (rule.form) {
                case ArgsForm::Prefix:
                    code = CheckArgs(ChannelArgs::ReadPrefixForm(args, PrefixKeys()));
                    break;
                case ArgsForm::Pair:
                    code = CheckArgs(ChannelArgs::ReadPairForm(args, L'='));
                    break;
                case ArgsForm::Colon:
                    code = CheckArgs(ChannelArgs::ReadPairForm(args, L':'));
                    break;
                // CountOnly ends here, and so does NoneAllowed when the program stands alone:
                // CheckArgs gets an empty map but can still ask ArgumentCount().
                default:
                    code = CheckArgs({});
                    break;
            }
        }
    }
    // Covers failures of the split and of CheckArgs alike: with everyFailureCode 104, a 103
    // becomes 104 while 0 stays 0.
    if (code != kArgsOk && rule.everyFailureCode != 0) code = rule.everyFailureCode;
    if (err) *err = code;
    return code == kArgsOk;
}

std::wstring StandardChannelState::MaskedCommandLine(const std::wstring& commandLine) const {
    return ChannelArgs::MaskSecrets(commandLine, SecretKeys());
}

int StandardChannelState::TooFewArguments(int count) {
    WriteLog(L"%ls args(%d) ", m_tag.c_str(), count < 0 ? 0 : count);
    return kArgsCannotSplit;
}

int StandardChannelState::FailMissingOption(int code) {
    WriteLog(L"%ls valid cmd args failed.", m_tag.c_str());
    return code;
}

int StandardChannelState::FailLobbyConnect(int code, const std::wstring& tag) {
    WriteLog(L"%ls connect game lobby failed.", (tag.empty() ? m_tag : tag).c_str());
    Uninit();
    return code;
}

// ---------------------------------------------------------------------------------------------------
// Action, notices, game commands.

HWND StandardChannelState::AttachedWindow() const { return m_pWnd ? m_pWnd->GetHWND() : nullptr; }

bool StandardChannelState::PostToLauncherWindow(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = AttachedWindow();
    if (!window) return false;
    return Host().PostToWindow(window, message, wParam, lParam);
}

void StandardChannelState::OnAction() {
    const ActionRule rule = ActionVariant();
    ChannelHost& host = Host();
    // With alwaysLaunch the success line and the launch come even while m_ready is false, and
    // m_linkBroken is not looked at.
    if (m_ready || rule.alwaysLaunch) {
        WriteLog(L"%ls on action succ. ", m_hallTag.c_str());
        if (rule.reportHardware) host.ReportHardwareInfo();
        host.ReportStartAndLaunch();
        return;
    }
    WriteLog(L"%ls on action failed then try later. ", m_hallTag.c_str());
    // Without the retry the window gets neither message below, even when the link is broken.
    if (!rule.retryWhenNotReady) return;
    if (!m_linkBroken) {
        PostToLauncherWindow(LauncherWndMsg::ActionRetry, 0);
        return;
    }
    // The link closed before the window existed, so its close reached no window: nothing would
    // ever arm the wait or end it. The window hears of the close now and ends the start.
    PostToLauncherWindow(LauncherWndMsg::Disconnected, 0);
}

void StandardChannelState::OnRevGameClosed() { Host().ExitApp(true, true); }

void StandardChannelState::OnRevKickedOut() {
    // Read once and captured by value in the callback, which may run after this method has
    // returned.
    const RestartNoticeRule rule = RestartNotice();
    ChannelHost& host = Host();
    // No notice means no callback, so BeforeRestartExit has to be called here as well.
    if (rule.exitAtOnceWhenHidden && !IsWindowVisible()) {
        BeforeRestartExit();
        host.ExitApp(true, true);
        return;
    }
    MsgBoxParams box;
    box.title = UiText(rule.titleKey);
    box.content = UiText(L"Please restart the game.") + UiText(L"cause:") + UiText(L"invalid user token");
    box.applyText = UiText(L"OK");
    box.parent = rule.overGameWindow ? host.GetGameMainWindow() : host.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    box.runEndsAtAnswer = true;
    // The channel state lives until the process ends, past any answer of its notice.
    box.callback = [this, rule](std::wstring, std::wstring, std::wstring&, int) {
        ChannelHost& answerHost = Host();
        BeforeRestartExit();
        if (rule.endGameFirst) answerHost.CloseGame(true);
        // The game window is looked up again at the answer, since the game may have ended while
        // the notice was open; without one the launcher exits below.
        if (rule.overGameWindow && answerHost.GetGameMainWindow()) {
            // The game goes first; its end (409) then ends the launcher.
            answerHost.CloseGame(false);
            return 0;
        }
        answerHost.ExitApp(true, true);
        return 0;
    };
    host.ShowMessageBox(box);
}

// The leading :: is needed: inside the class the plain name finds this method, which takes no wide
// text, and not the free function.
bool StandardChannelState::IsWebAddress(const std::string& url) { return ::IsWebAddress(Utf8ToWide(url)); }

void StandardChannelState::OpenInUrlWindow(const std::string& url) {
    OpenWebAddressInUrlWindow(Shell(), m_hallTag, url);
}

void StandardChannelState::OpenUrl(std::string params, int openMode) {
    const std::string url = UrlFromParams(params);
    if (url.empty()) return;
    if (openMode == 1) {
        switch (ModeOneRoute()) {
            // Leaves the switch for OpenDecodedUrl below, as the other modes do; the remaining
            // routes return, so the address is not opened a second time.
            case UrlModeOneRoute::Shell:
                break;
            case UrlModeOneRoute::UrlWindow:
                OpenInUrlWindow(url);
                return;
            case UrlModeOneRoute::Nothing:
                return;
            case UrlModeOneRoute::Channel:
                OpenUrlInChannel(url);
                return;
        }
    }
    OpenDecodedUrl(url);
}

// ---------------------------------------------------------------------------------------------------
// Window settings.

bool StandardChannelState::LoadResourceFrom(const std::string& text) {
    if (!CommonChannelState::LoadResourceFrom(text)) return false;
    ApplyCustomRow(text);
    return true;
}

void StandardChannelState::ApplyCustomRow(const std::string& text) {
    if (!m_spConfig) m_spConfig = std::make_shared<CustomConfig>();
    CustomConfig& c = *m_spConfig;
    const CustomDatRow row = CustomRow();
    // A channel without the key keeps the window visible, whatever the file says.
    if (!row.wndVisible) c.wnd_visible = CustomConfig().wnd_visible;
    Json::Value root;
    // Text that is no JSON object stops here, after wnd_visible may have been reset but with the
    // other settings as they were.
    if (!ParseJsonValue(text, &root) || !root.isObject()) return;
    // A missing key or a value that is not a string leaves out unchanged, so a default or earlier
    // value survives.
    auto readText = [&](const char* key, std::string& out) {
        if (root[key].isString()) out = root[key].asString();
    };
    if (row.buttons) {
        readText("service_url", c.service_url);
        readText("join_url", c.join_url);
        c.wnd_btn_service_rc_given = ReadCustomRect(root, "wnd_btn_service_rc", c.wnd_btn_service_rc);
        c.wnd_btn_joinpalvo_rc_given = ReadCustomRect(root, "wnd_btn_joinpalvo_rc", c.wnd_btn_joinpalvo_rc);
    }
    if (row.loginPage) readText("login_page_url", c.login_page_url);
}

// ---------------------------------------------------------------------------------------------------
// Launch parameters.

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

std::string StandardChannelState::BuildLaunchText(const std::function<void(Json::Value&)>& addOwn) const {
    const LaunchKeyRule keys = LaunchKeys();
    return BuildCommonGameParams([&](void* object) {
        Json::Value& launch = *static_cast<Json::Value*>(object);
        // The removals come before addOwn, so a channel can drop the common value and still set
        // its own under the same key.
        if (!keys.opGameName) launch.removeMember("op_game_name");
        if (!keys.collectUrl) launch.removeMember("collect_url");
        if (addOwn) addOwn(launch);
    });
}

// ---------------------------------------------------------------------------------------------------
// Web login page.

void StandardChannelState::EndStalePageProcesses() {
    ChannelShell& shell = Shell();
    for (int i = 0; i < 3; ++i) shell.endProcessByName(kWebPageProcess);
}

bool StandardChannelState::AcceptLoginAddress(const std::string& url) const {
    if (IsWebAddress(url)) return true;
    WriteLog(L"%ls login page refused, not a web address (%d bytes).", m_hallTag.c_str(),
             static_cast<int>(url.size()));
    return false;
}

bool StandardChannelState::OpenWebLoginPage(const std::string& url, bool waitAfterEnding, bool reportOpen,
                                            const WebLoginCookieFn& onCookie) {
    ChannelShell& shell = Shell();
    // The address is built from settings and the command line: a file, share or program path is
    // never handed to the web view.
    if (!AcceptLoginAddress(url)) return !m_failed;
    // Comes after the address check, so a refused address ends no page process and is not reported
    // as opened.
    EndStalePageProcesses();
    if (waitAfterEnding) shell.sleep(500);
    if (reportOpen) shell.report("81003", "open login window", "open success");
    return OpenPreparedLoginPage(url, onCookie);
}

bool StandardChannelState::OpenPreparedLoginPage(const std::string& url, const WebLoginCookieFn& onCookie,
                                                 const std::string& title) {
    // Checked here too, because a channel may call this method directly. A refusal leaves m_failed
    // alone, so the result is true unless a login has failed before.
    if (!AcceptLoginAddress(url)) return !m_failed;
    // Holds a bare this, so the channel state must outlive the page that reports through the
    // callback.
    WebLoginResultFn onResult = [this](const int& code, const std::string& text,
                                       const CORVEXDLL::tagPFUserInfo& info) {
        return OnWebLoginResult(code, text, info);
    };
    ChannelShell& shell = Shell();
    if (std::optional<WebWndChannel> helper = LoginPageRoute())
        shell.openHelperLoginPage(*helper, url, title, onResult, onCookie);
    else
        shell.openLoginPage(url, onResult, onCookie);
    return !m_failed;
}

void StandardChannelState::ReportWebLoginResult() {
    Shell().report("80301", "from web login", "");
}

void StandardChannelState::FailWebLogin(const std::string& label) {
    // OpenPreparedLoginPage reads this flag after its page call and does not clear it, so one
    // failure makes later openings return false too.
    m_failed = true;
    Host().SetExitCode(kExitPartnerLoginFailed);
    Shell().report("80302", label, "");
}

void StandardChannelState::ShowAccountLoginFailedNotice() {
    ChannelHost& host = Host();
    MsgBoxParams box;
    box.title = UiText(L"警告");
    box.content = UiText(L"账号登录失败...");
    box.applyText = UiText(L"OK");
    box.parent = host.GetLauncherHwnd();
    box.skin = L"XML_MSGBOX";
    box.callback = [](std::wstring, std::wstring, std::wstring&, int) { return 0; };
    host.ShowMessageBoxModal(box);
}

void StandardChannelState::LogLoginElapsed(const std::string& loginTime) const {
    // A text that is no number counts as 0, as the decimal reading of the partner's record does.
    const long long since = std::strtoll(loginTime.c_str(), nullptr, 10);
    // A login_time of "1700000000" and a clock of 1700000090 log 90. The subtraction is signed, so
    // a login_time ahead of this clock logs a negative number.
    const long long elapsed = static_cast<long long>(Clock().unixSeconds()) - since;
    WriteLog(L"%ls from web login timeout(%d) ", m_hallTag.c_str(), static_cast<int>(elapsed));
}

}  // namespace GAMELAUNCHER
