/*
 * Builds the desktop client's folder paths from the Windows application-data folders and from the
 * download root in config.ini. The data root leads to the client folder, whose config.ini gives
 * the download root, and the install, plugin and game folders hang below that. Returned paths end
 * in a backslash, so callers append names directly. Application-data paths are cached in function
 * statics, while the download root is resolved again on each call.
 */
#include "foundation/desktop_client_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/data_folder_rules.h"
#include "foundation/drives.h"
#include "foundation/file_system.h"

namespace {

const wchar_t kClientSub[] = L"TovaniDesktop\\";

// The text comes back without a trailing backslash, and a failed lookup gives an empty text so
// that the next candidate can be tried.
std::wstring ShellFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return std::wstring();
    return buf;
}

std::wstring FirstNonEmpty(int a, int b, int c) {
    for (int csidl : {a, b, c}) {
        const std::wstring folder = ShellFolder(csidl);
        if (!folder.empty()) return folder;
    }
    return std::wstring();
}

// An existing directory by its attributes (a file of that name does not count).
bool IsExistingDirectory(const std::wstring& folder) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data) &&
           (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns its own argument, so the result must be copied before a temporary passed in dies; the
// callers here do that by assigning it to their cache.
const std::wstring& Created(const std::wstring& folder) {
    if (!folder.empty() && !IsExistingDirectory(folder)) CreateDirectoryTree(folder);
    return folder;
}

}  // namespace

std::wstring GetDesktopClientDataRoot() {
    static std::wstring cached;
    // An empty result is not kept as final: when no folder was found, the next call looks again.
    if (cached.empty()) {
        const std::wstring base = FirstNonEmpty(CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_APPDATA);
        if (!base.empty()) cached = Created(base + L"\\");
    }
    return cached;
}

std::wstring GetDesktopClientFolder(const std::wstring& sub) {
    static std::wstring cached;
    // Only the first caller's sub counts. The functions here all pass kClientSub, and a different
    // first value would move config.ini and every folder derived from it.
    if (cached.empty()) cached = Created(GetDesktopClientDataRoot() + sub);
    return cached;
}

std::wstring GetDataRootSubfolder(const std::wstring& sub) {
    static std::wstring cached;
    if (cached.empty()) cached = Created(GetDesktopClientDataRoot() + sub);
    return cached;
}

std::wstring GetDesktopClientRoamingFolder() {
    static std::wstring cached;
    if (cached.empty()) {
        const std::wstring base = FirstNonEmpty(CSIDL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA);
        if (!base.empty()) cached = Created(base + L"\\" + kClientSub);
    }
    return cached;
}

std::wstring GetPlatformGamebagFolder() {
    static std::wstring cached;
    if (cached.empty()) cached = Created(GetDesktopClientDataRoot() + L"Marvane\\gamebag\\");
    return cached;
}

std::wstring GetDesktopClientGamebagFolder() { return GetDesktopClientFolder(kClientSub) + L"gamebag\\"; }

std::wstring GetDesktopClientAccountFolder(const std::wstring& userId) {
    return AccountFolderIn(GetDesktopClientFolder(kClientSub) + L"account\\", userId);
}

std::wstring ResolveDesktopClientDownloadRoot(const std::wstring& key, uint64_t& kb) {
    // The empty preferred folder is never usable, so the choice starts with the value stored in
    // config.ini.
    return ResolveConfiguredFolder(std::wstring(), GetDesktopClientFolder(kClientSub) + L"config.ini", key,
                                   kb, WindowsDrives());
}

std::wstring GetDesktopClientDownloadFolder(const std::wstring& key, uint64_t& kb) {
    return ResolveDesktopClientDownloadRoot(key, kb) + L"download\\";
}

std::wstring GetDesktopClientAppDownloadFolder() {
    // 0 asks for the default space, so a drive is chosen by the same 5 GiB as in the install
    // folder below.
    uint64_t kb = 0;
    return ResolveDesktopClientDownloadRoot(L"dl_path", kb) + L"download\\" + L"app\\";
}

std::wstring GetDesktopClientInstallFolder() {
    uint64_t kb = kDefaultDataFolderKb;
    return ResolveDesktopClientDownloadRoot(L"dl_path", kb) + L"install\\";
}

std::wstring GetDesktopClientEmulatorFolder() {
    uint64_t kb = kDefaultDataFolderKb;
    return ResolveDesktopClientDownloadRoot(L"dl_path", kb) + L"BlueStacks_tovani\\";
}

std::wstring GamePluginFolderIn(const std::wstring& installFolder, const std::wstring& gameId,
                                const std::wstring& subId) {
    // With install folder "d:\install\" and game "12" this gives "d:\install\plugin\12\", and the
    // sub id is ignored for every game but "346".
    const std::wstring game = installFolder + L"plugin\\" + gameId + L"\\";
    if (gameId != L"346") return game;
    // When the known folder is missing, neither special case applies and the sub id becomes a
    // level of its own, as in "plugin\346\2625310001\".
    if (subId == L"2625310001" && DirectoryExists(game + L"app\\")) return game;
    if (subId == L"2625410001" && DirectoryExists(game + L"9999\\")) return game + L"9999\\";
    return subId.empty() ? game : game + subId + L"\\";
}

std::wstring GetGamePluginFolder(const std::wstring& gameId, const std::wstring& subId) {
    return GamePluginFolderIn(GetDesktopClientInstallFolder(), gameId, subId);
}

std::wstring GetGameInstallFolder(const std::wstring& gameId, const std::wstring& subId) {
    if (gameId == L"3000219") return L"\\THORNE\\GameLauncher\\";
    return GetGamePluginFolder(gameId, subId) + L"app\\";
}
