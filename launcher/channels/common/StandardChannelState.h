#pragma once
// The shared base of every channel state: the common form of the overrides (the command-line
// reading with its error codes, the action once the launcher window exists, the restart notice,
// the opening of web addresses, the window settings, the web login page and the launch-parameter
// text). A channel adds its options, its own launch keys and its flow.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CommonChannelState.h"
#include "ChannelShell.h"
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
    explicit StandardChannelState(std::wstring tag) : m_tag(std::move(tag)) {}

    bool HandleArgs(int* err, ChannelContext* ctx) override;
    void OnAction() override;
    void OnRevGameClosed() override;
    void OnRevKickedOut() override;
    void OpenUrl(std::string params, int openMode) override;
    bool LoadResource() override;

    // The reading of HandleArgs on a given command line (the process's own in HandleArgs).
    bool HandleArgsFrom(const std::wstring& commandLine, int* err);

    bool IsReady() const { return m_ready; }
    bool IsFailed() const { return m_failed; }

    // The address of a game's open-page request: "url" of the JSON params, decoded. Empty when the
    // params are no JSON object or hold no text "url".
    static std::string UrlFromParams(const std::string& params);
    // Only absolute http:// and https:// addresses may reach the shell.
    static bool IsWebAddress(const std::string& url);

    // The hall user block of the launch parameters: user_id, user_key, pf_key, pf, gkey, is_adult,
    // vip_level, login_server_id and login_time.
    static void AddHallUserBlock(Json::Value& launch, const CORVEXDLL::tagPFUserInfo& user);
    // Reads this channel's row of custom.dat keys from the file's text into the window settings.
    void ApplyCustomRow(const std::string& customDatText);

  protected:
    // The custom.dat keys of this channel.
    virtual CustomDatRow CustomRow() const { return CustomDatRow(); }

    // The web login page: ends stale page processes (three calls, each ends at most one), waits
    // 500 ms when asked, reports "open login window" when asked, and opens the page with the
    // result bound to OnWebLoginResult. True unless the page reported a failed login meanwhile.
    // An address other than http:// or https:// opens nothing.
    bool OpenWebLoginPage(const std::string& url, bool waitAfterEnding, bool reportOpen,
                          const WebLoginCookieFn& onCookie = nullptr);
    // Ends "corvexWebEngine.exe" three times; failures are ignored.
    static void EndStalePageProcesses();
    // The page's result; the channel reads its data and calls the helpers below.
    virtual bool OnWebLoginResult(const int& code, const std::string& text,
                                  const CORVEXDLL::tagPFUserInfo& info) {
        (void)code;
        (void)text;
        (void)info;
        return false;
    }
    // Reports "from web login" (80301); every result does this first.
    static void ReportWebLoginResult();
    // A closed page or an incomplete login: the failed flag, exit code 159 and the report 80302
    // with the label ("from web close" for a closed page).
    void FailWebLogin(const std::string& label);

    // Channel hooks of the command-line reading.
    virtual std::vector<std::wstring> PrefixKeys() const { return {}; }
    virtual std::vector<std::wstring> SecretKeys() const { return {}; }
    virtual size_t MinimumArgCount() const { return 1; }
    // Receives the values read (prefix form); sets the ready flag or returns an error code.
    virtual int CheckArgs(const std::map<std::wstring, std::wstring>& values) {
        (void)values;
        return kArgsOk;
    }

    // The common launch keys plus the channel's own.
    std::string BuildLaunchText(const std::function<void(Json::Value&)>& addOwn) const;

    // Decodes the address and opens it with the shell when it is a web address.
    void OpenDecodedUrl(const std::string& url);

    std::wstring m_tag;  // log tag of the lobby lines, e.g. "[ostragame lobby channel]"
    bool m_ready = false;
    bool m_failed = false;
    bool m_linkBroken = false;
};

}  // namespace GAMELAUNCHER
