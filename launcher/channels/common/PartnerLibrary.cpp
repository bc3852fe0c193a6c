#include "PartnerLibrary.h"

#include "foundation/exe_location.h"
#include "foundation/module_by_path.h"

namespace GAMELAUNCHER {

PartnerLibrary::PartnerLibrary(std::wstring fileName) : PartnerLibrary(std::move(fileName), GetExeDirectory()) {}

PartnerLibrary::PartnerLibrary(std::wstring fileName, std::wstring folder) : m_fileName(std::move(fileName)) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    m_path = folder + m_fileName;
}

bool PartnerLibrary::Load(bool alreadyLoadedFirst) {
    if (m_module) return true;
    if (alreadyLoadedFirst) m_module = GetModuleHandleW(m_fileName.c_str());
    // Without the launcher's folder (an install path past MAX_PATH) the path is a bare name,
    // which loads nothing: the caller reports its own error.
    if (!m_module) m_module = LoadModuleByFullPath(m_path);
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
