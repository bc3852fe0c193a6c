/*
 * Turns the login page's commands into signed form posts to the partner's account service, and the
 * answers into the JSON the page reads. A command parses its arguments, builds a body stamped with
 * the current time and hands it to PostAccountRequest, whose thread runs a continuation that
 * handles the answer and replies. Login and registration meet in HandleLoginResult, which writes
 * the session into the shared ChannelParams, keeps the login text under m_mutex, reports to the
 * ads side and updates the cache. The quick login feeds the cached text back through OnLogin, so
 * it takes the same path as a login typed on the page.
 */
#include "BrumbyAccountService.h"

#include "ChannelClock.h"
#include "ChannelHost.h"
#include "JsonText.h"
#include "MonitorWarnMgr.h"
#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kTag[] = L"[brumby hall]";
// Status 1 is also what HandleLoginResult gives a failed login, so the page sees an absent cache
// as a login that did not succeed, with no text to show.
const char kNoCachedLogin[] = "{\"status\":1,\"data\":[],\"desc\":\"\"}";

// An empty reply is allowed; the text is then dropped.
void Reply(const JsReply& reply, const std::string& text) {
    if (reply) reply(text);
}

// Only A-Z change, byte by byte, whatever the locale.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The answer's "code" when it is an integer in the 32-bit range, else -1.
int AnswerCode(const Json::Value& answer) {
    int code = -1;
    return JsonInt(answer, "code", &code) ? code : -1;
}

}  // namespace

// m_cache is built from m_settings.cacheFolder, not from the parameter, which has been moved from
// by then. This works because the class declares m_settings before m_cache; keep that order.
BrumbyAccountService::BrumbyAccountService(ChannelSeams seams, std::shared_ptr<ChannelParams> params,
                                           BrumbyAccountSettings settings)
    : m_seams(seams),
      m_params(std::move(params)), m_settings(std::move(settings)), m_cache(m_settings.cacheFolder) {
    // The other methods dereference m_params unchecked, so a null pointer is replaced by an object
    // that only this service holds.
    if (!m_params) m_params = std::make_shared<ChannelParams>();
}

int64_t BrumbyAccountService::Now() const { return m_seams.Clock().unixSeconds(); }

std::string BrumbyAccountService::WebLocale() const { return m_seams.Host().GetWebLocale(); }

// Returns a copy made under the lock, because HandleLoginResult replaces the text on a request
// thread while StartGame may be asking for it.
std::string BrumbyAccountService::LoginText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLoginText;
}

// The signature hashes key, timestamp, lower-cased name, password and app id, joined without
// separators in exactly this order. Only the hash sees the lower-cased name: "Anna" is sent as
// name=Anna but signed as "anna". The timestamp in the body must be the same string that was
// hashed, and the key itself is not sent.
std::string BrumbyAccountService::LoginBody(const std::string& userName, const std::string& password,
                                            const std::string& appId, const std::string& appKey,
                                            const std::string& timestamp, const std::string& locale) {
    std::string signature = GetStringMd5(appKey + timestamp + LowerAscii(userName) + password + appId);
    return "name=" + userName + "&pwd=" + password + "&gameCode=" + appId + "&timestamp=" + timestamp +
           "&gameLanguage=" + locale + "&operatingSystem=Web&packageName=web&signature=" + signature;
}

// Signed over the same five values in the same order as a login; phone, phoneAreaCode and vfCode
// are sent but do not enter the hash.
std::string BrumbyAccountService::RegisterBody(const std::string& userName, const std::string& password,
                                               const std::string& phone, const std::string& areaCode,
                                               const std::string& vfCode, const std::string& appId,
                                               const std::string& appKey, const std::string& timestamp,
                                               const std::string& locale) {
    std::string signature = GetStringMd5(appKey + timestamp + LowerAscii(userName) + password + appId);
    return "name=" + userName + "&pwd=" + password + "&gameCode=" + appId + "&timestamp=" + timestamp +
           "&phone=" + phone + "&phoneAreaCode=" + areaCode + "&vfCode=" + vfCode + "&gameLanguage=" + locale +
           "&operatingSystem=Web&packageName=web&signature=" + signature;
}

