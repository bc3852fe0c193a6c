#pragma once
// The account side of the mobile game hall channel: the page commands that call the account
// service (signed multipart posts to merro_sdk_url), the chains their answers start, the login
// result that becomes the session, the anti-addiction check and the account caches. Requests run
// one at a time on the service's own worker; a request keeps the service alive by shared
// pointer, never the channel.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "AccountCaches.h"
#include "AccountRequestQueue.h"
#include "AccountSigning.h"
#include "ChannelSeams.h"
#include "ChannelParams.h"
#include "WebAccountBridge.h"

namespace GAMELAUNCHER {

// The session a successful login leaves.
struct AccountSession {
    std::string m_strSessionId;
    std::string m_strSessionKey;
    std::string m_strToken;
    std::string m_strUuid;
    std::string m_strSequence;  // the next request sequence, decimal
    std::string m_strLoginTs;
    std::string m_strGameChargeUrl;
    int m_nUserType = -1;  // of the phone number in use: 0 a new number
};

struct MobileAccountSettings {
    std::wstring cacheFolder;    // ends in a backslash
    std::wstring rootDirectory;  // where hardConfig.ini lies
    long requestLimitSeconds = 30;
    // The anti-addiction signature's salt, from the run configuration. Without one the check is
    // not made and logins are allowed, as when the service cannot be reached.
    std::string antiAddictionSalt;
};

// The ticket of the web pay page: the signature of app_id, sessionId and sequence (as they are)
// under the session key.
std::string PayTicket(const ChannelParams& params, const AccountSession& session);

using AccountAnswerFn = std::function<void(std::string answer, JsReply reply)>;

class MobileAccountService : public std::enable_shared_from_this<MobileAccountService> {
  public:
    // Times come from the seams' clock, the web locale from their host.
    MobileAccountService(ChannelSeams seams, std::shared_ptr<ChannelParams> params, MobileAccountSettings settings);
    // Queued requests are dropped; the worker ends once the running request has, waited for up
    // to the deadline (see AccountRequestQueue::Stop).
    bool Stop(std::chrono::steady_clock::time_point deadline);

    // The page commands (UI thread).
    void OnLogin(const std::string& args, JsReply reply);
    void OnPhoneLogin(const std::string& args, JsReply reply);
    void OnGetMobileCode(const std::string& args, JsReply reply);
    void OnSmallLogin(JsReply reply, bool secondaryInstance);
    void OnVerifyToken(JsReply reply);
    void OnRegister(const std::string& args, JsReply reply);
    void OnCheckUserIsRealName(JsReply reply);
    void OnRealNameVerification(const std::string& args, JsReply reply);
    void OnLogout(JsReply reply);
    // onIntoGame's request of the client configuration (the pay page's base).
    void RequestClientConfig();
    // The session check before the game starts; then runs on the request's thread once the answer
    // (or the net-error text) has been handled, whatever it said.
    void VerifySession(std::function<void()> then);

    // onQRCodeRequest: asks /qr/index for a login code; onAnswer runs with the answer before the
    // page gets it as it is.
    void RequestQrCode(JsReply reply, AccountAnswerFn onAnswer);
    // A confirmed QR login (or the poll's time-out): the answer with "qr_check_ret":1, compact,
    // taken as a login answer without the anti-addiction check, then handed to the page. An answer
    // that is no JSON object changes nothing and reaches no one.
    static void OnQrLoginChecked(const std::weak_ptr<MobileAccountService>& service, const std::string& answer,
                                 const JsReply& reply);
    // The answer with "qr_check_ret":1 as compact text; empty when it is no JSON object.
    static std::string MarkQrChecked(const std::string& answer);

    // Turns a login answer (status 0 with its data object; any other answer changes nothing) into
    // the session, the login fields of the run parameters and the caches. True only when the
    // anti-addiction check (asked for by check) refused the login.
    bool HandleLoginResult(const std::string& answer, bool check);
    // True when the anti-addiction service says the account may not play now.
    bool AntiAddictionCheck(const std::string& uuid);
    void DeleteUserCache(const std::string& uuid);

    // Sends the signed parameters to merro_sdk_url + path on the worker; onAnswer, then (with
    // replyRaw) the reply, get the answer or the net-error text.
    void PostAccountRequest(const std::string& path, JsReply reply, const AccountParams& params, bool replyRaw,
                            AccountAnswerFn onAnswer);

    AccountSession Session() const;
    const AccountCaches& Caches() const { return m_caches; }
    AccountRequestQueue& Queue() { return m_queue; }
    // Unix seconds, from the channel clock.
    int64_t Now() const;
    // "ts": the current time's low 32 bits as a signed decimal.
    std::string TimestampText() const;

  private:
    AccountParams WithAppId(AccountParams params) const;
    // The fields of the session check (/V4s/verify), unsigned.
    AccountParams SessionCheckParams(const std::string& sessionId, const std::string& sequence) const;
    // The fields of a registration (/V4s/register), unsigned.
    AccountParams RegisterParams(const std::string& username, const std::string& password, const std::string& type,
                                 const std::string& codeKey) const;
    void SendLogin(const std::string& username, const std::string& password, JsReply reply);
    void SendCode(const std::string& mobile, JsReply reply);
    void AfterCheckCode(const std::string& mobile, const std::string& answer, JsReply reply);
    void AfterAutoRegister(const std::string& answer, JsReply reply);
    void AfterUserType(const std::string& mobile, const std::string& answer, JsReply reply);
    AccountAnswerFn LoginContinuation();
    std::string PhoneType() const;

    const ChannelSeams m_seams;
    std::shared_ptr<ChannelParams> m_params;
    MobileAccountSettings m_settings;
    AccountCaches m_caches;
    mutable std::mutex m_mutex;  // guards m_session
    AccountSession m_session;
    AccountRequestQueue m_queue;
};

}  // namespace GAMELAUNCHER
