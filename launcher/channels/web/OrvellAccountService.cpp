/*
 * Runs the account requests of the web login page: login, registration, session check, captcha and
 * logout, plus the page's own web requests. Commands build a signed form that PostAccountRequest
 * hands to a task, and answers come back on that task's thread. Login, registration and session
 * check end in HandleLoginResult, which updates the session, the run parameters, the ads report
 * and the caches, or records a warning on failure. A captcha validation that succeeds starts the
 * login or registration itself and passes the page's reply along. m_mutex guards the session and
 * the login name; continuations hold weak pointers, so a shared_ptr must own the service.
 */
#include "OrvellAccountService.h"

#include "ChannelClock.h"
#include "ChannelHost.h"
#include "JsonText.h"
#include "MonitorWarnMgr.h"
#include "ads_reporter.h"
#include "foundation/base64.h"
#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kTag[] = L"[orvell hall]";
// The two image paths serve twice: as the request's path and as the mark by which
// RunAccountRequest knows that the answer is an image. A new image path needs adding there too.
const char kShowCaptchaPath[] = "/sdk/v4/showCaptcha";
const char kRefreshCaptchaPath[] = "/sdk/v4/refreshCaptcha";
const char kCaptchaValidatePath[] = "/sdk/v7/captchaValidate";
const char kCaptchaImagePrefix[] = "data:image/jpeg;base64,";

// The warning texts of the login results, by command.
struct WarningKind {
    // Goes to texts[7] of the warning record.
    const char* kind;
    // Goes to texts[11]; it tells the failed command apart, while the service's own status goes to
    // texts[12].
    const char* code;
    // Goes to texts[13].
    const char* message;
    const char* detailHead;  // after "用户:" + the login name, or alone for the session check
};
const WarningKind kLoginWarning = {"account", "100001",
                                   "\xe7\x94\xa8\xe6\x88\xb7\xe7\x99\xbb\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5",
                                   "\xe7\x99\xbb\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5: "};
const WarningKind kSessionCheckWarning = {
    "fast_login", "100006",
    "\xe7\x94\xa8\xe6\x88\xb7\xe8\x87\xaa\xe5\x8a\xa8\xe7\x99\xbb\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5",
    "\xe7\x94\xa8\xe6\x88\xb7\xe8\x87\xaa\xe5\x8a\xa8\xe7\x99\xbb\xe5\xbd\x95\xe5\xa4\xb1\xe8\xb4\xa5: "};
const WarningKind kRegisterWarning = {"register", "100002",
                                      "\xe7\x94\xa8\xe6\x88\xb7\xe6\xb3\xa8\xe5\x86\x8c\xe5\xa4\xb1\xe8\xb4\xa5",
                                      "\xe6\xb3\xa8\xe5\x86\x8c\xe5\xa4\xb1\xe8\xb4\xa5: "};
const char kUserPrefix[] = "\xe7\x94\xa8\xe6\x88\xb7:";
const char kCaptchaMessage[] = "\xe6\x9e\x81\xe9\xaa\x8c\xe6\x8e\xa5\xe5\x8f\xa3\xe8\xb0\x83\xe7\x94\xa8\xe5\xa4\xb1\xe8\xb4\xa5";
const char kCaptchaDescription[] = "\xe6\x8e\xa5\xe5\x8f\xa3: /sdk/v7/captchaValidate \xe5\xbc\x82\xe5\xb8\xb8: ";
const char kCaptchaDetail[] = "\xe6\x9e\x81\xe9\xaa\x8c\xe5\xa4\xb1\xe8\xb4\xa5: ";

// Refusals that the service reports without a warning record of ours.
bool IsQuietFailure(int status) {
    // These statuses still fail the login, are logged and reach the page; just the warning record
    // is left out. Status 102 is quiet, for example, while the 1 of a net error and the -1 of an
    // unreadable answer are recorded.
    return status == 15 || status == 16 || status == 17 || status == 102 || status == 201 || status == 203;
}