// The hash order differs from the two bodies above: the app id comes before the phone number, and
// there is no name or password.
std::string BrumbyAccountService::MobileCodeBody(const std::string& phone, const std::string& areaCode,
                                                 const std::string& appId, const std::string& appKey,
                                                 const std::string& timestamp, const std::string& locale) {
    std::string signature = GetStringMd5(appKey + timestamp + appId + phone);
    return "gameCode=" + appId + "&timestamp=" + timestamp + "&gameLanguage=" + locale + "&phone=" + phone +
           "&phoneAreaCode=" + areaCode + "&interfaces=1&operatingSystem=Web&packageName=web&signature=" +
           signature;
}

// The task captures values only, and the URL is put together before the thread starts, so the
// thread touches neither the service nor m_params. The continuation gets its own copy of the
// answer, so replyRaw sends the text as received. The callers here pass false and reply from the
// continuation; true together with a replying continuation would answer the page twice.
void BrumbyAccountService::PostAccountRequest(const std::string& path, JsReply reply, const std::string& body,
                                              bool replyRaw, BrumbyAnswerFn onAnswer) {
    std::string url = m_params->merro_sdk_url + path;
    long limit = m_settings.requestLimitSeconds;
    m_tasks.Start([url, body, replyRaw, onAnswer, reply, limit] {
        HttpClient client;
        client.SetTotalTimeLimit(limit);
        std::string answer;
        int json = 0;
        int result = client.Post(url, body, answer, std::string(), json);
        // A failed request goes on with the net-error text in place of an answer, so the
        // continuation still runs and the page still gets its reply.
        if (result != HttpResult::Ok) {
            WriteLog(L"%ls request error url:%ls, error code: %d", kTag, Utf8ToWide(url).c_str(), result);
            answer = kNetErrorReply;
        }
        if (onAnswer) onAnswer(answer, reply);
        if (replyRaw) Reply(reply, answer);
    });
}

void BrumbyAccountService::OnLogin(const std::string& args, JsReply reply, bool fromPage) {
    Json::Value a = ParseJsArgs(args);
    std::string userName = JsonString(a, "username");
    std::string password = JsonString(a, "password");
    const ChannelParams& p = *m_params;
    std::string body = LoginBody(userName, password, p.merro_sdk_appid, p.merro_sdk_appkey, std::to_string(Now()),
                                 WebLocale());
    // The request holds the service only weakly: if it is gone when the answer arrives, the
    // session handling is skipped and the page gets the answer unchanged. shared_from_this needs a
    // service owned by a shared_ptr, as AttachParams creates it.
    std::weak_ptr<BrumbyAccountService> weak = shared_from_this();
    int kind = fromPage ? kLoginFromPage : kLoginAutomatic;
    PostAccountRequest("/w_login.web", std::move(reply), body, false,
                       [weak, userName, password, kind](std::string answer, JsReply r) {
                           // HandleLoginResult rewrites the answer in place and stores the
                           // session, so the reply must come after it; StartGame relies on this
                           // order too. A login succeeds with code 1000.
                           if (auto self = weak.lock()) self->HandleLoginResult(answer, 1000, userName, password, kind);
                           Reply(r, answer);
                       });
}

// Works like OnLogin but expects code 1001, so a 1000 here counts as a failure. The typed name and
// password travel with the continuation because they, not anything in the answer, become the
// remembered login.
void BrumbyAccountService::OnRegister(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    std::string userName = JsonString(a, "username");
    std::string password = JsonString(a, "password");
    const ChannelParams& p = *m_params;
    std::string body = RegisterBody(userName, password, JsonString(a, "phone"), JsonString(a, "phoneAreaCode"),
                                    JsonString(a, "vfCode"), p.merro_sdk_appid, p.merro_sdk_appkey,
                                    std::to_string(Now()), WebLocale());
    std::weak_ptr<BrumbyAccountService> weak = shared_from_this();
    PostAccountRequest("/w_register.web", std::move(reply), body, false,
                       [weak, userName, password](std::string answer, JsReply r) {
                           if (auto self = weak.lock())
                               self->HandleLoginResult(answer, 1001, userName, password, kLoginRegister);
                           Reply(r, answer);
                       });
}

