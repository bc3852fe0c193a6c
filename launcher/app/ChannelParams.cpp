/*
 * Turns the JSON text of init.dat into fields of the ChannelParams record. ApplyInitData parses
 * the text and hands the resulting object to ApplyInitDataObject, which copies one key after
 * another through two small lambdas: one checks that the value is a text, the other stores it.
 * Keys are independent of each other, so a bad one costs only its own field. Fields whose key is
 * absent keep what the record held before, including its defaults.
 */
#include "ChannelParams.h"

#include <cctype>
#include <climits>

#include "InitDataReader.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {

int32_t ParseLeadingInt(const std::string& text) {
    // The casts to unsigned char are needed because isspace and isdigit are undefined for negative
    // values, which bytes of non-ASCII text can have. " -12abc" gives -12, while "- 5" gives 0
    // because the digits must follow the sign directly.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping just past INT_MAX + 1 keeps a long run of digits from overflowing value. The
        // extra 1 leaves room for the lowest negative: "-2147483648" passes whole, while
        // "2147483648" is clamped to 2147483647 below.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int32_t>(value);
}

namespace {

const char* JsonTypeName(const Json::Value& v) {
    switch (v.type()) {
        case Json::nullValue: return "null";
        case Json::booleanValue: return "true or false";
        case Json::arrayValue: return "an array";
        case Json::objectValue: return "an object";
        // Integers and reals both end here. A text would too, but isText calls this only once
        // isString has failed.
        default: return "a number";
    }
}

}  // namespace

// typeErrors is appended to, not cleared, and hasCollectUrl is only ever set to true, so the
// caller must start it at false.
bool ApplyInitData(const std::string& text, ChannelParams& p, bool* hasCollectUrl,
                   std::vector<InitDataTypeError>* typeErrors) {
    Json::Value root;
    if (initdata::ParseObject(text, root) != initdata::Fault::None) return false;
    ApplyInitDataObject(root, p, hasCollectUrl, typeErrors);
    return true;
}

// root must be an object, as ParseObject ensures for ApplyInitData; JsonCpp's lookup by key does
// not accept an array or a plain value.
void ApplyInitDataObject(const Json::Value& root, ChannelParams& p, bool* hasCollectUrl,
                         std::vector<InitDataTypeError>* typeErrors) {
    // Read through a const reference: the other operator[] adds the members it does not find.
    // A value of another type is left out, as if the key were absent; the caller names it in the
    // log, since "op_id": 3833 (a number) otherwise ends the start without a word on the cause.
    auto isText = [&root, typeErrors](const char* key) {
        const Json::Value& v = root[key];
        if (v.isString()) return true;
        // A missing key reads as a null value, just like an explicit null. isMember tells them
        // apart, so "op_id": null is listed and an absent op_id is not.
        if (typeErrors && root.isMember(key)) typeErrors->push_back({key, JsonTypeName(v)});
        return false;
    };
    // An empty text is still a text and replaces the field: "dunmore_sdk_bizid": "" wipes the
    // default that ChannelParams sets.
    auto take = [&root, &isText](const char* key, std::string& field) {
        if (isText(key)) field = root[key].asString();
    };
    take("game_id", p.game_id);
    take("game_name", p.game_name);
    take("op_id", p.op_id);
    take("acc_system_id", p.acc_system_id);
    take("op_game_id", p.op_game_id);
    take("op_game_id_other", p.op_game_id_other);
    take("op_game_name", p.op_game_name);
    take("op_app_id", p.op_app_id);
    take("op_app_key", p.op_app_key);
    take("app_id", p.app_id);
    take("op_name", p.op_name);
    take("exe_name", p.exe_name);
    if (isText("collect_url")) {
        p.collect_url = root["collect_url"].asString();
        // Set even when the URL is empty, since it records that the key was given as a text.
        if (hasCollectUrl) *hasCollectUrl = true;
    }
    take("update_url", p.update_url);
    take("conf_id", p.conf_id);
    take("sdk_id", p.sdk_id);
    take("scheme_id", p.scheme_id);
    take("package_id", p.package_id);
    take("xsdk_app_id", p.xsdk_app_id);
    take("xsdk_key", p.xsdk_key);
    // Also given as text: "1" stores 1, a bare 1 is skipped and listed as a number, and "abc"
    // stores 0 over the earlier value.
    if (isText("bind_flag")) p.bind_flag = ParseLeadingInt(root["bind_flag"].asString());
    take("bind_domain", p.bind_domain);
    take("main_domain", p.main_domain);
    take("srv_url", p.srv_url);
    take("role_url", p.role_url);
    take("patch_update", p.patch_update);
    take("open_auto_install_path", p.open_auto_install_path);
    take("bizid", p.bizid);
    take("pay_url", p.pay_url);
    take("notify_url", p.notify_url);
    take("sembra_url", p.sembra_url);
    take("exe_extra_parame", p.exe_extra_parame);
    take("kyr_pay_url", p.kyr_pay_url);
    take("kyr_server_id", p.kyr_server_id);
    take("dump_url", p.dump_url);
    take("branch_id", p.branch_id);
    take("game_dump_dir", p.game_dump_dir);
    take("game_dump_fileextend", p.game_dump_fileextend);
    take("micro_up_url", p.micro_up_url);
    take("merro_sdk_appid", p.merro_sdk_appid);
    take("merro_sdk_appkey", p.merro_sdk_appkey);
    take("merro_sdk_appsecret", p.merro_sdk_appsecret);
    take("merro_sdk_url", p.merro_sdk_url);
    take("merro_sdk_token", p.merro_sdk_token);
    take("palvo_sandbox", p.palvo_sandbox);
    take("merro_sdk_to_download", p.merro_sdk_to_download);
    take("merro_sdk_privacy_policy", p.merro_sdk_privacy_policy);
    take("merro_sdk_service_agreement", p.merro_sdk_service_agreement);
    if (isText("merro_sdk_flodername")) {
#ifdef _WIN32
        p.merro_sdk_flodername = Utf8ToWide(root["merro_sdk_flodername"].asString());
#else
        // Natively only initdat_tool reads the record, for the types of its keys: no folder is made
        // from this name there.
        const std::string name = root["merro_sdk_flodername"].asString();
        p.merro_sdk_flodername.assign(name.begin(), name.end());
#endif
    }
    take("zt_paycallback_id", p.zt_paycallback_id);
    take("zt_exit_advertise", p.zt_exit_advertise);
    take("game_officialweb", p.game_officialweb);
    take("dunmore_sdk_bizid", p.dunmore_sdk_bizid);
    take("dunmore_sdk_key", p.dunmore_sdk_key);
    // The anti-addiction service of a deployment: its address (the built-in one otherwise) and the
    // salt of its signature, which no build carries.
    take("anti_addict_url", p.anti_addict_url);
    take("anti_addict_salt", p.anti_addict_salt);
    take("ads_url", p.ads_url);
}

}  // namespace GAMELAUNCHER
