/*
 * Reads, writes and deletes Windows registry values in two ways. A RegistryKey holds one open
 * handle in opened_: Open fills it, the other operations return false while it is null, and Close
 * or the destructor releases it. RegReadValue and RegWriteValue instead open a key, do one
 * operation and close it again, while RegSetStringValue works on a handle that stays the caller's.
 * Failures come back as false or 0, without the Windows error code.
 */
#include "foundation/registry_key.h"

#include <vector>

#include "foundation/os_version.h"

RegistryKey::~RegistryKey() { Close(); }

// A null readOnly asks for full access, the same as false. An object that already holds a key
// refuses a second Open until Close, so the first handle cannot leak.
bool RegistryKey::Open(HKEY root, const std::wstring& subKey, const bool* readOnly, bool create) {
    if (opened_ != nullptr || root == nullptr || subKey.empty()) return false;
    root_ = root;
    const bool ro = readOnly != nullptr && *readOnly;
    // The 64-bit view keeps a 32-bit process from being redirected to the WOW64 copy of the key.
    const REGSAM access = (ro ? KEY_READ : KEY_ALL_ACCESS) | KEY_WOW64_64KEY;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) == ERROR_SUCCESS) {
        opened_ = key;
        return true;
    }
    // Reached after any failed open, not just for a missing key.
    if (!create) return false;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    opened_ = key;
    return true;
}

void RegistryKey::Close() {
    if (opened_ != nullptr) RegCloseKey(opened_);
    opened_ = nullptr;
    root_ = nullptr;
}

bool RegistryKey::QueryString(const std::wstring& name, std::wstring& out) {
    if (opened_ == nullptr || name.empty()) return false;
    std::vector<wchar_t> area(1024, L'\0');  // 2,048 bytes, of which 1,024 are offered
    DWORD type = 0;
    // Counts bytes, so at most 512 characters are read and a longer value fails. The untouched
    // zeros behind them end a string that was stored without its NUL.
    DWORD size = 1024;
    if (RegQueryValueExW(opened_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(area.data()), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type != REG_SZ) return false;
    out.assign(area.data());
    return true;
}

bool RegistryKey::QueryDword(const std::wstring& name, DWORD& out) {
    if (opened_ == nullptr || name.empty()) return false;
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExW(opened_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type != REG_DWORD || size != 4) return false;
    out = value;
    return true;
}

bool RegistryKey::SetString(const std::wstring& name, const std::wstring& text) {
    if (opened_ == nullptr || text.empty()) return false;
    // Registry sizes are in bytes and include the terminator: "abc" gives (3 + 1) * 2 = 8.
    const DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(opened_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size) ==
           ERROR_SUCCESS;
}

bool RegistryKey::SetDword(const std::wstring& name, DWORD value) {
    if (opened_ == nullptr) return false;
    return RegSetValueExW(opened_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS;
}

bool RegistryKey::SetValue(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    if (opened_ == nullptr || data == nullptr) return false;
    return RegSetValueExW(opened_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteValue(const std::wstring& name) {
    if (opened_ == nullptr || name.empty()) return false;
    return RegDeleteValueW(opened_, name.c_str()) == ERROR_SUCCESS;
}

bool RegistryKey::Flush() { return opened_ != nullptr && RegFlushKey(opened_) == ERROR_SUCCESS; }

// Windows wants the backup privilege enabled for this and refuses a file that already exists.
bool RegistryKey::Save(const std::wstring& file) {
    if (opened_ == nullptr || file.empty()) return false;
    return RegSaveKeyW(opened_, file.c_str(), nullptr) == ERROR_SUCCESS;
}

// Replaces the content of the open key with that of the file; needs the restore privilege.
bool RegistryKey::Restore(const std::wstring& file) {
    if (opened_ == nullptr || file.empty()) return false;
    return RegRestoreKeyW(opened_, file.c_str(), 0) == ERROR_SUCCESS;
}

// On entry size holds the capacity of data in bytes, on return the bytes stored. The view flag is
// added on 64-bit Windows alone.
int RegReadValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD* type, void* data,
                 DWORD* size, REGSAM view) {
    REGSAM access = KEY_READ;
    if (Is64BitWindows()) access |= view;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) return 0;
    const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, type, static_cast<BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

int RegWriteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
                  DWORD size, REGSAM view) {
    REGSAM access = KEY_WRITE;
    if (Is64BitWindows()) access |= view;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return 0;
    }
    const LONG rc = RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? 1 : 0;
}

bool RegSetStringValue(HKEY key, const std::wstring& name, const std::wstring& text) {
    if (key == nullptr) return false;
    const std::wstring value(text.c_str());  // up to the first NUL, as "%s" would take it
    // 511 characters and the NUL make 1,024 bytes, just what QueryString can read back.
    if (value.size() > 511) return false;
    const DWORD size = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), size) ==
           ERROR_SUCCESS;
}

// RegDeleteKeyW fails on a key that still has subkeys, so a tree must be removed from its leaves
// up.
bool DeleteUserRegistryKey(const wchar_t* subKey) {
    if (subKey == nullptr || *subKey == L'\0') return false;
    return RegDeleteKeyW(HKEY_CURRENT_USER, subKey) == ERROR_SUCCESS;
}
