#include "ChannelFactory.h"
#include "ChannelIds.h"
#include "GameHallOstraGlimmoraChannelState.h"
#include "LauncherWndFamily.h"

// The channel states and launcher windows of the twenty-five op_ids belong to the channel
// subsystems; each registers its pair here with its op_id, in the order of ChannelIds.h.
void RegisterChannelStates() {
    ChannelStateFactory::Register("GAMELAUNCHER::GameHallOstraGlimmoraChannelState",
                                  ChannelIds::GameHallOstraGlimmora,
                                  [] { return new GAMELAUNCHER::GameHallOstraGlimmoraChannelState(); });
}
void RegisterLauncherWindows() {
    LauncherWndFactory::Register("GameHallOstraGlimmoraLauncherWnd", ChannelIds::GameHallOstraGlimmora,
                                 [] { return new GameHallOstraGlimmoraLauncherWnd(); });
}
