#pragma once
// The loader's start: data and log folders, one loader per logon session, the game-exit relay or
// the loader window. Returns the process's exit code.
#include <windows.h>

#include <string>

enum LoaderExitCode { kExitNormal = 0, kExitNoticeUndelivered = 100 };

int RunLoader(HINSTANCE instance);

// The instance handle kept at start (the window takes its icon from it).
HINSTANCE LoaderInstance();

// Runs the loader window with |commandText| until it ends (COM is initialised by the caller).
int RunLoaderWindow(HINSTANCE instance, const std::wstring& commandText);
