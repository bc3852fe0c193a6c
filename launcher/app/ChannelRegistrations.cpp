#include "ChannelFactory.h"

// The channel states and launcher windows of the twenty-five op_ids belong to the channel
// subsystems; each registers its pair here with its op_id, in the order of ChannelIds.h.
void RegisterChannelStates() {}
void RegisterLauncherWindows() {}
