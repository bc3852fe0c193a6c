/*
 * Turns the login page's commands into signed posts to the account service, and its login answers
 * into the session, the run parameters and the account caches. A command builds its fields,
 * SignParams fills in the signature and PostAccountRequest queues the post. The answer is handled
 * on the queue's worker, where a handler may send a follow-up request that takes over the page's
 * reply. The phone login is such a chain, and its course depends on the user type stored when the
 * code was asked for. Commands and handlers share the session under m_mutex, and the continuations
 * hold weak pointers, so the service must be owned by a shared_ptr.
 */
#include "MobileAccountService.h"


#include "ChannelClock.h"
#include "JsonText.h"
#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/md5.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

const wchar_t kTag[] = L"[mobilegame hall]";

// Requests without a page behind them pass a null reply; calling an empty std::function would
// throw, hence the test.
void Reply(const JsReply& reply, const std::string& text) {
    if (reply) reply(text);
}

}  // namespace

// Signs a copy of the session's values and returns just the signature; nothing is sent and the
// sequence is not advanced.
std::string PayTicket(const ChannelParams& params, const AccountSession& session) {
    AccountParams fields{{"sign", ""},
                         {"app_id", params.merro_sdk_appid},
                         {"sessionId", session.m_strSessionId},
                         {"sequence", session.m_strSequence}};
    SignParams(fields, session.m_strSessionKey);
    return fields["sign"];
}

// The initializers rely on the declaration order of the members: m_caches reads m_settings and
// m_seams, so both must stay declared before it.
MobileAccountService::MobileAccountService(ChannelSeams seams, std::shared_ptr<ChannelParams> params,
                                           MobileAccountSettings settings)
    : m_seams(seams),
      m_params(std::move(params)),
      m_settings(std::move(settings)),
      m_caches(m_settings.cacheFolder, true, m_seams.Clock()) {
    // The methods dereference m_params without a test, so a null argument is replaced by default
    // parameters here.
    if (!m_params) m_params = std::make_shared<ChannelParams>();
}

int64_t MobileAccountService::Now() const { return m_seams.Clock().unixSeconds(); }

bool MobileAccountService::Stop(std::chrono::steady_clock::time_point deadline) { return m_queue.Stop(deadline); }

// Returns a copy taken under the lock, so a caller sees one consistent session even if a login
// answer is being stored on the worker.
AccountSession MobileAccountService::Session() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session;
}

std::string MobileAccountService::TimestampText() const {
    return AccountTimestamp(Now());
}

// Takes the fields by value and adds what the requests have in common. It must run before
// SignParams, which needs the app id among the fields and puts its result in "sign".
AccountParams MobileAccountService::WithAppId(AccountParams params) const {
    params["app_id"] = m_params->merro_sdk_appid;
    params["sign"] = "";
    return params;
}

// Shared by OnSmallLogin and VerifySession, which differ in where the session comes from. Both
// sign the result with that session's own key, not with the app key.
AccountParams MobileAccountService::SessionCheckParams(const std::string& sessionId,
                                                       const std::string& sequence) const {
    const ChannelParams& p = *m_params;
    return WithAppId({{"ts", TimestampText()},
                      {"sessionId", sessionId},
                      {"device_id", p.device_id},
                      {"os", p.os},
                      {"channel_id", p.op_id},
                      {"sequence", sequence},
                      {"captcha_key", ""}});
}

// Serves the page's own registration and the automatic one after a phone code. The automatic one
// passes an empty password and type "10", and reads the account's name and password from the
// answer.
AccountParams MobileAccountService::RegisterParams(const std::string& username, const std::string& password,
                                                   const std::string& type, const std::string& codeKey) const {
    const ChannelParams& p = *m_params;
    return WithAppId({{"ts", TimestampText()},
                      {"username", username},
                      {"password", password},
                      {"type", type},
                      {"mobile_code_key", codeKey},
                      {"device_id", p.device_id},
                      {"os", p.os},
                      {"channel_id", p.op_id},
                      {"captcha_key", ""},
                      {"captcha", ""}});
}

