/*
 * Wraps Win32 path and code-page calls for the loader, turning their buffers into strings. Both
 * conversions measure first, then fill a buffer of that size.
 */
#include "common_utils.h"

#include <shlobj.h>

#include <vector>

std::wstring GetModuleDir() {
    wchar_t path[MAX_PATH] = {};
    DWORD len = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short, so it is refused rather than yielding a
    // wrong folder.
    if (len == 0 || len >= MAX_PATH) return std::wstring();
    std::wstring dir(path, len);
    size_t pos = dir.find_last_of(L'\\');
    // The backslash goes too: C:\a\b.exe gives C:\a, so callers add their own separator.
    if (pos != std::wstring::npos) dir.erase(pos);
    return dir;
}

std::wstring GetLocalAppDataDir() {
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE)) return std::wstring();
    return path;
}

std::wstring MultiByteToWide(const std::string& text) { return MultiByteToWide(CP_ACP, text); }

std::wstring MultiByteToWide(UINT codePage, const std::string& text) {
    // The text counts up to its first zero byte, like a C string.
    std::string s(text.c_str());
    if (s.empty()) return std::wstring();
    // Length -1 includes the terminating zero in the count: "ab" needs 3.
    int needed = ::MultiByteToWideChar(codePage, 0, s.c_str(), -1, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::vector<wchar_t> buf(static_cast<size_t>(needed) + 1, L'\0');
    if (::MultiByteToWideChar(codePage, 0, s.c_str(), -1, buf.data(), needed) <= 0) return std::wstring();
    return std::wstring(buf.data());
}

std::string WideToMultiByte(UINT codePage, const std::wstring& text) {
    std::wstring s(text.c_str());
    if (s.empty()) return std::string();
    // With flags 0, a character the code page lacks is replaced, not reported as a failure.
    int needed = ::WideCharToMultiByte(codePage, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::vector<char> buf(static_cast<size_t>(needed) + 1, '\0');
    if (::WideCharToMultiByte(codePage, 0, s.c_str(), -1, buf.data(), needed, nullptr, nullptr) <= 0) {
        return std::string();
    }
    return std::string(buf.data());
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // An empty search text matches at every position, so the loop would never end.
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::wstring::npos) {
        text.replace(pos, from.size(), to);
        // Without this step, replacing "a" by "aa" would never finish.
        pos += to.size();
    }
}

bool IsExistingFile(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    // A path whose attributes cannot be read, for whatever reason, counts as no file.
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}
