#pragma once
// The data folders of the emulator edition: everything hangs below the emulator's install
// folder (from the registry) or below a download root remembered in config.ini next to the
// executable. The text rules are pure functions; the folder choice runs over
// ResolveConfiguredFolder (data_folder_rules.h), which the tests drive with scratch inputs.
#include <cstdint>
#include <string>

// The emulator's InstallDir with every "BlueStacks_tovani\ProgramFiles\" removed.
std::wstring BlueStacksFolderFromInstallDir(const std::wstring& installDir);
// The folder text cut after its last "\" (unchanged when it holds none).
std::wstring DataRootOf(const std::wstring& blueStacksFolder);

#ifdef _WIN32
// BlueStacksFolderFromInstallDir of the REG_SZ "InstallDir" of HKLM
// Software\Wow6432Node\BlueStacks_tovani; empty when the key or value is missing.
std::wstring GetBlueStacksFolder();
std::wstring GetDataRoot();
// GetDataRoot followed by "cache\", "gamebag\" or "plugin\" (not created).
std::wstring GetCacheFolder();
std::wstring GetGameBagFolder();
std::wstring GetPluginFolder();
// GetDataRoot + "news\" and, for an id above 0, the id and "\"; created when missing.
std::wstring GetNewsFolder(int id);
// The account's folder below GetDataRoot + "account\" (AccountFolderIn).
std::wstring GetAccountFolder(const std::wstring& name);
// The data folder remembered as key in config.ini next to the executable, preferring the
// emulator's folder; minimumFreeKb 0 stands for 5 GiB (ResolveConfiguredFolder).
std::wstring GetConfiguredPath(const std::wstring& key, uint64_t minimumFreeKb);
// GetConfiguredPath + "download\".
std::wstring GetDownloadFolder(const std::wstring& key, uint64_t minimumFreeKb);
// GetConfiguredPath("dl_path", 0) + "download\app\".
std::wstring GetDownloadAppFolder();
// GetConfiguredPath("dl_path", 5 GiB) + "install\" or + "BlueStacks_tovani\".
std::wstring GetInstallFolder();
std::wstring GetEmulatorFolder();
#endif
