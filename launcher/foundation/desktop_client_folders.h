#pragma once
// The folders of the maker's desktop client: TovaniDesktop\ below the local application-data
// folder, its config.ini with the download root "dl_path", and the install, download, plugin,
// account and gamebag folders derived from them. The cached ones are asked for once and kept
// for the life of the process. The rules with choices run over given inputs (the *In forms)
// so tests can drive them with scratch folders and an invented drive list.
#include <cstdint>
#include <string>

#ifdef _WIN32
// The plugin folder of a game below installFolder (a text ending in "\"): installFolder +
// "plugin\" + gameId + "\", with game "346"'s two known sub ids kept in their own places when
// those folders exist, and any other non-empty sub id as one more level.
std::wstring GamePluginFolderIn(const std::wstring& installFolder, const std::wstring& gameId,
                                const std::wstring& subId);

// The first non-empty of the local, the machine-wide and the roaming application-data folder,
// followed by "\"; created when missing; kept once read.
std::wstring GetDesktopClientDataRoot();
// GetDesktopClientDataRoot + sub, created when missing. The first call's folder is kept and
// returned to every later call, whatever sub they pass.
std::wstring GetDesktopClientFolder(const std::wstring& sub);
// The same with a cache of its own.
std::wstring GetDataRootSubfolder(const std::wstring& sub);
// The first non-empty of the roaming, machine-wide and local application-data folder +
// "\TovaniDesktop\"; created when missing; kept once read.
std::wstring GetDesktopClientRoamingFolder();
// GetDesktopClientDataRoot + "Marvane\gamebag\"; created when missing; kept once read.
std::wstring GetPlatformGamebagFolder();
// GetDesktopClientFolder("TovaniDesktop\") + "gamebag\" (not created).
std::wstring GetDesktopClientGamebagFolder();
// The user's folder below GetDesktopClientFolder("TovaniDesktop\") + "account\" (AccountFolderIn).
std::wstring GetDesktopClientAccountFolder(const std::wstring& userId);
// The download root remembered as key in the client's config.ini, chosen again when unusable
// (ResolveConfiguredFolder without a preferred folder); kb as there.
std::wstring ResolveDesktopClientDownloadRoot(const std::wstring& key, uint64_t& kb);
// ResolveDesktopClientDownloadRoot + "download\".
std::wstring GetDesktopClientDownloadFolder(const std::wstring& key, uint64_t& kb);
// ResolveDesktopClientDownloadRoot("dl_path", 0) + "download\app\".
std::wstring GetDesktopClientAppDownloadFolder();
// ResolveDesktopClientDownloadRoot("dl_path", 5 GiB) + "install\" or + "BlueStacks_tovani\".
std::wstring GetDesktopClientInstallFolder();
std::wstring GetDesktopClientEmulatorFolder();
// GamePluginFolderIn(GetDesktopClientInstallFolder(), gameId, subId).
std::wstring GetGamePluginFolder(const std::wstring& gameId, const std::wstring& subId);
// "\THORNE\GameLauncher\" (from the root of the current drive) for game "3000219"; otherwise
// GetGamePluginFolder + "app\".
std::wstring GetGameInstallFolder(const std::wstring& gameId, const std::wstring& subId);
#endif
