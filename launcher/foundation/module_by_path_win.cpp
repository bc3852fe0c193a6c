/*
 * Loads libraries by full path alone: the system variant checks a bare name, puts the system
 * folder in front and goes through the same loader.
 */
#include "foundation/module_by_path.h"

#include "foundation/path_text.h"

HMODULE LoadModuleByFullPath(const std::wstring& path) {
    if (!IsFullPath(path)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                        LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A Windows 7 without the search-flags update refuses the flags: the full path still holds.
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER)
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module;
}

HMODULE LoadSystemLibrary(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small.
    // A separator or colon in the name could lead out of the system folder.
    if (n == 0 || n >= MAX_PATH || name.empty() || name.find_first_of(L"\\/:") != std::wstring::npos) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    return LoadModuleByFullPath(std::wstring(folder, n) + L"\\" + name);
}
