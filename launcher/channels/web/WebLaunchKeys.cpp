/*
 * Copies eight run parameters unchanged into the launch JSON, each under a member named like its
 * field, so a member already there is overwritten.
 */
#include "WebLaunchKeys.h"

namespace GAMELAUNCHER {

void AddWebAccountLaunchKeys(Json::Value& v, const ChannelParams& p) {
    v["exe_extra_parame"] = p.exe_extra_parame;
    v["kyr_pay_url"] = p.kyr_pay_url;
    v["kyr_server_id"] = p.kyr_server_id;
    v["user_id"] = p.user_id;
    v["merro_sdk_appid"] = p.merro_sdk_appid;
    v["merro_sdk_appkey"] = p.merro_sdk_appkey;
    v["merro_sdk_appsecret"] = p.merro_sdk_appsecret;
    v["merro_sdk_url"] = p.merro_sdk_url;
}

}  // namespace GAMELAUNCHER
