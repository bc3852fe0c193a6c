/*
 * Reads the emulator's install folder from the registry and derives the data folders from it.
 * Fixed subfolders hang directly off GetDataRoot, while the download, install and emulator folders
 * go through GetConfiguredPath, which also takes config.ini and a free-space minimum into account.
 * Nothing is cached here, so each call reads the registry again.
 */
#include "foundation/emulator_folders.h"

#include <windows.h>

#include "foundation/data_folder_rules.h"
#include "foundation/drives.h"
#include "foundation/exe_location.h"
#include "foundation/file_system.h"
#include "foundation/registry_key.h"

std::wstring GetBlueStacksFolder() {
    RegistryKey key;
    const bool readOnly = true;
    if (!key.Open(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\BlueStacks_tovani", &readOnly, false)) {
        return std::wstring();
    }
    std::wstring installDir;
    if (!key.QueryString(L"InstallDir", installDir)) return std::wstring();
    return BlueStacksFolderFromInstallDir(installDir);
}

std::wstring GetDataRoot() { return DataRootOf(GetBlueStacksFolder()); }

std::wstring GetCacheFolder() { return GetDataRoot() + L"cache\\"; }

std::wstring GetGameBagFolder() { return GetDataRoot() + L"gamebag\\"; }

std::wstring GetPluginFolder() { return GetDataRoot() + L"plugin\\"; }

std::wstring GetNewsFolder(int id) {
    std::wstring folder = GetDataRoot() + L"news\\";
    // An id of 0 or below selects the news folder itself; 7 gives news\7\.
    if (id > 0) folder += std::to_wstring(id) + L"\\";
    // The result of the creation is not passed on: the path is returned even when the folder could
    // not be made.
    if (!DirectoryExists(folder)) CreateDirectoryTree(folder);
    return folder;
}

std::wstring GetAccountFolder(const std::wstring& name) {
    return AccountFolderIn(GetDataRoot() + L"account\\", name);
}

std::wstring GetConfiguredPath(const std::wstring& key, uint64_t minimumFreeKb) {
    return ResolveConfiguredFolder(GetBlueStacksFolder(), GetExeDirectory() + L"config.ini", key,
                                   minimumFreeKb, WindowsDrives());
}

std::wstring GetDownloadFolder(const std::wstring& key, uint64_t minimumFreeKb) {
    return GetConfiguredPath(key, minimumFreeKb) + L"download\\";
}

std::wstring GetDownloadAppFolder() { return GetConfiguredPath(L"dl_path", 0) + L"download\\" + L"app\\"; }

std::wstring GetInstallFolder() { return GetConfiguredPath(L"dl_path", kDefaultDataFolderKb) + L"install\\"; }

std::wstring GetEmulatorFolder() {
    return GetConfiguredPath(L"dl_path", kDefaultDataFolderKb) + L"BlueStacks_tovani\\";
}
