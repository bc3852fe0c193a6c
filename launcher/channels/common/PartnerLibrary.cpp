#include "PartnerLibrary.h"

#include "foundation/exe_location.h"

namespace GAMELAUNCHER {

PartnerLibrary::PartnerLibrary(std::wstring fileName, std::wstring folder) : m_fileName(std::move(fileName)) {
    if (folder.empty()) folder = GetExeDirectory();
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    m_path = folder + m_fileName;
}

bool PartnerLibrary::Load(bool alreadyLoadedFirst) {
    if (m_module) return true;
    if (alreadyLoadedFirst) m_module = GetModuleHandleW(m_fileName.c_str());
    if (!m_module) {
        // The full path, and for the library's own dependencies the launcher's folder and the
        // system's: never the current folder or the PATH.
        m_module = LoadLibraryExW(m_path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                      LOAD_LIBRARY_SEARCH_SYSTEM32);
        // A Windows 7 without the search-flags update refuses the flags: the full path still holds.
        if (!m_module && GetLastError() == ERROR_INVALID_PARAMETER)
            m_module = LoadLibraryExW(m_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    m_error = m_module ? 0 : GetLastError();
    return m_module != nullptr;
}

bool PartnerLibrary::Free() {
    if (!m_module) return false;
    const bool freed = FreeLibrary(m_module) != FALSE;
    m_module = nullptr;
    return freed;
}

FARPROC PartnerLibrary::FindAddress(const char* exportName) const {
    if (!m_module || !exportName) return nullptr;
    return GetProcAddress(m_module, exportName);
}

}  // namespace GAMELAUNCHER
