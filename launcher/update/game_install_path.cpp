/*
 * Settles where a game goes and remembers a newly chosen folder in the settings file, so that
 * later calls give the same answer; a separate check finds the first folder that refuses writing.
 */
#include "game_install_path.h"

#include <cstdint>

#include "foundation/drives.h"
#include "foundation/file_system.h"
#include "foundation/path_text.h"
#include "foundation/string_util.h"
#include "update_settings.h"

namespace GAMELAUNCHER {

std::wstring GameInstallPathFor(const UpdateParams& params, const std::wstring& settingsPath,
                                const std::wstring& folderName) {
    if (params.open_auto_install_path != "1") return Utf8ToWide(params.game_root_path);
    if (PathIsExistingFile(settingsPath)) {
        // A remembered folder wins over a new drive search; an empty value falls through to one.
        const std::wstring saved = ReadIniText(settingsPath, L"GameInfo", L"game_install_path", 512);
        if (!saved.empty()) return saved;
    }
    std::wstring root;
    // As KB this is 5 * 1024 * 1024, or 5 GB.
    uint64_t kb = 5242880;
    if (!SelectInstallDrive(root, kb) || root.empty()) return std::wstring();
    std::wstring folder = AppendTrailingBackslash(root);
    // With root "D:\" and folderName "abc", and no name in the record, the result is
    // "D:\qvgame_abc\game\".
    folder += params.merro_sdk_flodername.empty() ? L"qvgame_" + folderName
                                                  : std::wstring(params.merro_sdk_flodername);
    folder += L"\\game\\";
    // Kept before anything is installed, so a retry returns to this folder even if another drive
    // would now be chosen.
    WriteIniText(settingsPath, L"GameInfo", L"game_install_path", folder);
    return folder;
}

std::wstring FirstFolderWriteDenied(std::initializer_list<std::wstring> folders, InstallFiles& files) {
    // Checked in the caller's order, stopping at the first refusal.
    for (const std::wstring& folder : folders) {
        if (files.WriteDenied(folder)) return folder;
    }
    return std::wstring();
}

}  // namespace GAMELAUNCHER