// The job copies what it needs and does not capture the service, so it can finish after the
// service is gone. A handler that needs the service has to lock its own weak pointer.
void MobileAccountService::PostAccountRequest(const std::string& path, JsReply reply, const AccountParams& params,
                                              bool replyRaw, AccountAnswerFn onAnswer) {
    std::string url = m_params->merro_sdk_url + path;
    long limit = m_settings.requestLimitSeconds;
    m_queue.Submit([url, params, replyRaw, onAnswer, reply, limit] {
        std::string answer = RunAccountRequest(url, params, limit, kTag);
        // The handler runs before the raw reply, so by the time the page hears of the answer the
        // session already reflects it. With replyRaw false the handler must send the reply itself,
        // or pass it on to the next request.
        if (onAnswer) onAnswer(answer, reply);
        if (replyRaw) Reply(reply, answer);
    });
}

// Signed with the app key, since no session is needed to ask for a login code.
void MobileAccountService::RequestQrCode(JsReply reply, AccountAnswerFn onAnswer) {
    AccountParams params = WithAppId({{"ts", TimestampText()}});
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest("/qr/index", std::move(reply), params, true, std::move(onAnswer));
}

// Parses and writes the answer again instead of splicing text, so the added member cannot spoil
// the JSON. The empty result tells OnQrLoginChecked to stop.
std::string MobileAccountService::MarkQrChecked(const std::string& answer) {
    Json::Value root;
    if (!ParseJsonObject(answer, root)) return std::string();
    root["qr_check_ret"] = 1;
    return CompactJsonText(root);
}

void MobileAccountService::OnQrLoginChecked(const std::weak_ptr<MobileAccountService>& service,
                                            const std::string& answer, const JsReply& reply) {
    std::string text = MarkQrChecked(answer);
    if (text.empty()) return;
    // The login is stored before the page is told, so a command the page sends next finds the
    // session. If the service has gone, the page still gets its text.
    if (auto self = service.lock()) self->HandleLoginResult(text, false);
    Reply(reply, text);
}

// The common ending of the password login and the cached-session login: it runs the anti-addiction
// check and replaces the answer by the refusal when the check says no.
AccountAnswerFn MobileAccountService::LoginContinuation() {
    std::weak_ptr<MobileAccountService> weak = shared_from_this();
    return [weak](std::string answer, JsReply reply) {
        // HandleLoginResult returns true for a refusal, not for a success. A failed login gives
        // false and so reaches the page as the service's own answer, as does any answer when the
        // service is gone.
        auto self = weak.lock();
        if (self && self->HandleLoginResult(answer, true))
            Reply(reply, kAntiAddictionRefusal);
        else
            Reply(reply, answer);
    };
}

// Maps the stored user type to the "type" field of the code requests. Type 0 gives "1"; any other
// value gives "4", including the initial -1. SendCode and OnPhoneLogin both use it, so a code is
// checked under the type it was sent for as long as the stored type stays the same.
std::string MobileAccountService::PhoneType() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session.m_nUserType != 0 ? "4" : "1";
}

// Called for the page's login and, from the worker, after an automatic registration. The password
// is sent as given, so a caller that needs it hashed must do that first. The channel goes in as
// "channel" here, where the other requests of this class use "channel_id".
void MobileAccountService::SendLogin(const std::string& username, const std::string& password, JsReply reply) {
    const ChannelParams& p = *m_params;
    AccountParams params = WithAppId({{"ts", TimestampText()},
                                      {"username", username},
                                      {"password", password},
                                      {"device_id", p.device_id},
                                      {"os", p.os},
                                      {"channel", p.op_id},
                                      {"captcha", ""},
                                      {"captcha_key", ""}});
    SignParams(params, p.merro_sdk_appkey);
    PostAccountRequest("/V4s/login", std::move(reply), params, false, LoginContinuation());
}

void MobileAccountService::OnLogin(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    SendLogin(JsonString(a, "username"), JsonString(a, "password"), std::move(reply));
}