// The session check posts with a null reply, and calling an empty std::function would throw.
void Reply(const JsReply& reply, const std::string& text) {
    if (reply) reply(text);
}

// What an account request's thread owns.
struct AccountRequestTask {
    std::string url;
    AccountParams parameters;
    // When set, the page gets the answer after onAnswer; otherwise onAnswer is responsible for the
    // reply.
    bool replyRaw = false;
    OrvellAnswerFn onAnswer;
    JsReply reply;
    long limitSeconds = 0;
};

// Works from the task alone and does not touch the service, so it may outlast it.
void RunAccountRequest(const AccountRequestTask& task) {
    std::string answer;
    int result = PostAccountForm(task.url, task.parameters, task.limitSeconds, kTag, answer);
    // A transport failure is turned into JSON of the service's own shape, so handlers need no
    // second error path. Image bytes are made a data URI the page can show as it is; the error
    // text is tested first and so does not get the image prefix.
    if (result != HttpResult::Ok)
        answer = OrvellNetErrorText(result);
    else if (task.url.find(kShowCaptchaPath) != std::string::npos ||
             task.url.find(kRefreshCaptchaPath) != std::string::npos)
        answer = kCaptchaImagePrefix + Base64EncodeString(answer);
    if (task.onAnswer) task.onAnswer(answer, task.reply);
    if (task.replyRaw) Reply(task.reply, answer);
}

// What a page request's thread owns.
struct PageRequestTask {
    std::string arguments;
    JsReply reply;
    long limitSeconds = 0;
};

void RunPageRequest(const PageRequestTask& task) {
    // The call with three arguments is a different function from this one; the argument count
    // tells them apart, so this is no recursion.
    Reply(task.reply, GAMELAUNCHER::RunPageRequest(task.arguments, task.limitSeconds, kTag));
}

// The ads reporter has no lock of its own, and overlapping requests report from their threads.
std::mutex g_adsMutex;

}  // namespace

// Shaped to fail in HandleLoginResult on two counts: the status is not 0 and data is an array, not
// an object. A result of 7 gives status 1 with the desc "net error 7".
std::string OrvellNetErrorText(int httpResult) {
    return "{\"status\":1,\"data\":[],\"desc\":\"net error " + std::to_string(httpResult) + "\"}";
}

// Builds the JSON by hand without escaping, so the device id must hold no quote or backslash. The
// id ab12 gives {"fingerprint_id":"ab12"}.
std::string OrvellDeviceInfo(const std::string& deviceId) { return "{\"fingerprint_id\":\"" + deviceId + "\"}"; }

// m_caches is built from m_settings and m_seams, so those must stay declared before it. A null
// params argument is replaced by defaults, because the methods dereference the pointer without a
// test.
OrvellAccountService::OrvellAccountService(ChannelSeams seams, std::shared_ptr<ChannelParams> params,
                                           OrvellAccountSettings settings)
    : m_seams(seams),
      m_params(std::move(params)),
      m_settings(std::move(settings)),
      m_caches(m_settings.cacheFolder, false, m_seams.Clock()) {
    if (!m_params) m_params = std::make_shared<ChannelParams>();
}

bool OrvellAccountService::Stop(std::chrono::steady_clock::time_point deadline) { return m_tasks.Stop(deadline); }

// Returns a copy made under the lock, since answers are stored from request threads.
OrvellSession OrvellAccountService::Session() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session;
}

// The Base64 form of the name last given to SendLogin, kept for the warning texts; empty until
// then.
std::string OrvellAccountService::LoginName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLoginName;
}

std::string OrvellAccountService::TimestampText() const { return AccountTimestamp(m_seams.Clock().unixSeconds()); }

// The settings may supply a reporter in place of the shared instance. Whoever uses the result must
// hold g_adsMutex.
AdsReporter& OrvellAccountService::Ads() const {
    return m_settings.ads ? *m_settings.ads : AdsReporter::GetInstance();
}

