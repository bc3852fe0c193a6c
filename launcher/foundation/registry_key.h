#pragma once
// One opened registry key and the free registry read and write functions.
#include <windows.h>

#include <string>

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens root\subKey in the 64-bit view, read-only when *readOnly is set (a null pointer means
    // read-write). When it is missing and create is set, creates it, non-volatile and in the same
    // view, so that a key made here (such as the Run key) survives a restart of Windows. False
    // when a key is open already, the root is null or the sub-key is empty.
    bool Open(HKEY root, const std::wstring& subKey, const bool* readOnly, bool create);
    void Close();

    // Only REG_SZ values of at most 511 characters; the text up to its first NUL.
    bool QueryString(const std::wstring& name, std::wstring& out);
    // Only REG_DWORD values of 4 bytes.
    bool QueryDword(const std::wstring& name, DWORD& out);
    // False for an empty text.
    bool SetString(const std::wstring& name, const std::wstring& text);
    bool SetDword(const std::wstring& name, DWORD value);
    // The caller's type, data and size as they are; false for null data.
    bool SetValue(const std::wstring& name, DWORD type, const void* data, DWORD size);
    // False for an empty name or a missing value.
    bool DeleteValue(const std::wstring& name);
    bool Flush();
    bool Save(const std::wstring& file);
    bool Restore(const std::wstring& file);

    HKEY root() const { return root_; }
    HKEY opened() const { return opened_; }

private:
    HKEY root_ = nullptr;
    HKEY opened_ = nullptr;
};

// Reads one value; the view flag (KEY_WOW64_32KEY or KEY_WOW64_64KEY) counts only on 64-bit
// Windows. 1 read, 0 not.
int RegReadValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD* type, void* data,
                 DWORD* size, REGSAM view);
// Creates or opens the key (non-volatile) and writes one value. 1 written, 0 not.
int RegWriteValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
                  DWORD size, REGSAM view);
// Writes a REG_SZ of at most 511 characters; a longer text is refused rather than cut.
bool RegSetStringValue(HKEY key, const std::wstring& name, const std::wstring& text);
// Deletes a key without sub-keys under HKEY_CURRENT_USER.
bool DeleteUserRegistryKey(const wchar_t* subKey);
