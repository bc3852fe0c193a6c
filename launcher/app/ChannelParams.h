#pragma once
// The per-run record built from res\data\init.dat and the machine, shared by shared pointer with the
// channel state, the update handlers, the progress ticker and the reporter.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LaunchStatus.h"
#include "stop_event.h"

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

using LauncherResult = int;

struct ChannelParams {
    int32_t test = 0;
    int32_t reserved_int2 = -1;
    int32_t version_request_attempts = 2;
    int32_t reserved_int4 = 3000;
    std::string sguid;
    std::string version_info_url;
    std::string update_request_url;
    std::string game_root_path;
    std::function<void(LauncherResult)> result_callback;
    std::function<void(int, int64_t, int64_t)> progress_callback;
    std::function<void(uint16_t)> state_callback;
    std::function<void(int64_t)> speed_callback;
    std::function<void()> launch_timeout_callback;
    std::function<void(const std::wstring&)> status_text_callback;
    StopEvent update_stop_event{true};
    StopEvent* extra_stop_event = nullptr;
    // game record
    int32_t game_type = 0;
    std::string game_id, game_name, exe_name;
    // version record
    std::string version;
    std::string sdk_version;
    int32_t ver_code = 0;
    // channel record
    std::string op_id, acc_system_id, op_game_id, op_game_id_other, op_game_name, op_name;
    std::string channel_id;
    std::string app_id, op_app_id, op_app_key;
    // user record
    std::string user_id;
    std::string user_text2;
    std::string user_key;
    int32_t bind_flag = 0;
    std::string bind_domain;
    int32_t user_int = 0;
    // run-time
    LaunchStatus launch_status = 0;
    int64_t download_speed = 0;
    int64_t downloaded_bytes = 0;
    int64_t total_bytes = 0;
    // The drive an update lacked room on, and how many more bytes it needs free (result 107).
    std::wstring room_volume;
    uint64_t room_needed = 0;
    std::string os;
    std::string screen_resolution;
    std::string device_id;
    std::string device_name;
    std::string lang;
    std::string conf_id, sdk_id, main_domain, scheme_id, package_id, srv_url, role_url, xsdk_app_id, xsdk_key;
    std::string anti_addict_url;
    std::string anti_addict_salt;
    // The ads attribution endpoint of a deployment; empty: the build's.
    std::string ads_url;
    std::string patch_update, open_auto_install_path;
    std::string unzip_seconds;
    std::string bizid, pay_url, notify_url, sembra_url, exe_extra_parame, kyr_pay_url, kyr_server_id;
    std::string yl_msg, yl_account;
    std::string collect_url, update_url;
    std::string report_extra_7;
    std::string dump_url, game_dump_dir, game_dump_fileextend, branch_id, micro_up_url, palvo_sandbox,
        merro_sdk_appid, merro_sdk_appkey, merro_sdk_appsecret, merro_sdk_url, merro_sdk_token,
        merro_sdk_to_download, merro_sdk_privacy_policy, merro_sdk_service_agreement;
    std::string timestamp;
    std::wstring merro_sdk_flodername;
    std::string merro_sdk_qrmobile_opid, merro_sdk_qrmobile_opgameid;
    std::string zt_paycallback_id, zt_exit_advertise, game_officialweb;
    // The Dunmore SDK's login: the partner's business id and its key (PKCS#8, base64 on one line).
    // Settings of the partner's, never logged.
    std::string dunmore_sdk_bizid = "1199000373";
    std::string dunmore_sdk_key;
};

// A key of init.dat that the record reads, given with a value of another JSON type than a text.
struct InitDataTypeError {
    std::string key;
    std::string type;  // "a number", "true or false", "null", "an array" or "an object"
};

// Parses a deciphered init.dat text (padding after the object allowed) into the record. False when
// the text is no JSON object (or begins with a byte-order mark); then nothing has been stored.
bool ApplyInitData(const std::string& text, ChannelParams& params, bool* hasCollectUrl = nullptr,
                   std::vector<InitDataTypeError>* typeErrors = nullptr);
// Takes the keys of init.dat's object into the record. String members only; any other JSON type
// leaves the field as it is, and the key is listed in typeErrors (when given). Also returns whether
// the file names a collect URL.
void ApplyInitDataObject(const Json::Value& root, ChannelParams& params, bool* hasCollectUrl = nullptr,
                         std::vector<InitDataTypeError>* typeErrors = nullptr);

// The leading decimal digits of a text as an integer (leading blanks and a sign allowed), 0 when none.
int32_t ParseLeadingInt(const std::string& text);

}  // namespace GAMELAUNCHER
