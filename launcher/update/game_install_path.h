#pragma once
// The folder a game is installed into, shared by the update handlers: the run parameters' game
// folder, or, for an install that picks its own place ("open_auto_install_path" is "1"), the
// folder remembered in a settings file or else a new one on a fixed drive with room enough.
#include <cstdint>
#include <string>

#include "foundation/drives.h"
#include "foundation/file_system.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "update_settings.h"

namespace GAMELAUNCHER {

// settingsPath is the hardConfig.ini that remembers the chosen folder ([GameInfo]
// "game_install_path"); folderName names a new folder ("qvgame_" + folderName) unless the run
// parameters carry their own folder name. Empty when no drive has room.
template <class Params>
std::wstring GameInstallPathFor(const Params& params, const std::wstring& settingsPath, const std::wstring& folderName) {
    if (params.open_auto_install_path != "1") return Utf8ToWide(params.game_root_path);
    if (PathIsExistingFile(settingsPath)) {
        const std::wstring saved = ReadIniText(settingsPath, L"GameInfo", L"game_install_path", 512);
        if (!saved.empty()) return saved;
    }
    std::wstring root;
    uint64_t kb = 5242880;
    if (!SelectInstallDrive(root, kb) || root.empty()) return std::wstring();
    std::wstring folder = AppendTrailingBackslash(root);
    folder += params.merro_sdk_flodername.empty() ? L"qvgame_" + folderName : std::wstring(params.merro_sdk_flodername);
    folder += L"\\game\\";
    WriteIniText(settingsPath, L"GameInfo", L"game_install_path", folder);
    return folder;
}

}  // namespace GAMELAUNCHER
