#pragma once
// The folder a game is installed into, shared by the update handlers: the update record's game
// folder, or, for an install that picks its own place ("open_auto_install_path" is "1"), the
// folder remembered in a settings file or else a new one on a fixed drive with room enough.
#include <initializer_list>
#include <string>

#include "install_files.h"
#include "update_params.h"

namespace GAMELAUNCHER {

// settingsPath is the hardConfig.ini that remembers the chosen folder ([GameInfo]
// "game_install_path"); folderName names a new folder ("qvgame_" + folderName) unless the update
// record carries its own folder name. Empty when no drive has room.
std::wstring GameInstallPathFor(const UpdateParams& params, const std::wstring& settingsPath,
                                const std::wstring& folderName);

// The first of the update's folders (made before, or to be made in their parents) that the system
// refuses this account to write; empty when it may write them all.
std::wstring FirstFolderWriteDenied(std::initializer_list<std::wstring> folders, InstallFiles& files);

}  // namespace GAMELAUNCHER
