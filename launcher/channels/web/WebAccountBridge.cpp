/*
 * Connects the login page's calls with the channel's handlers and holds the account work the
 * channels share. A call goes through OnJsCall, which turns the command's name into an id and the
 * id into a handler; the handler gets the arguments as JSON text and a reply to answer with. The
 * free functions around it build reply texts, read and write the launcher's ini settings, and run
 * the HTTP requests. Those requests block their thread until the answer or the time limit, so
 * AnswerIntoGameStatus hands its own to a runner given by the caller.
 */
#include "WebAccountBridge.h"

#include <windows.h>

#include <cstdlib>

#include "ChannelHost.h"
#include "JsonText.h"
#include "foundation/base64.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"
#include "foundation/url_for_log.h"
#include "update_settings.h"

namespace GAMELAUNCHER {

const char kNetErrorReply[] = "{\"status\":1,\"data\":[],\"desc\":\"net error!\"}";
const char kAntiAddictionRefusal[] =
    "{\"status\":1,\"data\":[],\"desc\":\"\xe6\x9c\xaa\xe6\x88\x90\xe5\xb9\xb4\xe4\xba\xba\xe5\x9c\xa8\xe6\xad\xa4"
    "\xe6\x97\xb6\xe6\xae\xb5\xe6\x97\xa0\xe6\xb3\x95\xe8\xbf\x9b\xe8\xa1\x8c\xe6\xb8\xb8\xe6\x88\x8f\"}";
const char kLogoutReply[] = "{\"desc\":\"\xe6\x88\x90\xe5\x8a\x9f\",\"status\":0}\n";
// One fixed text: the desc holds the two JSON escapes of the word, not the word itself.
const char kRealNameReply[] =
    "{\"status\":0,\"data\":{\"is_real\":1,\"is_charge\":1,\"real_name\":\"\",\"id_type\":1,\"card\":\"\","
    "\"is_ad_device\":0},\"desc\":\"\\u6210\\u529f\"}";

// The names are what the page sends and must match exactly. Handlers are kept by id, so a name
// missing from the map never reaches one.
JsCommandMap CommonJsCommands() {
    return {{"onLogin", kJsLogin},
            {"onPhoneLogin", kJsPhoneLogin},
            {"onGetMobileCode", kJsGetMobileCode},
            {"onSmallLogin", kJsSmallLogin},
            {"onScanCodeLogin", kJsScanCodeLogin},
            {"onVerifyToken", kJsVerifyToken},
            {"onRegister", kJsRegister},
            {"onCheckUserIsRealName", kJsCheckUserIsRealName},
            {"onRealNameVerification", kJsRealNameVerification},
            {"onQRCodeRequest", kJsQRCodeRequest},
            {"onGetResources", kJsGetResources},
            {"onSet", kJsSet},
            {"onIntoGameStatus", kJsIntoGameStatus},
            {"onIntoGame", kJsIntoGame},
            {"onLogout", kJsLogout},
            {"onClose", kJsClose},
            {"onMinimize", kJsMinimize},
            {"onOpenNewWeb", kJsOpenNewWeb},
            {"onGetAutoLoginStatus", kJsGetAutoLoginStatus},
            {"onSetAutoLoginStatus", kJsSetAutoLoginStatus}};
}

WebAccountPolicy MobileHallPolicy() {
    WebAccountPolicy p;
    p.logTag = L"[mobilegame hall]";
    // With these two settings neither an unknown command nor one without a handler is logged, and
    // both give the page's call the result true.
    p.logUnknownCommand = false;
    p.noHandlerResult = true;
    // In seconds, so 25 minutes. The minimum length below turns away a time of ten digits, that
    // is, one in plain seconds; IsLoginFresh applies both.
    p.sessionAgeLimit = 1500;
    p.loginTsMinLength = 11;
    return p;
}

WebAccountBridge::WebAccountBridge(WebAccountPolicy policy, JsCommandMap commands)
    : m_policy(std::move(policy)), m_mapJsCommand(std::move(commands)) {}

// The result says whether the call counts as handled, not whether it worked: it is true for an
// unknown command and also after a handler has thrown. The bridge never calls reply itself; in
// those cases the page gets no answer from here.
bool WebAccountBridge::OnJsCall(const std::string& command, const std::string& args, JsReply reply) const {
    auto found = m_mapJsCommand.find(command);
    if (found == m_mapJsCommand.end()) {
        if (m_policy.logUnknownCommand)
            WriteLog(L"%ls cannot find js commond: %ls", m_policy.logTag.c_str(),
                            Utf8ToWide(command).c_str());
        return true;
    }
    auto handler = m_handlers.find(found->second);
    if (handler == m_handlers.end() || !handler->second) {
        if (!m_policy.noHandlerResult)
            WriteLog(L"%ls error js commond: %ls, id:%d", m_policy.logTag.c_str(),
                            Utf8ToWide(command).c_str(), found->second);
        return m_policy.noHandlerResult;
    }
    // The page's call comes from the browser library: nothing may be thrown back into it.
    try {
        handler->second(args, std::move(reply));
    } catch (...) {
        WriteLog(L"%ls js commond failed: %ls", m_policy.logTag.c_str(), Utf8ToWide(command).c_str());
    }
    return true;
}

std::string MakeStatusReply(const std::string& state) {
    Json::Value v(Json::objectValue);
    v["status"] = state;
    return CompactJsonText(v);
}

std::string AutoLoginReply(bool on) {
    Json::Value v(Json::objectValue);
    // Here status is the number 0, while MakeStatusReply puts a word in the field of the same
    // name.
    v["status"] = 0;
    v["auto_login"] = on ? 1 : 0;
    return CompactJsonText(v, true);
}

Json::Value ParseJsArgs(const std::string& args) {
    Json::Value root;
    // Null rather than root, so that nothing a failed parse may have left there is passed on.
    if (!ParseJsonObject(args, root)) return Json::Value(Json::nullValue);
    return root;
}

// On unless the file says exactly "no": a missing file, a missing entry or "No" all leave it on.
// rootDirectory must end with a separator, because the file name is simply appended.
bool IsAutoLoginOn(const std::wstring& rootDirectory) {
    std::wstring ini = rootDirectory + L"hardConfig.ini";
    if (!FileExists(ini)) return true;
    return ReadIniText(ini, L"LoginInfo", L"autoLogin", 512) != L"no";
}

void SetAutoLoginFromArgs(const std::wstring& rootDirectory, const std::string& args) {
    int value = 0;
    // Only the number 1 switches it on. Arguments that cannot be read, or lack the field, switch
    // it off.
    bool on = JsonInt(ParseJsArgs(args), "autologin", &value) && value == 1;
    std::wstring ini = rootDirectory + L"hardConfig.ini";
    // The file is not created here. Without it nothing is stored, and IsAutoLoginOn goes on
    // answering true.
    if (!FileExists(ini)) return;
    WriteIniText(ini, L"LoginInfo", L"autoLogin", on ? L"yes" : L"no");
}

std::string ResourcesReply(const ChannelParams& params, const std::wstring& exeDirectory) {
    // The pictures travel inside the reply as data URLs, so the page needs no access to the
    // launcher's folder. exeDirectory must end with a separator.
    auto picture = [&](const wchar_t* name) { return ImageFileToDataUrl(exeDirectory + L"res\\img\\" + name); };
    Json::Value v(Json::objectValue);
    v["data"]["game_name"] = params.game_name;
    v["url"]["to_download"] = params.merro_sdk_to_download;
    v["url"]["privacy_policy"] = params.merro_sdk_privacy_policy;
    v["url"]["service_agreement"] = params.merro_sdk_service_agreement;
    v["img"]["merro_logo"] = picture(L"logo.png");
    v["img"]["game_logo"] = picture(L"game_logo_4c5e6124.png");
    v["img"]["success_bg"] = picture(L"success_bg_ac656fd5.png");
    v["img"]["background"] = picture(L"background_44e1075e.jpg");
    return StyledJsonText(v);
}

WebWindowRequest OpenNewWebRequest(const std::string& args) {
    Json::Value root = ParseJsArgs(args);
    WebWindowRequest r;
    // The page's text is UTF-8; the code page would garble any other letter.
    r.url = Utf8ToWide(JsonString(root, "url"));
    int width = std::atoi(JsonString(root, "width").c_str());
    int height = std::atoi(JsonString(root, "height").c_str());
    // Each side is checked alone, and one out of range gets its default rather than the nearest
    // limit: a width of 199 becomes 800, while 200 and 1920 are kept. Text that does not start
    // with a number reads as 0 and so gets the default too.
    r.width = width < 200 || width > 1920 ? 800 : width;
    r.height = height < 200 || height > 1080 ? 600 : height;
    return r;
}

bool GameUrlWindowRequest(const std::string& params, WebWindowRequest& request) {
    Json::Value root;
    if (!ParseJsonObject(params, root)) return false;
    std::string url = JsonString(root, "url");
    if (url.empty()) return false;
    request.url = Utf8ToWide(url);
    // The default size is set first, for JsonInt to replace with what the game sent. On the false
    // returns above, request is left untouched.
    request.width = 1000;
    request.height = 600;
    JsonInt(root, "width", &request.width);
    JsonInt(root, "height", &request.height);
    return true;
}

// Answers at once when the state is already known, and asks the server only when a game update is
// needed and a version is there to compare.
void AnswerIntoGameStatus(bool needGameUpdate, const ChannelParams* params, uint32_t unixTime, JsReply reply,
                          const std::wstring& logTag, const std::function<void(std::function<void()>)>& run) {
    if (!reply) return;
    if (!needGameUpdate) {
        reply(MakeStatusReply("into_game"));
        return;
    }
    // A version code of 0 stands for no game to update, so the answer is a full download.
    if (!params || params->ver_code == 0) {
        reply(MakeStatusReply("download_game"));
        return;
    }
    std::string url = UpdateStatusUrl(*params, unixTime);
    // The job takes copies of the address and the version and not the params pointer, since run
    // may execute it after params is gone. The reply is then called on whatever thread run uses.
    int32_t verCode = params->ver_code;
    run([url, verCode, reply, logTag] { reply(MakeStatusReply(RunUpdateStatusRequest(url, verCode, logTag))); });
}

void EndOrRestartAfterGame(ChannelHost& host, const std::wstring& rootDirectory) {
    std::wstring ini = rootDirectory + L"hardConfig.ini";
    std::wstring value = FileExists(ini) ? ReadIniText(ini, L"GameInfo", L"restart_login", 512) : L"";
    // Only the exact value "no" ends the launcher; a missing file, entry or any other value
    // restarts it.
    if (value == L"no")
        host.ExitApp(true, true);
    else
        host.RestartApp(std::wstring());
}

// A branch id takes the place of both game and channel ids. With branch_id 7, ver_code 12 and time
// 1700000000 the address ends in "?branch_id=7&interior_version=12&v=1700000000". The "?" is
// always added, so update_request_url has to come without a query.
std::string UpdateStatusUrl(const ChannelParams& p, uint32_t unixTime) {
    std::string url = p.update_request_url;
    if (!p.branch_id.empty())
        url += "?branch_id=" + p.branch_id;
    else
        url += "?game_id=" + p.game_id + "&op_id=" + p.op_id;
    url += "&interior_version=" + std::to_string(p.ver_code);
    url += "&v=" + std::to_string(unixTime);
    return url;
}

std::string UpdateStatusVerdict(int httpResult, const std::string& answer, int32_t verCode,
                                const std::wstring& logTag, const std::string& url) {
    if (httpResult != HttpResult::Ok) {
        WriteLog(L"%ls request error url:%ls, error code: %d", logTag.c_str(), Utf8ToWide(url).c_str(),
                        httpResult);
        // A check that fails must not keep the player out: a failed request, unreadable JSON and a
        // refusing code all let the game start.
        return "into_game";
    }
    Json::Value root;
    if (!ParseJsonObject(answer, root)) {
        WriteLog(L"%ls request updata url error msg: %ls", logTag.c_str(), Utf8ToWide(answer).c_str());
        return "into_game";
    }
    // Starts at -1 so that an answer without a code is not taken for success.
    int code = -1;
    const Json::Value& data = root["data"];
    if (!JsonInt(root, "code", &code) || code != 0 || !data.isObject()) return "into_game";
    int64_t remote = 0;
    // The version may come as text or as a number. The type test is needed because isInt64 is also
    // true for a real such as 12.0; that, like a missing field, leaves remote at 0.
    const Json::Value& v = data["interior_version"];
    if (v.isString())
        remote = ParseLeadingInt(v.asString());
    else if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt64())
        remote = v.asInt64();
    // Any difference counts, not just a newer version: with 12 installed, a server version of 11
    // also gives "update_game".
    if (remote != verCode) return "update_game";
    // Even with equal versions, a list of increment files that is not empty calls for an update.
    const Json::Value& files = data["increment_files"];
    return files.isArray() && !files.empty() ? "update_game" : "into_game";
}