// The starting fields of a request, with the time taken now. The caller adds its own and signs
// last, because a field added after SignParams would not be covered by the signature.
AccountParams OrvellAccountService::Common() const {
    return {{"app_id", m_params->merro_sdk_appid}, {"ts", TimestampText()}, {"sign", ""}};
}

// The task gets copies of the address and the fields, so later changes to the run parameters do
// not affect a request under way.
void OrvellAccountService::PostAccountRequest(const std::string& path, JsReply reply, const AccountParams& params,
                                              bool replyRaw, OrvellAnswerFn onAnswer) {
    AccountRequestTask task{m_params->merro_sdk_url + path, params, replyRaw, std::move(onAnswer), std::move(reply),
                            m_settings.requestLimitSeconds};
    m_tasks.Start([task] { RunAccountRequest(task); });
}

// Login and registration share their fields; a registration adds type "2" and uses its own path.
// The kind travels with the continuation, so that HandleLoginResult picks the matching warning and
// ads event.
void OrvellAccountService::SendLogin(int kind, const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    std::string username = JsonString(a, "username");
    {
        // Stored before the request starts, because a failure's warning reads the name from the
        // request's thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strLoginName = Base64EncodeString(username);
    }
    const ChannelParams& p = *m_params;
    AccountParams params = Common();
    params["username"] = username;
    params["password"] = JsonString(a, "password");
    params["verify_token"] = JsonString(a, "verify_token");
    params["captcha"] = JsonString(a, "captcha");
    params["captcha_key"] = JsonString(a, "captcha_key");
    params["device_id"] = p.device_id;
    params["device_info"] = OrvellDeviceInfo(p.device_id);
    params["os"] = p.os;
    params["language"] = m_seams.Host().GetWebLocale();
    params["channel_id"] = p.op_id;
    if (kind == kOrvellRegister) params["type"] = "2";
    SignParams(params, p.merro_sdk_appkey);
    std::weak_ptr<OrvellAccountService> weak = shared_from_this();
    PostAccountRequest(kind == kOrvellRegister ? "/sdk/v7/register" : "/sdk/v7/login", std::move(reply), params, false,
                       [weak, kind](std::string answer, JsReply r) {
                           // The session is stored before the page hears of the login, so its next
                           // command finds it. The page gets the service's answer in either case,
                           // even when the service object is gone.
                           if (auto self = weak.lock()) self->HandleLoginResult(kind, answer);
                           Reply(r, answer);
                       });
}

void OrvellAccountService::OnLogin(const std::string& args, JsReply reply) { SendLogin(kOrvellLogin, args, std::move(reply)); }

void OrvellAccountService::OnRegister(const std::string& args, JsReply reply) {
    SendLogin(kOrvellRegister, args, std::move(reply));
}

// Logs in with the session remembered for this device. A secondary instance does not read the
// caches, so it takes the refusal below.
void OrvellAccountService::OnSmallLogin(JsReply reply, bool secondaryInstance) {
    CachedSession cached;
    if (!secondaryInstance) cached = m_caches.ReadCachedSession(m_caches.ReadAccountList(), m_params->device_id, "");
    // Without a session id and a key to sign with there is nothing to check, so the page gets a
    // local answer with status 2 and no request is made.
    if (cached.sessionId.empty() || cached.sessionKey.empty()) {
        Json::Value refusal(Json::objectValue);
        refusal["desc"] = "Parameter error.";
        refusal["status"] = 2;
        Reply(reply, CompactJsonText(refusal));
        return;
    }
    VerifySession(cached.sessionId, cached.sequence, cached.sessionKey, [reply](std::string answer) { Reply(reply, answer); });
}

