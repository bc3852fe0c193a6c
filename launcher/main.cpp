#include <windows.h>

#include "LauncherApp.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return LauncherMain(instance); }
