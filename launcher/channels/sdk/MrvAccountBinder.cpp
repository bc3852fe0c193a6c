/*
 * Asks the account service what kind of user the stored ticket belongs to, and turns the answer
 * into a result for the channel or into a modal window for login or sign-up. Start has to come
 * first, because the request bodies are built from the values it stores. Requests run on detached
 * threads and are answered there; the dispatcher carries the opening of the window to the thread
 * that called Start. m_lock guards the values and the dispatcher, and readers work on a copy taken
 * under it, so the result callback runs without the lock.
 */
#include "MrvAccountBinder.h"

#include <json/json.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "BindMrvWnd.h"
#include "foundation/base64.h"
#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "foundation/thread_dispatcher.h"

namespace GAMELAUNCHER {
namespace {

const char kUserTypesPath[] = "/steam/user-auth/usertypes";
const char kBindPath[] = "/steam/user-auth/bind";
const char kUpgradePath[] = "/steam/user-auth/upgrade";
const char kDataError[] = "data error!";

// key=value pairs joined with "&"; every value form-encoded, so a "&" or "=" typed by the player
// cannot add or change a field.
std::string FormBody(std::initializer_list<std::pair<const char*, std::string>> fields) {
    // A field with an empty value keeps its place: a = "1&2" and b = "" give "a=1%262&b=". Keys go
    // in unencoded, so callers pass plain literals.
    std::string body;
    for (const auto& field : fields) {
        if (!body.empty()) body += '&';
        body += field.first;
        body += '=';
        body += UrlEncodeForm(field.second);
    }
    return body;
}

// The object test matters because JsonCpp fails on a lookup by name in an array or a number; a
// text such as [] or 5 therefore counts as unreadable.
bool ParseObject(const std::string& text, Json::Value& out) {
    return ParseJsonValue(text, &out) && out.isObject();
}

// Steps shared by the bind and upgrade answers; readData takes the id out of an answer of code 0,
// false when the answer holds none.
void ParseAccountAnswer(const int& result, const std::string& text, const AccountAnswerFn& handler,
                        const std::function<bool(const Json::Value& data, std::string* id)>& readData) {
    if (!handler) return;
    if (result != 0) {
        handler(result, "request error!");
        return;
    }
    // Both start as the failure values: a text that is no object ends as (-1, "data error!"), and
    // so does an object with neither a readable code nor a msg. {"code":"12","msg":"no"} ends as
    // (12, "no").
    int code = -1;
    std::string message = kDataError;
    Json::Value answer;
    const bool isObject = ParseObject(text, answer);
    if (isObject) code = AnswerCode(answer, -1);
    if (code != 0) {
        if (isObject && answer["msg"].isString()) message = answer["msg"].asString();
        handler(code, message);
        return;
    }
    std::string id;
    if (!answer["data"].isObject() || !readData(answer["data"], &id)) {
        handler(-1, kDataError);
        return;
    }
    handler(0, id);
}

}  // namespace

int AnswerCode(const Json::Value& answer, int fallback) {
    if (!answer.isObject()) return fallback;
    const Json::Value& code = answer["code"];
    if (code.isInt()) return code.asInt();
    if (!code.isString()) return fallback;
    const std::string text = code.asString();
    // strtol alone would also take leading blanks and a plus sign; this test refuses them. "12-3"
    // passes here, but strtol stops at the second sign, so the end test below gives the fallback;
    // a lone "-" fails there too.
    if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return fallback;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // spoil a good number. "99999999999" sets it and gives the fallback.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return fallback;
    return static_cast<int>(value);
}

void ParseBindAnswer(const int& result, const std::string& text, const AccountAnswerFn& handler) {
    ParseAccountAnswer(result, text, handler, [](const Json::Value& data, std::string* id) {
        if (!data["osdk_ticket"].isString() || data["osdk_ticket"].asString().empty()) return false;
        std::string decoded;
        // An exception leaving this function would be swallowed at the thread's entry in
        // PostAsync, and the handler would never get an answer. Returning false turns it into (-1,
        // "data error!").
        try {
            decoded = Base64DecodeString(data["osdk_ticket"].asString(), false);
        } catch (...) {
            return false;  // not base64: the ticket is unusable
        }
        Json::Value ticket;
        if (!ParseObject(decoded, ticket) || !ticket["osdk_user_id"].isString()) return false;
        *id = ticket["osdk_user_id"].asString();
        // Unlike the upgrade answer, an empty id counts as a data error here.
        return !id->empty();
    });
}

void ParseUpgradeAnswer(const int& result, const std::string& text, const AccountAnswerFn& handler) {
    // Any string is the account, an empty one too: the service has the last word on it.
    ParseAccountAnswer(result, text, handler, [](const Json::Value& data, std::string* id) {
        if (!data["mrv_account"].isString()) return false;
        *id = data["mrv_account"].asString();
        return true;
    });
}

MrvAccountBinder::MrvAccountBinder(std::string serviceAddress, WindowOpener openWindow)
    : m_serviceAddress(std::move(serviceAddress)), m_openWindow(std::move(openWindow)) {}
MrvAccountBinder::~MrvAccountBinder() = default;

MrvAccountBinder& MrvAccountBinder::GetInstance() {
    // Built on the first call; C++ makes that construction happen once even if two threads arrive
    // together.
    static MrvAccountBinder binder;
    return binder;
}

std::string MrvAccountBinder::DefaultServiceAddress() { return QV_UNION_ACCOUNT_URL; }

std::string MrvAccountBinder::DefaultWebAddress() { return QV_MAKER_WEB_URL; }

void MrvAccountBinder::Start(ChannelShell& shell, HWND owner, BindResultFn callback, const std::string& opId,
                             const std::string& gameId, const std::string& ticket, const std::string& officialWeb) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the address is kept, so the channel's shell has to live as long as the binding window
    // may use it.
    m_values.shell = &shell;
    m_values.owner = owner;
    m_values.callback = std::move(callback);
    m_values.opId = opId;
    m_values.gameId = gameId;
    m_values.ticket = ticket;
    m_values.officialWeb = officialWeb;
    // The thread that starts a binding runs the window; a dispatcher belongs to one thread.
    if (!m_uiThread || m_uiThread->OwnerThreadId() != GetCurrentThreadId()) {
        // Without a dispatcher the binding still goes on: the request is sent and a bound user is
        // reported, but a window that turns out to be needed only leaves a log line.
        try {
            m_uiThread.reset(new ThreadDispatcher());
        } catch (...) {
            m_uiThread.reset();
        }
    }
}

