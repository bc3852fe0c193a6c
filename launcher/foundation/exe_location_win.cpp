/*
 * Feeds the running executable's path into the text rules of ExeDirectoryOf and its siblings.
 * GetExePath is the single source, and its empty result on failure comes out of every getter as
 * empty.
 */
#include "foundation/exe_location.h"

#include <windows.h>

std::wstring GetExePath() {
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    // A return of MAX_PATH means the path was truncated, so it is dropped.
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return std::wstring(buf, n);
}

std::wstring GetExeDirectory() { return ExeDirectoryOf(GetExePath()); }

std::wstring GetExeDirectoryNoSlash() {
    std::wstring folder = GetExeDirectory();
    if (!folder.empty()) folder.pop_back();
    return folder;
}

std::wstring GetExeDirectoryWithSlash() {
    const std::wstring folder = GetExeDirectoryNoSlash();
    return folder.empty() ? folder : folder + L"\\";
}

std::wstring GetExeDirectoryCached() {
    static std::wstring cached;
    // An empty result is not kept; the next call tries again.
    if (cached.empty()) cached = GetExeDirectory();
    return cached;
}

std::wstring GetExeParentDirectory() { return ExeParentDirectoryOf(GetExePath()); }

std::wstring GetExeGrandparentPath(const std::wstring& name) {
    return ExeGrandparentPathOf(GetExePath(), name);
}

std::wstring GetExeFileTitle() { return ExeFileTitleOf(GetExePath()); }
