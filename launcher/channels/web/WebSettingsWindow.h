#pragma once
// The settings window that the login page's onSet shows (start with Windows, what happens after the
// game, the install folder), shared by the web-account channels.
#include <memory>
#include <string>

#include "ChannelParams.h"

class WindowSet;

namespace GAMELAUNCHER {

// Shows the window held in slot, making one when there is none (or the last one has been closed),
// centred and in front. folderName: the launcher's package folder (may be empty).
void ShowWebSettingsWindow(WindowSet*& slot, const std::shared_ptr<ChannelParams>& params,
                           const std::wstring& rootDirectory, const std::wstring& folderName);
// Before the launcher window appears: forgets a window that has been closed, closes an open one.
void CloseWebSettingsWindow(WindowSet*& slot);

}  // namespace GAMELAUNCHER