MrvAccountBinder::Values MrvAccountBinder::Snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_values;
}

std::string MrvAccountBinder::OfficialWeb() const { return Snapshot().officialWeb; }

ChannelShell& MrvAccountBinder::Shell() const { return *Snapshot().shell; }

void MrvAccountBinder::ReportResult(int code, const std::string& data) {
    // The callback is copied out before the call because it may call back into the binder, and a
    // std::mutex must not be locked twice by one thread.
    BindResultFn callback = Snapshot().callback;
    if (callback) callback(code, data);
}

std::string MrvAccountBinder::UserTypesBody() const {
    Values v = Snapshot();
    return FormBody({{"game_id", v.gameId}, {"op_id", v.opId}, {"ticket", v.ticket}});
}

std::string MrvAccountBinder::BindBody(int isLogin, const std::string& user, const std::string& password,
                                       const std::string& passwordAgain) const {
    Values v = Snapshot();
    std::string body = FormBody({{"game_id", v.gameId}, {"op_id", v.opId}, {"ticket", v.ticket},
                                 {"is_login", std::to_string(isLogin)}, {"user", user}, {"password", password}});
    // A sign-up (isLogin 0) sends the user name a second time as the nick name, plus the repeated
    // password. For user "bob" the body then ends in "&nick_name=bob&password_re=..."; a login
    // sends neither field.
    if (isLogin == 0) body += "&" + FormBody({{"nick_name", user}, {"password_re", passwordAgain}});
    return body;
}

std::string MrvAccountBinder::UpgradeBody(const std::string& user, const std::string& password) const {
    Values v = Snapshot();
    return FormBody({{"game_id", v.gameId}, {"op_id", v.opId}, {"ticket", v.ticket}, {"user", user},
                     {"password", password}});
}

