#include <windows.h>

#include "ChannelRegistrations.h"
#include "LauncherApp.h"

// The composition root: the channels this build holds are registered before the run.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    return LauncherMain(instance, RegisterChannels());
}
