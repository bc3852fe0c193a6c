/*
 * Connects the drive rules to Windows and finds the system's well-known folders. Win32Drives
 * answers each DriveSource question with a Win32 call, and the functions without a source
 * parameter pass that one shared object to their From counterparts. The folder functions ask the
 * shell for a path, then cut or extend its text. Most failures come back as an empty text, 0 or
 * false.
 */
#include "foundation/drives.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/file_system.h"
#include "foundation/path_text.h"

namespace {

class Win32Drives : public DriveSource {
public:
    std::vector<std::wstring> LogicalDrives() override {
        // Twenty entries of four characters and the final terminator; the length given matches.
        wchar_t buf[81] = {};
        // The 80 leaves out the final terminator, for which buf has one more element. A result
        // above 80 is the size that would be needed, and no list was delivered.
        const DWORD n = GetLogicalDriveStringsW(80, buf);
        std::vector<std::wstring> roots;
        if (n == 0 || n > 80) return roots;
        // The buffer holds texts one after another, each with its own terminator, and an empty
        // text ends the list. Stepping by length + 1 goes from "C:\" to the next root.
        for (const wchar_t* p = buf; *p; p += wcslen(p) + 1) roots.emplace_back(p);
        return roots;
    }
    unsigned DriveType(const std::wstring& root) override { return GetDriveTypeW(root.c_str()); }
    bool VolumeFlags(const std::wstring& root, unsigned long& flags) override {
        DWORD f = 0;
        if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &f, nullptr, 0)) return false;
        flags = f;
        return true;
    }
    bool FreeBytes(const std::wstring& root, uint64_t& bytes) override {
        ULARGE_INTEGER avail;
        // The first output is what the calling user may still use; under a disk quota it can be
        // less than the volume's whole free space.
        if (!GetDiskFreeSpaceExW(root.c_str(), &avail, nullptr, nullptr)) return false;
        bytes = avail.QuadPart;
        return true;
    }
    bool TotalBytes(const std::wstring& root, uint64_t& bytes) override {
        ULARGE_INTEGER avail, total;
        if (!GetDiskFreeSpaceExW(root.c_str(), &avail, &total, nullptr)) return false;
        bytes = total.QuadPart;
        return true;
    }
    std::wstring SystemDirectory() override {
        wchar_t buf[MAX_PATH] = {};
        const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
        // A value of MAX_PATH or more is the size needed, not the length of a path in buf.
        if (n == 0 || n >= MAX_PATH) return std::wstring();
        return buf;
    }
};

}  // namespace

DriveSource& WindowsDrives() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static Win32Drives drives;
    return drives;
}

uint64_t GetDiskFreeBytes(const std::wstring& folder) {
    uint64_t bytes = 0;
    if (!WindowsDrives().FreeBytes(folder, bytes)) return 0;
    return bytes;
}

uint64_t GetDiskClusterBytes(const std::wstring& folder) {
    // GetDiskFreeSpaceW takes the root of a volume, not any folder on it (a mount point included).
    wchar_t volume[MAX_PATH] = {};
    if (folder.empty() || !GetVolumePathNameW(folder.c_str(), volume, MAX_PATH)) return 0;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(volume, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 0;
    // 8 sectors of 512 bytes give 4096. The cast comes first so that the product is computed in 64
    // bits.
    return static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
}

bool SelectInstallDrive(std::wstring& root, uint64_t& kb) { return SelectInstallDriveFrom(WindowsDrives(), root, kb); }

bool SelectInstallDriveWithLastFree(std::wstring& root, uint64_t& kb, uint64_t& last) {
    return SelectInstallDriveWithLastFreeFrom(WindowsDrives(), root, kb, last);
}

bool SelectInstallDriveKeepCase(std::wstring& root, uint64_t& kb, uint64_t& last) {
    return SelectInstallDriveKeepCaseFrom(WindowsDrives(), root, kb, last);
}

bool FindDriveWithMostFreeSpace(std::wstring& root, uint64_t& kb) {
    return FindDriveWithMostFreeSpaceFrom(WindowsDrives(), root, kb);
}

bool FindDriveWithMostFreeBytes(std::wstring& root) { return FindDriveWithMostFreeBytesFrom(WindowsDrives(), root); }

std::wstring GetAppDataRootDirectory() {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buf))) return std::wstring();
    const std::wstring root = AppDataRootOf(buf);
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Creation is tried both when nothing is found at the path and when a file stands there. The
    // result is the path alone and does not tell whether the folder now exists.
    if (!GetFileAttributesExW(root.c_str(), GetFileExInfoStandard, &data) ||
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CreateDirectoryTree(root);
    }
    return root;
}

namespace {

std::wstring ShellFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return std::wstring();
    return buf;
}

}  // namespace

std::wstring GetAppDataParent() { return CutAfterLastBackslash(ShellFolder(CSIDL_APPDATA)); }

std::wstring GameLocalLowFolderOf(const std::wstring& localAppData) {
    const std::wstring parent = GetParentDirectory(localAppData);
    if (parent.empty()) return std::wstring();
    // No backslash is added before "LocalLow", so the join relies on GetParentDirectory ending its
    // result with one.
    return parent + L"LocalLow\\Tovani\\KYR_PC\\";
}

bool GetGameLocalLowFolder(std::wstring& path) {
    std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
    if (local.empty()) local = ShellFolder(CSIDL_COMMON_APPDATA);
    if (local.empty()) local = ShellFolder(CSIDL_APPDATA);
    const std::wstring folder = GameLocalLowFolderOf(local);
    if (folder.empty() || !DirectoryExists(folder)) return false;
    path = folder;
    return true;
}

std::wstring GetCommonAppDataDirectory() {
    static std::wstring cached;
    // Only a successful read fills the cache; after a failure the text is still empty and the next
    // call asks again.
    if (cached.empty()) {
        wchar_t buf[MAX_PATH] = {};
        if (SHGetSpecialFolderPathW(nullptr, buf, CSIDL_COMMON_APPDATA, FALSE)) cached = buf;
    }
    return cached;
}

std::wstring GetTempDirectory() {
    wchar_t buf[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH, buf);
    // A result above the length offered is a needed size, not a path, so it is treated as a
    // failure.
    if (n == 0 || n > MAX_PATH) return std::wstring();
    return buf;
}

int IsDiskSpaceShort(const std::wstring& path, uint64_t requiredKb, std::wstring& root) {
    const size_t slash = path.find(L'\\');
    if (slash == std::wstring::npos) return 1;
    root = path.substr(0, slash + 1);
    // Whole KB are compared: 2,097,151 free bytes are 2047 KB, short for a need of 2048 but enough
    // for 2047. Free space that cannot be read counts as 0, which is short for any need above 0.
    return (GetDiskFreeBytes(root) >> 10) < requiredKb ? 1 : 0;
}
