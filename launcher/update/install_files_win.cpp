#include "install_files.h"

#include <windows.h>

#include "foundation/drives.h"

namespace GAMELAUNCHER {

bool InstallFiles::Move(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool InstallFiles::Transfer(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

uint64_t InstallFiles::FreeBytes(const std::wstring& folder) { return GetDiskFreeBytes(folder); }

std::shared_ptr<InstallFiles> RealInstallFiles() { return std::make_shared<InstallFiles>(); }

}  // namespace GAMELAUNCHER