// Signs with the session's key, not the app key, and sends the sequence as given; advancing it is
// up to the caller.
void OrvellAccountService::VerifySession(const std::string& sessionId, const std::string& sequence,
                                         const std::string& sessionKey, std::function<void(std::string answer)> then) {
    const ChannelParams& p = *m_params;
    AccountParams params = Common();
    params["sessionId"] = sessionId;
    params["device_id"] = p.device_id;
    params["os"] = p.os;
    params["channel_id"] = p.op_id;
    params["sequence"] = sequence;
    params["captcha_key"] = "";
    SignParams(params, sessionKey);
    std::weak_ptr<OrvellAccountService> weak = shared_from_this();
    PostAccountRequest("/sdk/v6/verify", nullptr, params, false, [weak, then](std::string answer, JsReply) {
        // The login is stored first, so the continuation sees the refreshed session. It runs with
        // the answer even if the check failed or the service is gone, so it must read the answer
        // to learn the outcome.
        if (auto self = weak.lock()) self->HandleLoginResult(kOrvellSessionCheck, answer);
        if (then) then(answer);
    });
}

void OrvellAccountService::RequestSdkConfig() {
    AccountParams params = Common();
    params["version"] = "V4";
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest("/sdk/v4/config", nullptr, params, false, nullptr);
}

// True means the login was stored, the reverse of MobileAccountService's method, where true is a
// refusal. It runs on the request's thread.
bool OrvellAccountService::HandleLoginResult(int kind, const std::string& answer) {
    const WarningKind& warning =
        kind == kOrvellRegister ? kRegisterWarning : kind == kOrvellSessionCheck ? kSessionCheckWarning : kLoginWarning;
    Json::Value root;
    // Starting at 0 matters for an object without a status: it counts as a success if its data is
    // an object. A status that is present must be 0.
    int status = 0;
    bool parsed = ParseJsonObject(answer, root);
    // An answer that is no JSON object (a proxy's page, a cut transfer), or a success without its
    // data, is a failed login: nothing of the session, the run parameters or the caches changes.
    bool failed = !parsed || (JsonInt(root, "status", &status) && status != 0) || !root["data"].isObject();
    if (failed) {
        // For the log and the warning, -1 stands for an answer without a readable status. A
        // success without its data keeps its 0 here and is recorded as a failure with status 0.
        if (!parsed || !JsonInt(root, "status", &status)) status = -1;
        WriteLog(L"%ls login error: %ls, code: %d", kTag, Utf8ToWide(answer).c_str(), status);
        if (IsQuietFailure(status)) return false;
        std::string description = JsonString(root, "desc");
        // The isObject test must come first, since looking up a member in a JSON array or string
        // is an error in the library.
        if (!root.isObject() || !root["desc"].isString()) description = "no desc.";
        std::string detail = kind == kOrvellSessionCheck
                                 ? warning.detailHead + answer
                                 : std::string(kUserPrefix) + LoginName() + warning.detailHead + answer;
        PushLoginWarning(warning.kind, warning.code, std::to_string(status), warning.message, description, detail);
        return false;
    }
    const Json::Value& data = root["data"];
    std::string sessionId = JsonString(data, "sessionId");
    std::string sessionKey = JsonString(data, "sessionKey");
    std::string uuid = JsonString(data, "uuid");
    std::string token = JsonString(data, "token");
    std::string username = JsonString(data, "username");
    // A childrenAccount string takes precedence over account, even when it is empty.
    std::string account = data["childrenAccount"].isString() ? data["childrenAccount"].asString() : JsonString(data, "account");
    const Json::Value& loginTs = data["loginTs"];
    {
        // The time may come as text or as a whole number; 1234 and "1234" both end as "1234". Any
        // other type leaves the earlier value in place.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (loginTs.isString())
            m_session.m_strLoginTs = loginTs.asString();
        else if (loginTs.type() == Json::intValue)
            m_session.m_strLoginTs = std::to_string(loginTs.asInt64());
        else if (loginTs.type() == Json::uintValue)
            m_session.m_strLoginTs = std::to_string(loginTs.asUInt64());
    }

    // What the answer leaves out comes from the account's remembered record.
    const UserInfoRecord cached = m_caches.ReadUserInfoRecord(uuid);
    if (sessionId.empty()) sessionId = cached.sessionId;
    if (sessionKey.empty()) sessionKey = cached.sessionKey;
    UserInfoRecord record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session.m_strSessionId = sessionId;
        m_session.m_strSessionKey = sessionKey;
        m_session.m_strUuid = uuid;
        m_session.m_strToken = token;
        m_session.m_strAccount = account;
        // Counts on from the remembered record, which was read before the cache write below
        // replaces it. Session and record get the same value, so the next cached login continues
        // from where this session began.
        m_session.m_strSequence = NextAccountSequence(cached.sequence);
        record.sequence = m_session.m_strSequence;
    }
    ChannelParams& p = *m_params;
    // Set before the ads report, which builds its account name from user_id.
    p.user_id = uuid;
    p.merro_sdk_token = token;
    {
        // A lock of its own rather than m_mutex, because it protects the reporter, which may be
        // shared beyond this object, and because a report should not hold up readers of the
        // session.
        std::lock_guard<std::mutex> lock(g_adsMutex);
        AdsReporter& ads = Ads();
        if (ads.HasAdSource())
            ads.ReportEvent(p.acc_system_id + "_" + p.user_id, kind == kOrvellRegister ? kAdsRegisterAndLogin : kAdsLogin);
    }
    // With automatic login on, the account is remembered for OnSmallLogin; with it off, a record
    // left from an earlier login of this account is removed.
    if (IsAutoLoginOn(m_settings.rootDirectory)) {
        record.device_id = p.device_id;
        record.sessionId = sessionId;
        record.sessionKey = sessionKey;
        record.token = token;
        record.uuid = uuid;
        m_caches.WriteUserInfo(record, username);
    } else {
        m_caches.DeleteUserCache(uuid);
    }
    return true;
}

