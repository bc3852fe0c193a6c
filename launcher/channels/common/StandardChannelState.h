#pragma once
// The shared base of every channel state: the common form of the overrides (the command-line
// reading with its error codes, the action once the launcher window exists, the restart notice,
// the opening of web addresses, the window settings, the web login page and the launch-parameter
// text). A channel chooses its variant of each through the small rule records below, adds its
// options, its own launch keys and its flow. launcher/channels/common/README.md tells how.
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChannelShell.h"
#include "CommonChannelState.h"
#include "PFUserInfo.h"

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

// Error codes of HandleArgs.
enum ChannelArgsError : int {
    kArgsOk = 0,
    kArgsMissingValue = 102,  // a required value is missing, or the partner's login failed
    kArgsCannotSplit = 103,   // the command line cannot be split or has too few entries
    kArgsLinkFailed = 104,    // the values were read, but the link or login failed
};

// How a channel reads its command line.
enum class ArgsForm {
    Prefix,       // keys ending in "=", tried in order; the first the argument begins with wins
    Pair,         // key=value, split at the first "="; exact, case-sensitive keys
    Colon,        // key:value, split at the first ":"
    NoneAllowed,  // the program only: any argument after it ends the reading with 104, unlogged
    CountOnly,    // split, logged and counted; no value is read
    NotRead,      // the command line is not looked at (CheckArgs runs with no values)
};

struct ArgsRule {
    ArgsForm form = ArgsForm::Prefix;
    // Entries the split must give, the program included; fewer go to TooFewArguments (103).
    size_t minimumCount = 1;
    // The "handle args" line only when an argument follows the program.
    bool logOnlyWithArguments = false;
    // When not 0, every failure of HandleArgs gives this code (a channel that knows one code only).
    int everyFailureCode = 0;
};

// What OnAction does.
struct ActionRule {
    // Ready: the hardware report before the launch.
    bool reportHardware = true;
    // Not ready: ask the launcher window to wait for its own ready flag (ActionRetry).
    bool retryWhenNotReady = true;
    // Launch whatever the ready flag says (a channel that only learns its user later).
    bool alwaysLaunch = false;
};

// The restart notice of OnRevKickedOut.
struct RestartNoticeRule {
    const wchar_t* titleKey = L"Notice";
    // The answer first ends the game's process.
    bool endGameFirst = false;
    // The notice sits over the game's main window, and the answer closes that window (the exit then
    // follows the game); without a game window the answer exits.
    bool overGameWindow = false;
    // A window configured hidden (custom.dat "wnd_visible" 0) shows no notice: exit at once.
    bool exitAtOnceWhenHidden = false;
};

// Where OpenUrl sends an address of open mode 1.
enum class UrlModeOneRoute {
    Shell,      // decoded, to the shell, as every other mode
    UrlWindow,  // the web-view component's URL window of 1200 x 850, undecoded
    Nothing,    // dropped
    Channel,    // the channel's own route (OpenUrlInChannel: a partner link, a store overlay)
};

// Which common launch keys a channel leaves out.
struct LaunchKeyRule {
    bool opGameName = true;
    bool collectUrl = true;
};

// Which custom.dat keys a channel reads beyond those every channel reads.
struct CustomDatRow {
    bool buttons = true;      // "service_url", "join_url", "wnd_btn_service_rc", "wnd_btn_joinpalvo_rc"
    bool loginPage = true;    // "login_page_url"
    bool wndVisible = false;  // "wnd_visible"; without it the window stays visible
};

// The page process of the web-view component, ended before every web login.
extern const wchar_t* const kWebPageProcess;
// LauncherExitCode of a start whose partner login failed or whose login page was closed.
constexpr int kExitPartnerLoginFailed = 159;

class StandardChannelState : public CommonChannelState {
  public:
    // lobbyTag heads the command-line lines ("[ostragame lobby channel]"), hallTag every other line
    // of the common operations ("[ostragame hall]"); without a hallTag both use the lobby tag. The
    // seams are those the channel was made with.
    explicit StandardChannelState(std::wstring lobbyTag, std::wstring hallTag = std::wstring(),
                                  ChannelSeams seams = ChannelSeams());

    bool HandleArgs(int* err, ChannelContext* ctx) override;
    void OnAction() override;
    void OnRevGameClosed() override;
    void OnRevKickedOut() override;
    void OpenUrl(std::string params, int openMode) override;

    // The reading of HandleArgs on a given command line (the process's own in HandleArgs).
    bool HandleArgsFrom(const std::wstring& commandLine, int* err);

    bool IsReady() const { return m_ready; }
    bool IsFailed() const { return m_failed; }
    bool IsLinkBroken() const { return m_linkBroken; }

    // Only absolute http:// and https:// addresses may reach the shell or a web view.
    static bool IsWebAddress(const std::string& url);

    // Options whose values never reach the log (the command line is logged with them masked).
    virtual std::vector<std::wstring> SecretKeys() const { return {}; }
    // The command line as the log shows it: the values of SecretKeys() masked.
    virtual std::wstring MaskedCommandLine(const std::wstring& commandLine) const;

    // The hall user block of the launch parameters: user_id, user_key, pf_key, pf, gkey, is_adult,
    // vip_level, login_server_id and login_time.
    static void AddHallUserBlock(Json::Value& launch, const CORVEXDLL::tagPFUserInfo& user);
    // Reads this channel's row of custom.dat keys from the file's text into the window settings.
    void ApplyCustomRow(const std::string& customDatText);
    // The common reading of custom.dat from its text (false when it is empty or no JSON object: the
    // start then fails), then the channel's row.
    bool LoadResourceFrom(const std::string& customDatText) override;