void BrumbyAccountService::OnGetMobileCode(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    const ChannelParams& p = *m_params;
    std::string body = MobileCodeBody(JsonString(a, "phone"), JsonString(a, "phoneAreaCode"), p.merro_sdk_appid,
                                      p.merro_sdk_appkey, std::to_string(Now()), WebLocale());
    // The handler is static and changes no session, so it needs no pointer to the service.
    PostAccountRequest("/acquireVfCode.web", std::move(reply), body, false, &HandleMobileCodeResult);
}

void BrumbyAccountService::OnSmallLogin(JsReply reply, bool secondaryInstance) {
    // An additional instance never uses the first one's account.
    std::string cached = secondaryInstance ? std::string() : m_cache.LoadLoginCache(m_params->device_id);
    if (cached.empty()) {
        Reply(reply, kNoCachedLogin);
        return;
    }
    // The cached text serves as the command's arguments, so it must carry the "username" and
    // "password" members OnLogin reads. Passing false marks the login as automatic: success does
    // not save the cache again, and a failure is recorded as "fast_login".
    OnLogin(cached, std::move(reply), false);
}

// Nothing is sent to the partner's service. Only the login cache is deleted; the session in
// m_params and the text LoginText returns are not touched here.
void BrumbyAccountService::OnLogout(JsReply reply) {
    Reply(reply, kLogoutReply);
    m_cache.DeleteLoginCache();
}

void BrumbyAccountService::OnH5RequestData(const std::string& args, JsReply reply) {
    long limit = m_settings.requestLimitSeconds;
    m_tasks.Start([args, reply, limit] { Reply(reply, RunPageRequest(args, limit, kTag)); });
}

// Works on its own copy, so the caller's value stays as it was. An existing "desc" is overwritten
// when "message" is a text and kept otherwise.
std::string BrumbyAccountService::CopyMessageToDesc(Json::Value answer) {
    // Looked up without adding: the page gets the service's members and no others.
    if (answer.isObject() && answer.isMember("message") && answer["message"].isString())
        answer["desc"] = answer["message"].asString();
    return OneLineJsonText(answer);
}

void BrumbyAccountService::HandleMobileCodeResult(std::string answer, JsReply reply) {
    WriteLog(L"%ls get mobile code: %ls", kTag, Utf8ToWide(answer).c_str());
    Json::Value root;
    // A text that is no JSON object goes to the page unchanged, without a "status".
    if (ParseJsonObject(answer, root)) {
        int code = AnswerCode(root);
        // A missing or unusable code arrives as -1 and so gives status 2.
        root["status"] = code == 1000 ? 0 : code == 2024 ? 1 : 2;
        answer = CopyMessageToDesc(root);
    }
    Reply(reply, answer);
}