// First step of the phone login: has the code checked. AfterCheckCode then either logs the number
// in or registers it, carrying the same reply along.
void MobileAccountService::OnPhoneLogin(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    std::string mobile = JsonString(a, "phonenum");
    AccountParams params = WithAppId({{"mobile", mobile},
                                      {"uuid", "0"},
                                      {"type", PhoneType()},
                                      {"code", JsonString(a, "mobilecode")},
                                      {"ts", TimestampText()},
                                      {"version", "2.0"}});
    SignParams(params, m_params->merro_sdk_appkey);
    // A weak pointer keeps a queued request from prolonging the service's life. If the service is
    // gone when the answer comes, the chain ends there without a reply.
    std::weak_ptr<MobileAccountService> weak = shared_from_this();
    PostAccountRequest("/V4s/checkCode", std::move(reply), params, false, [weak, mobile](std::string answer, JsReply r) {
        if (auto self = weak.lock()) self->AfterCheckCode(mobile, answer, r);
    });
}

// Second step of the phone login. A refused code, or an answer without the code key, goes back to
// the page; otherwise the key from the answer proves the number in the next request.
void MobileAccountService::AfterCheckCode(const std::string& mobile, const std::string& answer, JsReply reply) {
    Json::Value root;
    std::string codeKey;
    if (ParseJsonObject(answer, root)) {
        codeKey = JsonString(root["data"], "mobile_code_key");
        int status = -1;
        if (!JsonInt(root, "status", &status) || status != 0 || codeKey.empty()) {
            Reply(reply, answer);
            return;
        }
    }
    const ChannelParams& p = *m_params;
    // The type was stored by AfterUserType when the code was requested. With type 0 the number is
    // registered first; with 3, say, or the initial -1, it goes to /V4s/verifyBySms.
    int userType = Session().m_nUserType;
    std::weak_ptr<MobileAccountService> weak = shared_from_this();
    if (userType != 0) {
        AccountParams params = WithAppId({{"ts", TimestampText()},
                                          {"mobile", mobile},
                                          {"mobile_code_key", codeKey},
                                          {"device_id", p.device_id},
                                          {"channel_id", p.op_id},
                                          {"os", p.os},
                                          {"captcha", ""},
                                          {"captcha_key", ""}});
        SignParams(params, p.merro_sdk_appkey);
        // The handler only stores the login and ignores its reply argument, because replyRaw is
        // true and the page gets the answer right after it.
        PostAccountRequest("/V4s/verifyBySms", std::move(reply), params, true, [weak](std::string a, JsReply) {
            if (auto self = weak.lock()) self->HandleLoginResult(a, false);
        });
        return;
    }
    AccountParams params = RegisterParams(mobile, "", "10", codeKey);
    SignParams(params, p.merro_sdk_appkey);
    PostAccountRequest("/V4s/register", std::move(reply), params, false, [weak](std::string a, JsReply r) {
        if (auto self = weak.lock()) self->AfterAutoRegister(a, r);
    });
}

// Last step for a new number: takes the name and password the service assigned and logs in with
// them. The page then sees the login's answer instead of the registration's; a failed registration
// is handed over as it is.
void MobileAccountService::AfterAutoRegister(const std::string& answer, JsReply reply) {
    Json::Value root;
    bool parsed = ParseJsonObject(answer, root);
    std::string username = JsonString(root["data"], "username");
    std::string password = JsonString(root["data"], "password");
    // The login is sent the MD5 of the assigned password. An empty password stays empty, as
    // hashing it would make it look like a real one.
    if (!password.empty()) password = GetStringMd5(password);
    int status = -1;
    if (!parsed || !JsonInt(root, "status", &status) || status != 0) {
        Reply(reply, answer);
        return;
    }
    // The new account logs in at once; its values go straight to the login, never through a
    // hand-built JSON text that a quote in them would break.
    SendLogin(username, password, std::move(reply));
}

// Asks for the number's user type before any code is sent, because the type decides which kind of
// code SendCode requests and which way the later phone login takes.
void MobileAccountService::OnGetMobileCode(const std::string& args, JsReply reply) {
    std::string mobile = JsonString(ParseJsArgs(args), "phonenum");
    const ChannelParams& p = *m_params;
    AccountParams params = WithAppId(
        {{"mobile", mobile}, {"device_id", p.device_id}, {"channel_id", p.op_id}, {"os", p.os}, {"ts", TimestampText()}});
    SignParams(params, p.merro_sdk_appkey);
    std::weak_ptr<MobileAccountService> weak = shared_from_this();
    PostAccountRequest("/V4s/getUserTypeByMobile", std::move(reply), params, false,
                       [weak, mobile](std::string answer, JsReply r) {
                           if (auto self = weak.lock()) self->AfterUserType(mobile, answer, r);
                       });
}

