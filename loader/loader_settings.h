#pragma once
// What the loader keeps outside its window: setting.xml under the data folder, and the values that
// the game's installer left in its Uninstall key.
#include <string>

// <LocalAppData>\Glimmora\setting.xml; the data folder is created when missing.
std::wstring GetSettingFilePath();

bool SaveWindowIdSetting(std::wstring value, const std::wstring& path);
bool SaveLoginSourceSetting(std::wstring value, const std::wstring& path);
bool LoadWindowIdSetting(const std::wstring& path, std::wstring& result);
bool LoadLoginSourceSetting(const std::wstring& path, std::wstring& result);
// The class of the platform window saved beside pzwindowid; empty when it was no window.
bool SaveWindowClassSetting(const std::wstring& value, const std::wstring& path);
bool LoadWindowClassSetting(const std::wstring& path, std::wstring& result);
// The host (with an optional port) of the platform's game page; false when setting.xml names none
// or names something else than a host name with an optional port. The page receives the player's
// token and its host is the one the script bridge trusts: "evil.example/x?" would hand both to
// another site.
bool LoadPageHostSetting(const std::wstring& path, std::wstring& result);
// A host name (dot-separated labels of letters, digits and hyphens), optionally ":" and a port
// from 1 to 65535.
bool IsPageHost(const std::wstring& text);

// Writes or reads one child element of the document's root.
bool SaveSettingElement(const std::string& name, const std::wstring& value, const std::wstring& path);
bool LoadSettingElement(const std::string& name, const std::wstring& path, std::wstring& result);

// The install folder (with a trailing backslash) from the Uninstall key's DisplayIcon (quoted or
// not, with an icon index or environment variables); empty when the key or value is missing, or
// when it does not name the game's launcher or loader in a folder that holds the launcher.
std::wstring GetInstallDir(const std::wstring& gameCode);
// The Uninstall key's FileParam text; empty when missing.
std::wstring GetBagFileParam(const std::wstring& gameCode);
