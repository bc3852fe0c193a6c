// Double of an advertising campaign's installer: it leaves the campaign's data where the launcher
// reads it, HKEY_CURRENT_USER\Software\Microsoft\<name>\adsdata with the values ad_id, source_type
// and source_value (REG_SZ).
//   ads_campaign.exe <name> <ad_id> <source_type> <source_value>
// Exit code 0 when the four values were written, 2 on a wrong command line, 1 otherwise.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 5 || argv[1][0] == L'\0') return 2;
    std::wstring path = std::wstring(L"Software\\Microsoft\\") + argv[1] + L"\\adsdata";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    const wchar_t* names[] = {L"ad_id", L"source_type", L"source_value"};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        const wchar_t* value = argv[2 + i];
        DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t));
        ok = RegSetValueExW(key, names[i], 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS && ok;
    }
    RegCloseKey(key);
    return ok ? 0 : 1;
}
