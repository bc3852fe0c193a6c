#pragma once
// The account side of the Brumby channel: the page commands that call the partner's account
// service (raw form bodies signed with an MD5 "signature" and posted to merro_sdk_url), the answers
// rewritten for the page, the login that becomes the session in the run parameters, the remembered
// login text, the login cache, the ads report and the warning record of a failed login; and the
// page's own HTTP requests. Every request runs on a thread of its own and keeps the service alive
// by shared pointer, never the channel.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <json/json.h>

#include "BrumbyAdsReporter.h"
#include "BrumbyLoginCache.h"
#include "ChannelSeams.h"
#include "ChannelParams.h"
#include "DetachedRequestTasks.h"
#include "WebAccountBridge.h"

namespace GAMELAUNCHER {

// Who asked for a login.
enum LoginKind : int {
    kLoginAutomatic = 0,  // the quick login from the cache, or the login again before the game starts
    kLoginFromPage = 1,
    kLoginRegister = 2,
};

struct BrumbyAccountSettings {
    std::wstring cacheFolder;    // ends in a backslash
    std::wstring rootDirectory;  // where hardConfig.ini lies
    // Every account and page request ends within this time (then it failed like a lost network).
    long requestLimitSeconds = 30;
    AdsReporter::Hooks adsHooks;  // empty members: the real ones
};

using BrumbyAnswerFn = std::function<void(std::string answer, JsReply reply)>;

class BrumbyAccountService : public std::enable_shared_from_this<BrumbyAccountService> {
  public:
    // Times come from the seams' clock, the web locale from their host.
    BrumbyAccountService(ChannelSeams seams, std::shared_ptr<ChannelParams> params, BrumbyAccountSettings settings);
    // Later requests are dropped; waits up to the deadline for the running ones (see
    // DetachedRequestTasks::Stop).
    bool Stop(std::chrono::steady_clock::time_point deadline) { return m_tasks.Stop(deadline); }
    // The threads of the requests (the page's update question runs there too).
    DetachedRequestTasks& Tasks() { return m_tasks; }

    // The page commands (UI thread). webLocale: the current language's "web_local".
    void OnLogin(const std::string& args, JsReply reply, bool fromPage);
    void OnRegister(const std::string& args, JsReply reply);
    void OnGetMobileCode(const std::string& args, JsReply reply);
    void OnSmallLogin(JsReply reply, bool secondaryInstance);
    void OnH5RequestData(const std::string& args, JsReply reply);
    // Replies, then forgets the remembered login.
    void OnLogout(JsReply reply);

    // Posts the body to merro_sdk_url + path on a thread of its own; the continuation, then (with
    // replyRaw) the reply, get the answer or the net-error text.
    void PostAccountRequest(const std::string& path, JsReply reply, const std::string& body, bool replyRaw,
                            BrumbyAnswerFn onAnswer);
    // Turns the service's answer into the page's text (in place) and, when its code is the expected
    // one, into the session, the remembered login text, the ads report and the login cache.
    void HandleLoginResult(std::string& answer, int expectedCode, const std::string& userName,
                           const std::string& password, int loginKind);
    // The SMS code's answer for the page: "status" 0 for code 1000, 1 for 2024, else 2.
    static void HandleMobileCodeResult(std::string answer, JsReply reply);
    // "desc" takes the answer's "message" (when it is a text); the one-line text of the result.
    static std::string CopyMessageToDesc(Json::Value answer);
    void PushLoginWarning(const std::string& kind, const std::string& errorCode, const std::string& serverCode,
                          const std::string& shortDesc, const std::string& message,
                          const std::string& longDesc) const;
    void ReportLoginToAds(int event) const;

    // The request bodies (values as they are, in the service's order) and their signatures.
    static std::string LoginBody(const std::string& userName, const std::string& password, const std::string& appId,
                                 const std::string& appKey, const std::string& timestamp, const std::string& locale);
    static std::string RegisterBody(const std::string& userName, const std::string& password,
                                    const std::string& phone, const std::string& areaCode, const std::string& vfCode,
                                    const std::string& appId, const std::string& appKey,
                                    const std::string& timestamp, const std::string& locale);
    static std::string MobileCodeBody(const std::string& phone, const std::string& areaCode, const std::string& appId,
                                      const std::string& appKey, const std::string& timestamp,
                                      const std::string& locale);

    // The {"password","username"} text of the last successful login or registration, or "".
    std::string LoginText() const;
    const BrumbyLoginCache& Cache() const { return m_cache; }
    // Unix seconds, from the channel clock.
    int64_t Now() const;

  private:
    std::string WebLocale() const;

    const ChannelSeams m_seams;
    std::shared_ptr<ChannelParams> m_params;
    BrumbyAccountSettings m_settings;
    BrumbyLoginCache m_cache;
    mutable std::mutex m_mutex;  // guards m_strLoginText
    std::string m_strLoginText;
    DetachedRequestTasks m_tasks;
};

}  // namespace GAMELAUNCHER
