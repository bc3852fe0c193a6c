/*
 * Turns a login code into cookie text in steps that do not call one another: Address builds the
 * request, Fetch gets the answer's body, ReadData takes the data object out of it and AppendCookie
 * adds that object's texts to the cookie. No state is kept between the steps. MaskedForLog works
 * on the same body separately.
 */
#include "SembraExchange.h"

#include <json/json.h>

#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {
// The members whose texts log a player in; the log shows their length only.
const char* const kSecretMembers[] = {"auth", "account", "username"};
}  // namespace

std::string SembraExchange::Address(const std::string& connector, const std::string& code) {
    return connector + "?code=" + UrlEncodeForm(code);
}

bool SembraExchange::Fetch(const std::string& address, std::string& body, int timeLimitSeconds) {
    HttpClient client;
    return client.Get(address, body, std::wstring(), std::string(), timeLimitSeconds) == HttpResult::Ok;
}

bool SembraExchange::ReadData(const std::string& body, Json::Value& data) {
    Json::Value root;
    std::string reason;
    if (!ParseJsonValue(body, &root, &reason)) {
        if (!body.empty())
            WriteLog(L"[sembra] the connector's answer does not parse: %ls", Utf8ToWide(reason).c_str());
        return false;
    }
    // The order matters: jsoncpp reads a member by name only from an object or a null value.
    if (!root.isObject() || !root["data"].isObject()) return false;
    data = root["data"];
    return true;
}

SembraExchange::CookieFacts SembraExchange::AppendCookie(const Json::Value& data, const char* assign,
                                                         std::string& cookie) {
    CookieFacts facts;
    auto text = [&](const char* key, std::string& out) {
        const Json::Value& v = data[key];
        if (!v.isString()) return false;
        out = v.asString();
        return true;
    };
    std::string value;
    if (text("nickname", value)) cookie += std::string("oxlo_UNICKNAME") + assign + UrlEncodeForm(value) + ";";
    if (text("username", value)) cookie += std::string("oxlo_external_account") + assign + value + ";";
    if (text("auth", value)) {
        cookie += std::string("oxlo_UAUTH") + assign + value + ";";
        facts.auth = true;
    }
    if (text("account", value)) {
        // With assign "=" and an account of "a1" this adds "oxlo_ACCOUNT=a1" and no ";", so a text
        // appended later needs its own separator.
        cookie += std::string("oxlo_ACCOUNT") + assign + value;
        facts.account = true;
        facts.emptyAccount = value.empty();
    }
    return facts;
}

std::string SembraExchange::MaskedForLog(const std::string& body) {
    Json::Value root;
    if (!ParseJsonValue(body, &root) || !root.isObject())
        return "(" + std::to_string(body.size()) + " bytes, no JSON object)";
    if (root["data"].isObject()) {
        Json::Value& data = root["data"];
        for (const char* key : kSecretMembers) {
            // isMember comes first because data is not const: data[key] on an absent key would add
            // a null member that then shows in the log. A text of 12 bytes becomes "***(12)".
            if (data.isMember(key) && data[key].isString()) data[key] = "***(" + std::to_string(data[key].asString().size()) + ")";
        }
    }
    Json::FastWriter writer;
    std::string out = writer.write(root);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace GAMELAUNCHER
