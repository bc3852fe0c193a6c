// Double of the maker's desktop client Marvane, as the Microsoft Store edition finds and starts it.
//   Marvane.exe --register      enters itself as installed for the current user (the Uninstall
//                               entry "marvane" with its InstallLocation, and the App Paths entry of
//                               MARVANE.EXE naming this file), as its installer would
//   Marvane.exe --unregister    removes those entries
//   Marvane.exe <arguments>     a start: records "start <arguments>" in marvane_client_starts.txt
//                               beside it (or the file QV_MARVANE_CLIENT_RECORD names) and ends
#include <windows.h>

#include <string>

#include "partner_sdk_record.h"

namespace {

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\marvane";
const wchar_t kAppPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\MARVANE.EXE";

bool WriteText(const wchar_t* path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    const std::wstring args = arguments ? arguments : L"";
    if (args == L"--register") {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        const bool ok = WriteText(kUninstall, L"InstallLocation", doubles::ModuleFolder()) &&
                        WriteText(kAppPath, nullptr, self);
        return ok ? 0 : 1;
    }
    if (args == L"--unregister") {
        RegDeleteTreeW(HKEY_CURRENT_USER, kUninstall);
        RegDeleteTreeW(HKEY_CURRENT_USER, kAppPath);
        return 0;
    }
    std::wstring path = doubles::EnvText(L"QV_MARVANE_CLIENT_RECORD");
    if (path.empty()) path = doubles::ModuleFolder() + L"marvane_client_starts.txt";
    doubles::AppendToFile(path, "start " + doubles::ToUtf8(args) + "\n");
    return 0;
}