// Stores the user type and then has the code sent. A JSON answer with a missing or non-zero status
// ends the chain and goes to the page; a success without a type keeps the stored one.
void MobileAccountService::AfterUserType(const std::string& mobile, const std::string& answer, JsReply reply) {
    Json::Value root;
    if (ParseJsonObject(answer, root)) {
        int status = -1;
        if (!JsonInt(root, "status", &status) || status != 0) {
            Reply(reply, answer);
            return;
        }
        int type = 0;
        if (JsonInt(root["data"], "type", &type)) {
            // The lock ends with this block. SendCode below reaches PhoneType, which takes the
            // same non-recursive mutex, so holding it any longer would deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_session.m_nUserType = type;
        }
    }
    SendCode(mobile, std::move(reply));
}

// Ends the code request's chain; the page gets the answer unchanged, since nothing in it is kept.
void MobileAccountService::SendCode(const std::string& mobile, JsReply reply) {
    AccountParams params =
        WithAppId({{"mobile", mobile}, {"uuid", "0"}, {"type", PhoneType()}, {"info", ""}, {"ts", TimestampText()}});
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest("/V4s/sendCode", std::move(reply), params, true, nullptr);
}

// Logs in with the session remembered for this device and game. A secondary instance does not read
// the caches and posts blank session fields, so its page still gets the service's answer.
void MobileAccountService::OnSmallLogin(JsReply reply, bool secondaryInstance) {
    CachedSession cached;
    if (!secondaryInstance)
        cached = m_caches.ReadCachedSession(m_caches.ReadAccountList(), m_params->device_id, m_params->game_id);
    AccountParams params = SessionCheckParams(cached.sessionId, cached.sequence);
    SignParams(params, cached.sessionKey);
    // The answer takes the same way as a password login, anti-addiction check included.
    PostAccountRequest("/V4s/verify", std::move(reply), params, false, LoginContinuation());
}

void MobileAccountService::OnVerifyToken(JsReply reply) {
    AccountParams params = WithAppId({{"token", Session().m_strToken}});
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest("/v4/verifyToken", std::move(reply), params, true, nullptr);
}

// Registers the account the page describes. No login follows: the page gets the raw answer and has
// to send a login of its own.
void MobileAccountService::OnRegister(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    AccountParams params = RegisterParams(JsonString(a, "username"), JsonString(a, "password"), JsonString(a, "type"),
                                          JsonString(a, "mobilecode"));
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest("/V4s/register", std::move(reply), params, true, nullptr);
}

// Asks about the session's user, so it is meaningful after a login; the answer is passed to the
// page and leaves the session unchanged.
void MobileAccountService::OnCheckUserIsRealName(JsReply reply) {
    const ChannelParams& p = *m_params;
    AccountParams params = WithAppId({{"ts", TimestampText()},
                                      {"session_id", Session().m_strSessionId},
                                      {"device_id", p.device_id},
                                      {"os", p.os},
                                      {"channel_id", p.op_id}});
    SignParams(params, p.merro_sdk_appkey);
    PostAccountRequest("/V4s/chkAdUser", std::move(reply), params, true, [](std::string, JsReply) {});
}

// The page supplies the identity fields, while the session id comes from the stored session and
// not from the page's arguments.
void MobileAccountService::OnRealNameVerification(const std::string& args, JsReply reply) {
    Json::Value a = ParseJsArgs(args);
    AccountParams params = WithAppId({{"ts", TimestampText()},
                                      {"real_name", JsonString(a, "realname")},
                                      {"id_card", JsonString(a, "cardid")},
                                      {"id_type", JsonString(a, "typeid")},
                                      {"session_id", Session().m_strSessionId},
                                      {"device_id", ""},
                                      {"os", ""},
                                      {"channel_id", ""}});
    SignParams(params, m_params->merro_sdk_appkey);
    PostAccountRequest("/V4s/setRealName", std::move(reply), params, true, nullptr);
}

