#pragma once
// The launch-parameter members that the web-account channels add to the common ones: the game's
// extra parameters, the pay and server keys, the player's id and the account service's settings.
#include <json/json.h>

#include "ChannelParams.h"

namespace GAMELAUNCHER {

void AddWebAccountLaunchKeys(Json::Value& launch, const ChannelParams& params);

}  // namespace GAMELAUNCHER
