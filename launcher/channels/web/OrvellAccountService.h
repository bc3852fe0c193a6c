#pragma once
// The account side of the Orvell channel: the page commands that call the account service (signed
// multipart posts to merro_sdk_url + path), the captcha, the session check, the login result that
// becomes the session, its warning records and ads event, and the account caches. Every request
// runs on a thread of its own and may overlap others; a request keeps the service alive by shared
// pointer, never the channel.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "AccountCaches.h"
#include "AccountSigning.h"
#include "ChannelSeams.h"
#include "ChannelParams.h"
#include "DetachedRequestTasks.h"
#include "WebAccountBridge.h"

class AdsReporter;

namespace GAMELAUNCHER {

// The session a successful login, registration or session check leaves.
struct OrvellSession {
    std::string m_strSequence;  // the next request sequence, decimal
    std::string m_strSessionId;
    std::string m_strSessionKey;
    std::string m_strToken;
    std::string m_strUuid;
    std::string m_strLoginTs;
    std::string m_strAccount;  // childrenAccount of the answer, else its account
};

struct OrvellAccountSettings {
    std::wstring cacheFolder;    // ends in a backslash
    std::wstring rootDirectory;  // where hardConfig.ini lies
    // Every account and page request ends after this, with the net-error answer.
    long requestLimitSeconds = 30;
    // The ads reporter of logins and registrations; the process's own when null.
    AdsReporter* ads = nullptr;
};

using OrvellAnswerFn = std::function<void(std::string answer, JsReply reply)>;

// The command ids of the login results.
enum OrvellLoginKind : int { kOrvellLogin = 0, kOrvellSessionCheck = 3, kOrvellRegister = 6 };

// {"status":1,"data":[],"desc":"net error N"}: a request that failed with HttpResult N.
std::string OrvellNetErrorText(int httpResult);
// "{"fingerprint_id":"<device id>"}", the device id as it is.
std::string OrvellDeviceInfo(const std::string& deviceId);

class OrvellAccountService : public std::enable_shared_from_this<OrvellAccountService> {
  public:
    // Times come from the seams' clock, the web locale from their host.
    OrvellAccountService(ChannelSeams seams, std::shared_ptr<ChannelParams> params, OrvellAccountSettings settings);
    // Later requests are dropped; waits up to the deadline for the running ones (see
    // DetachedRequestTasks::Stop).
    bool Stop(std::chrono::steady_clock::time_point deadline);

    // The page commands (UI thread; login and registration also from a captcha check's thread).
    void OnLogin(const std::string& args, JsReply reply);
    void OnRegister(const std::string& args, JsReply reply);
    void OnSmallLogin(JsReply reply, bool secondaryInstance);
    void OnShowCaptcha(const std::string& args, JsReply reply);
    void OnCaptchaValidate(const std::string& args, JsReply reply);
    void OnLogout(JsReply reply);
    void OnH5RequestData(const std::string& args, JsReply reply);

    // The client configuration, asked once when the login page opens; nobody gets its answer.
    void RequestSdkConfig();
    // /sdk/v6/verify with the session signed by its key; then (any answer, network failures
    // included) runs on the request's thread once the answer has been handled.
    void VerifySession(const std::string& sessionId, const std::string& sequence, const std::string& sessionKey,
                       std::function<void(std::string answer)> then);

    // Turns the answer of a login, registration or session check into the session, the run
    // parameters' user_id and merro_sdk_token, the ads event and the caches. True for a success.
    bool HandleLoginResult(int kind, const std::string& answer);
    void PushLoginWarning(const std::string& kind, const std::string& code, const std::string& status,
                          const std::string& message, const std::string& description, const std::string& detail);

    // Sends the signed parameters to merro_sdk_url + path on a thread of its own; onAnswer, then
    // (with replyRaw) the reply, get the answer, the net-error text or, for a captcha image, its
    // data URL.
    void PostAccountRequest(const std::string& path, JsReply reply, const AccountParams& params, bool replyRaw,
                            OrvellAnswerFn onAnswer);

    OrvellSession Session() const;
    std::string LoginName() const;
    const AccountCaches& Caches() const { return m_caches; }
    DetachedRequestTasks& Tasks() { return m_tasks; }
    // "ts": the channel clock's time, low 32 bits as a signed decimal.
    std::string TimestampText() const;

  private:
    void SendLogin(int kind, const std::string& args, JsReply reply);
    AccountParams Common() const;
    AdsReporter& Ads() const;

    const ChannelSeams m_seams;
    std::shared_ptr<ChannelParams> m_params;
    OrvellAccountSettings m_settings;
    AccountCaches m_caches;
    mutable std::mutex m_mutex;  // guards m_session and m_strLoginName
    OrvellSession m_session;
    std::string m_strLoginName;  // base64 of the user name of the latest login or registration
    DetachedRequestTasks m_tasks;
};

}  // namespace GAMELAUNCHER