  protected:
    // The channel's choices; the defaults are the common form.
    virtual ArgsRule ArgumentRule() const { return ArgsRule(); }
    virtual ActionRule ActionVariant() const { return ActionRule(); }
    virtual RestartNoticeRule RestartNotice() const { return RestartNoticeRule(); }
    virtual UrlModeOneRoute ModeOneRoute() const { return UrlModeOneRoute::Shell; }
    virtual LaunchKeyRule LaunchKeys() const { return LaunchKeyRule(); }
    virtual CustomDatRow CustomRow() const { return CustomDatRow(); }

    // Channel hooks of the command-line reading.
    virtual std::vector<std::wstring> PrefixKeys() const { return {}; }
    // Each argument after the program, before the form reads it (a channel started through a URL
    // protocol turns the protocol's argument into an option).
    virtual std::wstring RewriteArgument(const std::wstring& arg) const { return arg; }
    // Receives the values read (by the form's keys; ArgumentCount() tells how many entries the
    // split gave); sets the ready flag, runs the login or returns an error code.
    virtual int CheckArgs(const std::map<std::wstring, std::wstring>& values) {
        (void)values;
        return kArgsOk;
    }
    // Fewer entries than the rule's minimum (count -1 when the split failed): logs " args(%d) " and
    // returns 103. A channel with another way out overrides it.
    virtual int TooFewArguments(int count);
    size_t ArgumentCount() const { return m_argCount; }
    // A required option is missing: logs " valid cmd args failed." and returns the code.
    int FailMissingOption(int code = kArgsLinkFailed);
    // The link or the login failed after the options were read: logs " connect game lobby failed."
    // (under the given tag, the lobby tag without one), runs the channel's own Uninit and returns
    // the code.
    int FailLobbyConnect(int code = kArgsLinkFailed, const std::wstring& tag = std::wstring());

    // The address of open mode 1 on the channel's own route.
    virtual void OpenUrlInChannel(const std::string& url) { (void)url; }
    // Runs when the restart notice is answered, before the game is ended and the launcher exits.
    virtual void BeforeRestartExit() {}
    // The launcher window the channel posts to; null while none is attached.
    virtual HWND AttachedWindow() const;
    // Posts to the attached launcher window; nothing while none is attached.
    bool PostToLauncherWindow(UINT message, WPARAM wParam, LPARAM lParam = 0);

    // The web login page: ends stale page processes (three calls, each ends at most one), waits
    // 500 ms when asked, reports "open login window" when asked, and opens the page with the
    // result bound to OnWebLoginResult. True unless the page reported a failed login meanwhile.
    // An address other than http:// or https:// opens nothing.
    bool OpenWebLoginPage(const std::string& url, bool waitAfterEnding, bool reportOpen,
                          const WebLoginCookieFn& onCookie = nullptr);
    // Only the opening of the page, for a channel whose steps before it differ: through the
    // channel's web-window helper when it has one (with the title, where its page takes one),
    // else in the library's login window. True unless the page reported a failed login.
    bool OpenPreparedLoginPage(const std::string& url, const WebLoginCookieFn& onCookie,
                               const std::string& title = std::string());
    // The web-window helper that opens this channel's login page; none (the default): the page
    // opens in the library's login window.
    virtual std::optional<WebWndChannel> LoginPageRoute() const { return std::nullopt; }
    // Ends "corvexWebEngine.exe" three times; failures are ignored.
    void EndStalePageProcesses();
    // The page's result; the channel reads its data and calls the helpers below.
    virtual bool OnWebLoginResult(const int& code, const std::string& text,
                                  const CORVEXDLL::tagPFUserInfo& info) {
        (void)code;
        (void)text;
        (void)info;
        return false;
    }
    // Reports "from web login" (80301); every result does this first.
    void ReportWebLoginResult();
    // A closed page or an incomplete login: the failed flag, exit code 159 and the report 80302
    // with the label ("from web close" for a closed page).
    void FailWebLogin(const std::string& label);
    // The modal notice of a partner login that the exchange refused: "账号登录失败..." titled
    // "警告" with "OK" only, over the launcher window (none yet at start-up); it answers nothing.
    void ShowAccountLoginFailedNotice();
    // Logs the hall tag + " from web login timeout(%d) " with the seconds from the user's
    // login_time (decimal seconds since 1970) to now.
    void LogLoginElapsed(const std::string& loginTime) const;

    // The common launch keys (less those the rule leaves out) plus the channel's own.
    std::string BuildLaunchText(const std::function<void(Json::Value&)>& addOwn) const;

    // The common opening of an address (decoded, web addresses only), logged under the hall tag.
    using CommonChannelState::OpenDecodedUrl;
    void OpenDecodedUrl(const std::string& url) { OpenDecodedUrl(url, m_hallTag); }
    // The web-view component's URL window (1200 x 850, flag 0) for a web address, undecoded.
    void OpenInUrlWindow(const std::string& url);

    std::wstring m_tag;      // the lobby tag of the command-line lines
    std::wstring m_hallTag;  // the tag of the other common lines
    bool m_ready = false;
    bool m_failed = false;
    bool m_linkBroken = false;

  private:
    // False, with a log line, for a login page address that is no http:// or https:// address.
    bool AcceptLoginAddress(const std::string& url) const;

    size_t m_argCount = 0;
};

}  // namespace GAMELAUNCHER
