/*
 * Turns starting with Windows on and off for the current user, keeping a flag in an ini file
 * beside the registry value that Windows acts on. The short forms fill in the running program's
 * own paths and pass on to the For forms, which do the work.
 */
#include "foundation/auto_start.h"

#include <windows.h>

#include "foundation/exe_location.h"
#include "foundation/registry_key.h"

const wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

namespace {
// Joined without a separator, so the folder has to end in a backslash.
std::wstring OwnConfigIni() { return GetExeDirectory() + L"config.ini"; }
}  // namespace

std::wstring AutoStartCommand(const std::wstring& exePath, const std::wstring& arguments) {
    // The quotes keep a path with blanks in one piece.
    return L"\"" + exePath + L"\"  " + arguments;
}

bool EnableAutoStartFor(const std::wstring& exePath, const std::wstring& configIni, const std::wstring& arguments,
                        const std::wstring& name) {
    WritePrivateProfileStringW(L"General", L"auto_startup", L"1", configIni.c_str());
    HKEY key = nullptr;
    // Opens the key, or creates it when missing; the disabling side only opens it.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const bool written = RegSetStringValue(key, name, AutoStartCommand(exePath, arguments));
    RegCloseKey(key);
    return written;
}

bool DisableAutoStartFor(const std::wstring& configIni, const std::wstring& name) {
    WritePrivateProfileStringW(L"General", L"auto_startup", L"0", configIni.c_str());
    RegistryKey run;
    const bool readOnly = false;
    if (!run.Open(HKEY_CURRENT_USER, kRunKeyPath, &readOnly, false)) return false;
    return run.DeleteValue(name);
}

bool EnableAutoStart(const std::wstring& arguments, const std::wstring& name) {
    return EnableAutoStartFor(GetExePath(), OwnConfigIni(), arguments, name);
}

bool DisableAutoStart(const std::wstring& name) { return DisableAutoStartFor(OwnConfigIni(), name); }
