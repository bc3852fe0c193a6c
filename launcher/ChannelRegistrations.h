#pragma once
// The composition root's table of the channels this build holds: each op_id's channel state and
// launcher window, registered in the application core's two factories (ChannelFactory.h). The
// program's entry point registers them before the run; test programs that need the whole table
// call the same functions.
#include "LauncherApp.h"

void RegisterChannelStates();
void RegisterLauncherWindows();
// Both tables, and the channels' services the application hands on to the launcher windows.
ChannelServices RegisterChannels();