void MrvAccountBinder::PostAsync(const std::string& url, const std::string& body, AccountAnswerFn handler) {
    // The thread gets a bare pointer and takes ownership as its first step. If the thread cannot
    // be started, nobody has taken the request, and the catch below still owns it.
    AccountBindRequest* request = new AccountBindRequest{url, body, std::move(handler)};
    try {
        std::thread([request] {
            std::unique_ptr<AccountBindRequest> owned(request);
            try {
                owned->Run();
            } catch (...) {
                // Nothing may leave a thread's entry; the handler's own failure is dropped.
            }
        }).detach();
    } catch (...) {
        WriteLog(L"[AccountBind] no thread for the request.");
        // The handler is copied out before its request is deleted. This is the one path where it
        // runs on the caller's own thread, before PostAsync returns.
        AccountAnswerFn failed = request->handler;
        delete request;
        if (failed) failed(HttpResult::Failed, std::string());
    }
}

void MrvAccountBinder::QueryUserTypes() {
    // The handler holds a bare this, so the binder has to outlive the detached thread.
    PostAsync(ServiceAddress() + kUserTypesPath, UserTypesBody(),
              [this](const int& result, const std::string& text) { OnUserTypesAnswer(result, text); });
}

void MrvAccountBinder::Bind(AccountAnswerFn handler, int isLogin, const std::string& user,
                            const std::string& password, const std::string& passwordAgain) {
    // The body is built here, on the caller's thread, from the values stored at this moment. The
    // lambda holds a copy of the handler and not the binder, so reading the answer needs no
    // binder.
    PostAsync(ServiceAddress() + kBindPath, BindBody(isLogin, user, password, passwordAgain),
              [handler](const int& result, const std::string& text) { ParseBindAnswer(result, text, handler); });
}

void MrvAccountBinder::Upgrade(AccountAnswerFn handler, const std::string& user, const std::string& password) {
    PostAsync(ServiceAddress() + kUpgradePath, UpgradeBody(user, password),
              [handler](const int& result, const std::string& text) { ParseUpgradeAnswer(result, text, handler); });
}

void MrvAccountBinder::OnUserTypesAnswer(const int& result, const std::string& text) {
    if (result != 0) {
        ReportResult(kBindRequestFailed, "Request failed!");
        return;
    }
    Json::Value answer;
    if (!ParseObject(text, answer)) {
        ReportResult(kBindDataError, kDataError);
        return;
    }
    // The fallback is 0 here, not -1 as in the bind answer: an object without a readable code is
    // still taken as a bound user if data.mrv_account is a text, and as a data error if not.
    const int code = AnswerCode(answer, 0);
    if (code == 0) {
        const Json::Value& data = answer["data"];
        if (data.isObject() && data["mrv_account"].isString())
            ReportResult(kBindOk, data["mrv_account"].asString());
        else
            ReportResult(kBindDataError, kDataError);
        return;
    }
    // Four codes lead to the window: 141242 and 141248 open it for the upgrade only, 141243 and
    // 141247 open it in full. Any other code is reported as a data error and opens nothing.
    bool upgradeOnly = false;
    if (code == 141242 || code == 141248) {
        upgradeOnly = true;
    } else if (code != 141243 && code != 141247) {
        ReportResult(kBindDataError, kDataError);
        return;
    }
    // This runs on the request's thread; the window is the UI thread's.
    std::lock_guard<std::mutex> hold(m_lock);
    // The lock is held over the test and the Post, since Start may replace the dispatcher from
    // another thread in between.
    if (!m_uiThread || !m_uiThread->Post(0, [this, upgradeOnly] { OpenBindWindow(upgradeOnly); }))
        WriteLog(L"[AccountBind] the binding window could not be opened.");
}

void MrvAccountBinder::OpenBindWindow(bool upgradeOnly) {
    // An opener given to the constructor takes the place of the real window, so the answer
    // handling can run without one.
    if (m_openWindow)
        m_openWindow(upgradeOnly);
    else
        RunBindWindow(upgradeOnly);
}

void MrvAccountBinder::RunBindWindow(bool upgradeOnly) {
    Values v = Snapshot();
    BindMrvWnd* window = new BindMrvWnd(*this, upgradeOnly, v.officialWeb);
    HWND hwnd = window->Create(v.owner, L"BindMrvWnd",
                               WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME, 0);
    if (!hwnd) {
        WriteLog(L"[AccountBind] the binding window could not be made.");
        delete window;
        return;
    }
    window->CenterWindow();
    // Returns when the window has ended, which is why it can be deleted right after; it holds a
    // reference to this binder meanwhile.
    window->ShowModal();
    delete window;
}

}  // namespace GAMELAUNCHER