// Fills the record by position, so the indexes have to match what MonitorWarnMgr expects. The user
// id is the one in the run parameters, which a failed login does not change: it is that of an
// earlier login, if there was one.
void OrvellAccountService::PushLoginWarning(const std::string& kind, const std::string& code, const std::string& status,
                                            const std::string& message, const std::string& description,
                                            const std::string& detail) {
    const ChannelParams& p = *m_params;
    MonitorWarnRecord record;
    record.texts[0] = p.user_id;
    record.texts[1] = p.op_id;
    record.texts[2] = p.game_id;
    record.texts[3] = p.game_name;
    record.texts[5] = "qv_sdk";
    record.texts[6] = "login";
    record.texts[7] = kind;
    record.texts[8] = "server";
    record.texts[9] = "developer";
    record.texts[10] = detail;
    record.texts[11] = code;
    record.texts[12] = status;
    record.texts[13] = message;
    // The guid leads the description; with sguid g1 and no description from the service the text
    // is "[g1] no desc."
    record.texts[14] = "[" + p.sguid + "] " + description;
    MonitorWarnMgr::GetInstance().Push(record);
}

// Chooses between a first captcha and a fresh one for an existing key. A type_show of 0, as number
// or text, asks for a first image and adds the device id; any other value, or none, refreshes.
void OrvellAccountService::OnShowCaptcha(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    std::string typeShow;
    // The arguments may not have parsed to an object, and a member lookup on other JSON types is
    // an error. The shared null value stands in and leaves typeShow empty.
    const Json::Value& type = a.isObject() ? a["type_show"] : Json::Value::nullSingleton();
    if (type.type() == Json::intValue)
        typeShow = std::to_string(type.asInt64());
    else if (type.type() == Json::uintValue)
        typeShow = std::to_string(type.asUInt64());
    else if (type.isString())
        typeShow = type.asString();
    AccountParams params = Common();
    params["captcha_key"] = JsonString(a, "captcha_key");
    const char* path = kRefreshCaptchaPath;
    if (typeShow == "0") {
        params["device_id"] = m_params->device_id;
        path = kShowCaptchaPath;
    }
    // Signed after the branch, so that the device id added for a first image is covered.
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest(path, std::move(reply), params, true, nullptr);
}

