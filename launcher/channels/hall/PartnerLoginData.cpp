/*
 * Stores a login object as JSON text, then looks for the account inside it, so a false return can
 * leave yl_msg replaced while yl_account keeps its old value.
 */
#include "PartnerLoginData.h"

#include <json/json.h>

namespace GAMELAUNCHER {

bool KeepPartnerLoginData(const Json::Value& login, ChannelParams& params) {
    if (!login.isObject()) return false;
    params.yl_msg = Json::FastWriter().write(login);
    const Json::Value& result = login["loginResultJson"];
    const Json::Value& info = result.isObject() ? result["logininfo"] : Json::Value::nullSingleton();
    const Json::Value& account = info.isObject() ? info["account"] : Json::Value::nullSingleton();
    if (!account.isString()) return false;
    params.yl_account = account.asString();
    return true;
}

}  // namespace GAMELAUNCHER