// Replies before the cache is deleted, so the page does not wait for the cache work. No request is
// sent to the account service.
void MobileAccountService::OnLogout(JsReply reply) {
    Reply(reply, kLogoutReply);
    DeleteUserCache(Session().m_strUuid);
}

// Keeps a single value of the configuration, the charge address, in the session. It is signed with
// the session key and therefore belongs after a login.
void MobileAccountService::RequestClientConfig() {
    AccountParams params = WithAppId({{"ts", TimestampText()}, {"version", "V4"}});
    SignParams(params, Session().m_strSessionKey);
    std::weak_ptr<MobileAccountService> weak = shared_from_this();
    PostAccountRequest("/V4s/config", nullptr, params, false, [weak](std::string answer, JsReply) {
        auto self = weak.lock();
        Json::Value root;
        if (!self || !ParseJsonObject(answer, root) || !root["data"].isArray()) return;
        for (const Json::Value& item : root["data"]) {
            // The first "gameChargeUrl" entry with a string value wins and ends the search.
            // Entries of another shape are passed over, and without a match the stored address
            // stays.
            if (!item.isObject() || JsonString(item, "key") != "gameChargeUrl" || !item["value"].isString()) continue;
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_session.m_strGameChargeUrl = item["value"].asString();
            return;
        }
    });
}

// Works on a copy of the session, so the id, sequence and key it sends belong together even if
// another login is stored meanwhile.
void MobileAccountService::VerifySession(std::function<void()> then) {
    AccountSession s = Session();
    AccountParams params = SessionCheckParams(s.m_strSessionId, NextAccountSequence(s.m_strSequence));
    SignParams(params, s.m_strSessionKey);
    std::weak_ptr<MobileAccountService> weak = shared_from_this();
    PostAccountRequest("/V4s/verify", nullptr, params, false, [weak, then](std::string answer, JsReply) {
        // The result is stored before the continuation runs, so that it reads the refreshed token.
        // The continuation also runs after a failed check or when the service is gone; what it
        // captures must stay valid on its own.
        if (auto self = weak.lock()) self->HandleLoginResult(answer, false);
        if (then) then();
    });
}

// A false result covers both a stored login and a failed one, so callers cannot use it to tell
// success. It runs on the thread that brings the answer and may block there for the anti-addiction
// request.
bool MobileAccountService::HandleLoginResult(const std::string& answer, bool check) {
    Json::Value root;
    // Only the service's success, status 0 with the login's data, is a login. Anything else (a
    // proxy's page, a cut transfer, a gateway's own JSON error body at the session check) fails
    // and changes nothing: taken as a success it emptied the session and the game started
    // without its user and token.
    int status = -1;
    if (!ParseJsonObject(answer, root) || !JsonInt(root, "status", &status) || status != 0 ||
        !root["data"].isObject())
        return false;
    const Json::Value& data = root["data"];
    std::string sessionId = JsonString(data, "sessionId");
    std::string sessionKey = JsonString(data, "sessionKey");
    std::string uuid = JsonString(data, "uuid");
    std::string token = JsonString(data, "token");
    std::string username = JsonString(data, "username");
    std::string opId = JsonString(data, "opId");
    std::string opgameId = JsonString(data, "opgameId");
    if (data.isObject() && data["loginTs"].isString()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session.m_strLoginTs = data["loginTs"].asString();
    }
    // Comes before the session's id, key and token, the run parameters and the caches are changed,
    // so a refused login leaves those as they were.
    if (check && AntiAddictionCheck(uuid)) return true;

    // What the answer leaves out comes from the account's remembered record.
    const UserInfoRecord cached = m_caches.ReadUserInfoRecord(uuid);
    if (sessionId.empty()) sessionId = cached.sessionId;
    if (sessionKey.empty()) sessionKey = cached.sessionKey;
    if (opId.empty()) opId = cached.qrmobile_opid;
    if (opgameId.empty()) opgameId = cached.qrmobile_opgameid;
    UserInfoRecord record;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session.m_strSessionId = sessionId;
        m_session.m_strSessionKey = sessionKey;
        m_session.m_strUuid = uuid;
        m_session.m_strToken = token;
        // Counts on from the sequence in the account's remembered record, which had to be read
        // before WriteUserInfo replaces it. The record takes the same value, so the session and
        // the cache agree.
        m_session.m_strSequence = NextAccountSequence(cached.sequence);
        record.sequence = m_session.m_strSequence;
    }
    ChannelParams& p = *m_params;
    // The run parameters get the login too, for code that reads them instead of the session.
    p.user_id = uuid;
    p.merro_sdk_token = token;
    p.merro_sdk_qrmobile_opid = opId;
    p.merro_sdk_qrmobile_opgameid = opgameId;
    // With automatic login on, the account is remembered for OnSmallLogin; with it off, an older
    // record of the same account is removed. DeleteUserCache locks m_mutex itself, so this must
    // stay outside the locked block above.
    if (IsAutoLoginOn(m_settings.rootDirectory)) {
        record.device_id = p.device_id;
        record.qrmobile_opgameid = opgameId;
        record.qrmobile_opid = opId;
        record.sessionId = sessionId;
        record.sessionKey = sessionKey;
        record.token = token;
        record.uuid = uuid;
        m_caches.WriteUserInfo(record, username);
    } else {
        DeleteUserCache(uuid);
    }
    return false;
}