// Has a solved captcha validated and then continues with the login or registration that
// action_type names. Anything but "register" is a login.
void OrvellAccountService::OnCaptchaValidate(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    std::string captchaParams;
    const Json::Value& given = a.isObject() ? a["captcha_params"] : Json::Value::nullSingleton();
    // The page may send the captcha result as text or as an object; an object is written as one
    // line of JSON to fit a single form field.
    if (given.isString())
        captchaParams = given.asString();
    else if (given.isObject())
        captchaParams = OneLineJsonText(given);
    std::string username = JsonString(a, "username");
    std::string password = JsonString(a, "password");
    bool registration = JsonString(a, "action_type") == "register";
    // Without captcha data there is nothing to validate, so the arguments go on unchanged, with
    // whatever verify_token they hold.
    if (captchaParams.empty()) {
        if (registration)
            OnRegister(args, std::move(reply));
        else
            OnLogin(args, std::move(reply));
        return;
    }
    const ChannelParams& p = *m_params;
    AccountParams params = Common();
    params["device_id"] = p.device_id;
    params["device_info"] = OrvellDeviceInfo(p.device_id);
    params["language"] = m_seams.Host().GetWebLocale();
    params["captcha_type"] = JsonString(a, "captcha_type");
    params["captcha_params"] = captchaParams;
    SignParams(params, p.merro_sdk_appkey);
    std::weak_ptr<OrvellAccountService> weak = shared_from_this();
    PostAccountRequest(kCaptchaValidatePath, std::move(reply), params, false,
                       [weak, username, password, registration](std::string answer, JsReply r) {
                           // The follow-up request and the warning both need the service, so once
                           // it is gone the chain ends without a reply.
                           auto self = weak.lock();
                           if (!self) return;
                           Json::Value root;
                           int status = -1;
                           if (ParseJsonObject(answer, root) && JsonInt(root, "status", &status) && status == 0) {
                               // Built as a JSON value, so a quote in the name or password is
                               // escaped and SendLogin reads back the same text. The new
                               // verify_token carries the validation's result into the login.
                               Json::Value next(Json::objectValue);
                               next["password"] = password;
                               next["username"] = username;
                               next["verify_token"] = JsonString(root["data"], "verify_token");
                               if (registration)
                                   self->OnRegister(StyledJsonText(next), r);
                               else
                                   self->OnLogin(StyledJsonText(next), r);
                               // The reply has gone to the follow-up request, so the page hears
                               // once, with the login's answer and not the validation's.
                               return;
                           }
                           // Falls back to -1 when the answer is no object or has no status, as
                           // HandleLoginResult does.
                           if (!root.isObject() || !JsonInt(root, "status", &status)) status = -1;
                           std::string code = std::to_string(status);
                           self->PushLoginWarning("geetest", "100007", code, kCaptchaMessage, kCaptchaDescription + code,
                                                  std::string(kUserPrefix) + self->LoginName() + kCaptchaDetail + answer);
                           Reply(r, answer);
                       });
}

// The page is answered before the cache work. Session() returns a copy, so m_mutex is not held
// while the cache is deleted.
void OrvellAccountService::OnLogout(JsReply reply) {
    Reply(reply, kLogoutReply);
    m_caches.DeleteUserCache(Session().m_strUuid);
}

// The page's arguments are passed on unparsed and unsigned. The task owns its copy, so the request
// needs nothing from the service while it runs.
void OrvellAccountService::OnH5RequestData(const std::string& args, JsReply reply) {
    PageRequestTask task{args, std::move(reply), m_settings.requestLimitSeconds};
    m_tasks.Start([task] { RunPageRequest(task); });
}

}  // namespace GAMELAUNCHER
