#pragma once
// The settings windows that the login page's onSet shows (start with Windows, what happens after
// the game, the install folder), shared by the web-account channels.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ChannelParams.h"

class WindowSet;
struct WindowSetParams;

namespace GAMELAUNCHER {

class ChannelHost;

// What a settings window needs of the run parameters and of the application (whether an update
// runs); a chosen game folder goes back into the run parameters.
std::shared_ptr<WindowSetParams> WebSettingsParams(ChannelHost& host, const std::shared_ptr<ChannelParams>& params,
                                                   const std::wstring& rootDirectory);

// Shows the window held in slot, making one with make when there is none (or the last one has been
// closed), owned by parent (may be null), centred and in front.
void ShowWebSettingsWindow(WindowSet*& slot, const std::function<WindowSet*()>& make, HWND parent);
// The mobile game hall's form: the launcher's settings window without owner. folderName: the
// launcher's package folder (may be empty).
void ShowWebSettingsWindow(WindowSet*& slot, ChannelHost& host, const std::shared_ptr<ChannelParams>& params,
                           const std::wstring& rootDirectory, const std::wstring& folderName);
// Before the launcher window appears: forgets a window that has been closed, closes an open one.
void CloseWebSettingsWindow(WindowSet*& slot);

}  // namespace GAMELAUNCHER