std::string RunUpdateStatusRequest(const std::string& url, int32_t verCode, const std::wstring& logTag) {
    HttpClient client;
    std::string answer;
    int result = client.Get(url, answer, std::wstring(), std::string(), 30);
    return UpdateStatusVerdict(result, answer, verCode, logTag, url);
}

int PostAccountForm(const std::string& url, const std::map<std::string, std::string>& params, long limitSeconds,
                    const std::wstring& logTag, std::string& answer) {
    HttpClient client;
    client.SetTotalTimeLimit(limitSeconds);
    int result = client.PostForm(url, params, {}, answer);
    if (result != HttpResult::Ok)
        WriteLog(L"%ls request error url:%ls, error code: %d", logTag.c_str(), Utf8ToWide(url).c_str(), result);
    return result;
}

// The page gets the server's text unchanged, or kNetErrorReply when the request failed, so a
// failed request still gives it JSON to read.
std::string RunAccountRequest(const std::string& url, const std::map<std::string, std::string>& params,
                            long limitSeconds, const std::wstring& logTag) {
    std::string answer;
    if (PostAccountForm(url, params, limitSeconds, logTag, answer) != HttpResult::Ok) return kNetErrorReply;
    return answer;
}

std::string RunPageRequest(const std::string& args, long limitSeconds, const std::wstring& logTag) {
    Json::Value root = ParseJsArgs(args);
    std::string url = JsonString(root, "url");
    std::string param = JsonString(root, "param");
    std::string method = JsonString(root, "method");
    HttpClient client;
    client.SetTotalTimeLimit(limitSeconds);
    std::string answer;
    int result;
    // Only the exact text "POST" posts; any other method, or none, becomes a GET with param as its
    // query.
    if (method == "POST") {
        int notJson = 0;
        result = client.Post(url, param, answer, std::string(), notJson);
    } else {
        if (!param.empty()) url += "?" + param;
        result = client.Get(url, answer, std::wstring(), std::string(), static_cast<int>(limitSeconds));
    }
    if (result != HttpResult::Ok) {
        // The page may send a token or a password as GET parameters: the query stays out of the log.
        WriteLog(L"%ls request error url:%ls, error code: %d", logTag.c_str(), Utf8ToWide(UrlWithoutQuery(url)).c_str(),
                 result);
        return kNetErrorReply;
    }
    return answer;
}

bool IsLoginFresh(const std::string& loginTs, int64_t nowSeconds, const WebAccountPolicy& policy) {
    if (loginTs.size() < policy.loginTsMinLength) return false;
    int64_t t = 0;
    // Reads the first ten digits as seconds, so a time in milliseconds works too: "1700000000123"
    // gives 1700000000. With a limit of 1500 it is fresh at 1700001499 and no longer at
    // 1700001500. A character other than a digit among the first ten makes the login stale.
    for (size_t i = 0; i < 10 && i < loginTs.size(); ++i) {
        char c = loginTs[i];
        if (c < '0' || c > '9') return false;
        t = t * 10 + (c - '0');
    }
    return nowSeconds - t < policy.sessionAgeLimit;
}

}  // namespace GAMELAUNCHER
