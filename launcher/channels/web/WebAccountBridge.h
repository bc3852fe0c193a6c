#pragma once
// The JavaScript bridge that the web-account channels share with their login page: the page names
// a command, passes one JSON argument text and gets at most one JSON answer through a reply that
// may be called from any thread. This unit holds the command table and its dispatch, the texts the
// bridge builds itself and the parts of the common commands that do not depend on the channel.
// What differs between the channels is a small policy record.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include <json/json.h>

#include "ChannelParams.h"
#include "IBrowserDll.h"

namespace GAMELAUNCHER {

class ChannelHost;

using JsCommandMap = std::unordered_map<std::string, int>;
using JsHandler = std::function<void(const std::string& args, JsReply reply)>;

// The ids of the command names that every web-account channel registers.
enum JsCommand : int {
    kJsLogin = 0,
    kJsPhoneLogin = 1,
    kJsGetMobileCode = 2,
    kJsSmallLogin = 3,
    kJsScanCodeLogin = 4,
    kJsVerifyToken = 5,
    kJsRegister = 6,
    kJsCheckUserIsRealName = 7,
    kJsRealNameVerification = 8,
    kJsQRCodeRequest = 9,
    kJsGetResources = 10,
    kJsSet = 11,
    kJsIntoGameStatus = 12,
    kJsIntoGame = 13,
    kJsLogout = 14,
    kJsClose = 15,
    kJsMinimize = 16,
    kJsOpenNewWeb = 17,
    kJsGetAutoLoginStatus = 18,
    kJsSetAutoLoginStatus = 19,
};

// The twenty names with the same ids in every web-account channel.
JsCommandMap CommonJsCommands();

// What differs between the web-account channels in the shared parts.
struct WebAccountPolicy {
    std::wstring logTag;             // e.g. L"[mobilegame hall]"
    bool logUnknownCommand = false;  // a name not in the table: log it (the result is true either way)
    bool noHandlerResult = true;     // a registered name without handler: the result (false also logs)
    int64_t sessionAgeLimit = 1500;  // seconds a login stays fresh for the game start
    size_t loginTsMinLength = 11;    // shortest login time text that is read at all
};

// The mobile game hall's policy.
WebAccountPolicy MobileHallPolicy();

class WebAccountBridge {
  public:
    WebAccountBridge(WebAccountPolicy policy, JsCommandMap commands);

    void SetHandler(int id, JsHandler handler) { m_handlers[id] = std::move(handler); }
    // Runs the handler of the command with the argument text and the reply; see the policy for
    // names that are unknown or have no handler.
    bool OnJsCall(const std::string& command, const std::string& args, JsReply reply) const;

    const JsCommandMap& Commands() const { return m_mapJsCommand; }
    const WebAccountPolicy& Policy() const { return m_policy; }

  private:
    WebAccountPolicy m_policy;
    JsCommandMap m_mapJsCommand;
    std::map<int, JsHandler> m_handlers;
};

// Texts the bridge builds itself.
extern const char kNetErrorReply[];          // an account request failed at the HTTP level
extern const char kAntiAddictionRefusal[];   // a login refused by the anti-addiction check
extern const char kLogoutReply[];            // onLogout
extern const char kRealNameReply[];          // onCheckUserIsRealName where no service is asked
std::string MakeStatusReply(const std::string& state);
std::string AutoLoginReply(bool on);

// The arguments of a page command: the object, or null when the text is no JSON object.
Json::Value ParseJsArgs(const std::string& args);

// The remember-the-login setting, [LoginInfo] autoLogin of hardConfig.ini in the data root: off
// only for "no"; without the file it is on. The setter writes "yes" for the integer 1, else "no",
// and only into an existing file.
bool IsAutoLoginOn(const std::wstring& rootDirectory);
void SetAutoLoginFromArgs(const std::wstring& rootDirectory, const std::string& args);

// onGetResources: the game's name, the three page addresses and four pictures of res\img\ as
// data URLs (styled text).
std::string ResourcesReply(const ChannelParams& params, const std::wstring& exeDirectory);

// onOpenNewWeb: the address (UTF-8 to wide) and the size, a width outside 200..1920 becoming 800
// and a height outside 200..1080 becoming 600.
struct WebWindowRequest {
    std::wstring url;
    int width = 800;
    int height = 600;
};
WebWindowRequest OpenNewWebRequest(const std::string& args);

// A game's request for a web window (open mode 1): its "url" (UTF-8 to wide) and its integer
// "width" and "height", 1000 x 600 when they are not integers. False for params that are no
// JSON object or hold no text "url".
bool GameUrlWindowRequest(const std::string& params, WebWindowRequest& request);

// onIntoGameStatus: "into_game" without an update step, "download_game" for a game not installed,
// else the version request, handed to run (the channel's request thread), answers.
void AnswerIntoGameStatus(bool needGameUpdate, const ChannelParams* params, uint32_t unixTime, JsReply reply,
                          const std::wstring& logTag, const std::function<void(std::function<void()>)>& run);

// The game has closed: [GameInfo] restart_login of hardConfig.ini in the data root exactly "no"
// ends the launcher, anything else (no file or key included) starts it again for a new login.
void EndOrRestartAfterGame(ChannelHost& host, const std::wstring& rootDirectory);

// onIntoGameStatus: the version request of the installed game and the answer's verdict.
std::string UpdateStatusUrl(const ChannelParams& params, uint32_t unixTime);
std::string UpdateStatusVerdict(int httpResult, const std::string& answer, int32_t verCode,
                                const std::wstring& logTag, const std::string& url);
// The whole request (30-second limit) with its verdict.
std::string RunUpdateStatusRequest(const std::string& url, int32_t verCode, const std::wstring& logTag);

// An account request: a multipart form of the parameters in key order, at most limitSeconds for
// the whole request; the answer body, or kNetErrorReply (logged) when the transfer failed.
std::string RunAccountRequest(const std::string& url, const std::map<std::string, std::string>& params,
                            long limitSeconds, const std::wstring& logTag);
// The same post with its HttpResult; the body goes to answer, a failure is logged.
int PostAccountForm(const std::string& url, const std::map<std::string, std::string>& params, long limitSeconds,
                    const std::wstring& logTag, std::string& answer);

// A request the page describes itself (onH5RequestData): {"url", "param", "method"}. "POST" exactly
// posts param as the body; any other method is a GET of url, followed by "?" and param when param
// is not empty. Only http and https (redirects too), at most limitSeconds. The answer body, or
// kNetErrorReply (logged) when the transfer failed.
std::string RunPageRequest(const std::string& args, long limitSeconds, const std::wstring& logTag);

// A login whose time (its first ten digits read as seconds) is younger than the policy's limit.
// loginTs shorter than the policy's minimum is never fresh.
bool IsLoginFresh(const std::string& loginTs, int64_t nowSeconds, const WebAccountPolicy& policy);

}  // namespace GAMELAUNCHER
