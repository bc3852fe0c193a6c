/*
 * Carries out a staged install's file operations through Win32 calls, as the virtual defaults that
 * a test double can override. Failures come back as false or a short count, with the cause left in
 * the thread's last error. MoveRetrying reads that error after each refused Move to choose between
 * another try and giving up, so an override of Move has to set it too.
 */
#include "install_files.h"

#include <windows.h>

#include "foundation/drives.h"

namespace GAMELAUNCHER {

bool InstallFiles::Move(const std::wstring& from, const std::wstring& to) {
    // With neither a replace nor a copy flag, a taken name or another volume makes the rename
    // fail.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool InstallFiles::Transfer(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

bool InstallFiles::Flush(const std::wstring& file) {
    // FlushFileBuffers needs a handle with write access; the wide sharing lets the open succeed
    // beside other programs' handles that permit writing.
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return flushed;
}

bool InstallFiles::FlushOpen(void* handle, const std::wstring&) { return FlushFileBuffers(handle) != 0; }

size_t InstallFiles::WriteOpen(void* handle, const std::string& bytes, const std::wstring&) {
    DWORD written = 0;
    const bool ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0;
    // A write that succeeds short leaves no error of its own: it met the end of the room.
    if (ok && written < bytes.size()) SetLastError(ERROR_DISK_FULL);
    return written;
}

void InstallFiles::Pause(unsigned milliseconds) { Sleep(milliseconds); }

bool IsPassingRefusal(unsigned long error) {
    // Access denied can also be lasting, which is why the caller's tries are bounded.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

bool MoveRetrying(InstallFiles& files, const std::wstring& from, const std::wstring& to) {
    // 50 ms, doubling: six tries over 1.55 s.
    unsigned pause = 50;
    for (int tries = 1;; ++tries, pause *= 2) {
        if (files.Move(from, to)) return true;
        // Read at once, since a later call could overwrite it.
        const DWORD error = GetLastError();
        if (!IsPassingRefusal(error) || tries == 6) {
            SetLastError(error);
            return false;
        }
        files.Pause(pause);
    }
}

uint64_t InstallFiles::FreeBytes(const std::wstring& folder) { return GetDiskFreeBytes(folder); }

uint64_t InstallFiles::ClusterBytes(const std::wstring& folder) { return GetDiskClusterBytes(folder); }

std::shared_ptr<InstallFiles> RealInstallFiles() { return std::make_shared<InstallFiles>(); }

}  // namespace GAMELAUNCHER