// Runs on a request thread. Every path leaves in the answer the text the caller then sends to the
// page.
void BrumbyAccountService::HandleLoginResult(std::string& answer, int expectedCode, const std::string& userName,
                                             const std::string& password, int loginKind) {
    Json::Value root;
    // An answer that is no JSON object (a proxy's page, say) is a failure that changes nothing; the
    // page gets it as it came.
    bool parsed = ParseJsonObject(answer, root);
    int code = parsed ? AnswerCode(root) : -1;
    if (!parsed || code != expectedCode) {
        if (parsed) {
            root["status"] = 1;
            answer = CopyMessageToDesc(root);
        }
        WriteLog(L"%ls login error: %ls", kTag, Utf8ToWide(answer).c_str());
        // These codes still reach the page as status 1 but push no warning record. 1000 and 1001
        // get here only when the other one was expected, for example 1001 in answer to a login. An
        // answer that could not be parsed has code -1 and is recorded.
        if (code == 1 || code == 1000 || code == 1001 || code == 1004) return;
        std::string message = parsed && root.isMember("message") && root["message"].isString()
                                  ? root["message"].asString()
                                  : "no desc.";
        std::string codeText = std::to_string(code);
        // Kind and error code in the record tell the three origins apart. The long text carries
        // the answer as rewritten above; only the automatic case leaves the user name out.
        if (loginKind == kLoginFromPage)
            PushLoginWarning("account", "100001", codeText, u8"用户登录失败", message,
                             u8"用户:" + userName + u8"登录失败: " + answer);
        else if (loginKind == kLoginRegister)
            PushLoginWarning("register", "100002", codeText, u8"用户注册失败", message,
                             u8"用户:" + userName + u8"注册失败: " + answer);
        else
            PushLoginWarning("fast_login", "100006", codeText, u8"用户自动登录失败", message,
                             u8"用户自动登录失败: " + answer);
        return;
    }
    root["status"] = 0;
    answer = CopyMessageToDesc(root);
    ChannelParams& p = *m_params;
    // These fields must be set before ReportLoginToAds, which reads user_id. The timestamp is the
    // one from the answer, and StartGame later judges the login's age by it.
    p.user_id = JsonString(root, "userId");
    p.timestamp = JsonString(root, "timestamp");
    p.merro_sdk_token = JsonString(root, "accessToken");
    // Uses the member names OnLogin reads, so StartGame can pass this text back as the arguments
    // of a new login.
    Json::Value login(Json::objectValue);
    login["password"] = password;
    login["username"] = userName;
    {
        // The lock ends before the ads and cache work, so a caller of LoginText does not wait for
        // either.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strLoginText = StyledJsonText(login);
    }
    // A registration also logs the player in, so it is reported as the combined event.
    ReportLoginToAds(loginKind == kLoginRegister ? kAdsEventRegisterAndLogin : kAdsEventLogin);
    // The option is read at each successful login. While it is on, only a login or registration
    // from the page with both name and password filled in is saved.
    if (!IsAutoLoginOn(m_settings.rootDirectory)) {
        // Switching the option off on the page forgets the account at the next login.
        m_cache.DeleteLoginCache();
    } else if (loginKind != kLoginAutomatic && !userName.empty() && !password.empty()) {
        m_cache.SaveLoginCache(userName, password, p.device_id, Now());
    }
}

void BrumbyAccountService::PushLoginWarning(const std::string& kind, const std::string& errorCode,
                                            const std::string& serverCode, const std::string& shortDesc,
                                            const std::string& message, const std::string& longDesc) const {
    const ChannelParams& p = *m_params;
    MonitorWarnRecord record;
    // The position is the meaning: these go into the record by index, with kind at 7, errorCode at
    // 11 and serverCode at 12. The empty texts hold their places, so adding or removing one shifts
    // all that follow. A failed login leaves m_params alone, so user_id is still whatever it held
    // before.
    const std::string texts[16] = {p.user_id, p.op_id, p.game_id, p.game_name, "", "qv_sdk", "login", kind,
                                   "server", "developer", longDesc, errorCode, serverCode, shortDesc,
                                   "[" + p.sguid + "] " + message, ""};
    for (int i = 0; i < 16; ++i) record.texts[i] = texts[i];
    MonitorWarnMgr::GetInstance().Push(record);
}

void BrumbyAccountService::ReportLoginToAds(int event) const {
    const ChannelParams& p = *m_params;
    // HasAdSource must run first, as it reads the campaign data the query is built from. The
    // reporter may die on return because ReportEvent copies what its thread needs. The account
    // joins both ids: system "7" and user "42" give "7_42".
    BrumbyAdsReporter reporter(p.merro_sdk_flodername, m_settings.adsHooks);
    if (reporter.HasAdSource()) reporter.ReportEvent(p.acc_system_id + "_" + p.user_id, p.op_id, p.device_id, event);
}

}  // namespace GAMELAUNCHER
