/*
 * Builds the launch text of a store edition that reads no arguments, adding its own keys in a
 * callback handed to BuildLaunchText.
 */
#include "EpicChannelState.h"

#include <json/json.h>

namespace GAMELAUNCHER {

EpicChannelState::EpicChannelState(ChannelSeams seams) : StoreEditionChannelState(seams) {}
EpicChannelState::~EpicChannelState() = default;

ArgsRule EpicChannelState::ArgumentRule() const {
    ArgsRule rule;
    rule.form = ArgsForm::NotRead;  // the store passes nothing of the player
    return rule;
}

std::string EpicChannelState::BuildGameParams() {
    return BuildLaunchText([this](Json::Value& v) {
        const ChannelParams empty;
        // Without channel params p refers to the default object above, which must outlive it, so
        // the keys below are still written, with default values.
        const ChannelParams& p = m_spParams ? *m_spParams : empty;
        v["user_id"] = p.user_id;  // never filled in this edition
        AddBindKeys(v);
        v["kyr_server_id"] = p.kyr_server_id;
        v["merro_sdk_appid"] = p.merro_sdk_appid;
        v["merro_sdk_appsecret"] = p.merro_sdk_appsecret;
        v["merro_sdk_appkey"] = p.merro_sdk_appkey;
        v["merro_sdk_url"] = p.merro_sdk_url;
        v["merro_sdk_token"] = p.merro_sdk_token;
    });
}

}  // namespace GAMELAUNCHER
