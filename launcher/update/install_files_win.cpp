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

bool InstallFiles::Flush(const std::wstring& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return flushed;
}

uint64_t InstallFiles::FreeBytes(const std::wstring& folder) { return GetDiskFreeBytes(folder); }

std::shared_ptr<InstallFiles> RealInstallFiles() { return std::make_shared<InstallFiles>(); }

}  // namespace GAMELAUNCHER
