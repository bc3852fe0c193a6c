#pragma once
// The partner's login data in the answers of the Brisco and Pellow code exchanges: the game gets it
// whole (yl_msg, one line of JSON) and the player's account read from inside it (yl_account).
#include "ChannelParams.h"

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

// Keeps the login data of an answer in params: yl_msg when it is an object, yl_account when it
// holds loginResultJson.logininfo.account as a text. False unless both were kept.
bool KeepPartnerLoginData(const Json::Value& login, ChannelParams& params);

}  // namespace GAMELAUNCHER