// Also resets the user type to -1, so that the type of an earlier phone number does not steer the
// next phone login.
void MobileAccountService::DeleteUserCache(const std::string& uuid) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session.m_nUserType = -1;
    }
    m_caches.DeleteUserCache(uuid);
}

// Lets the login pass unless the service clearly refuses: no uuid, no salt, or two attempts
// without a usable answer all return false. It blocks its thread for up to twice the request
// limit, 60 seconds with the default of 30.
bool MobileAccountService::AntiAddictionCheck(const std::string& uuid) {
    if (uuid.empty()) return false;
    if (m_settings.antiAddictionSalt.empty()) {
        WriteLog(L"%ls check Anti Addiction skipped: no salt configured", kTag);
        return false;
    }
    const ChannelParams& p = *m_params;
    std::string body = "account=" + p.acc_system_id + "_" + uuid + "&app_id=CORVEX" + "&device_id=" + p.device_id +
                       "&game_id=" + p.game_id + "&timeline=" + std::to_string(Now());
    // The signature is the MD5 of the body so far, "account" through "timeline", with the salt
    // appended. The salt goes into the hash but not into the body, and fields added after this
    // line would be unsigned.
    body += "&sign=" + GetStringMd5(body + m_settings.antiAddictionSalt);
    std::string url = p.anti_addict_url + "fcm/v2/get/info";
    int result = HttpResult::Failed;
    std::string answer;
    // A second attempt follows a transport error, text that is no JSON object, or a code other
    // than the string "30100". A number 30100 does not count. A usable answer returns from inside
    // the loop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HttpClient client;
        client.SetTotalTimeLimit(m_settings.requestLimitSeconds);
        int notJson = 0;
        answer.clear();
        result = client.Post(url, body, answer, std::string(), notJson);
        Json::Value root;
        if (result != HttpResult::Ok || !ParseJsonObject(answer, root) || !root["code"].isString() ||
            root["code"].asString() != "30100")
            continue;
        WriteLog(L"%ls check Anti Addiction msg: %ls", kTag, Utf8ToWide(answer).c_str());
        const Json::Value& data = root["data"];
        int fcm = 0;
        // Refused when the first entry of the data array has is_fcm 1. An empty array, a missing
        // field or another value allows the login.
        return data.isArray() && !data.empty() && JsonInt(data[0], "is_fcm", &fcm) && fcm == 1;
    }
    // Reached after both attempts failed; the result and the answer are those of the second one.
    WriteLog(L"%ls check Anti Addiction error: %d, msg: %ls", kTag, result, Utf8ToWide(answer).c_str());
    return false;
}

}  // namespace GAMELAUNCHER
