#pragma once
// Room on volumes, the choice of a fixed drive for a large download or installation, and the
// application-data folders. The drive rules run over a DriveSource, so tests give them an exact
// list of drives; the Windows source asks the machine.
#include <cstdint>
#include <string>
#include <vector>

class DriveSource {
public:
    virtual ~DriveSource() = default;
    // The roots of the logical-drive list in Windows' order ("C:\", "D:\" ...).
    virtual std::vector<std::wstring> LogicalDrives() = 0;
    // GetDriveTypeW of a root (DRIVE_FIXED is 3).
    virtual unsigned DriveType(const std::wstring& root) = 0;
    // The file-system flags of the volume; false when they cannot be read.
    virtual bool VolumeFlags(const std::wstring& root, unsigned long& flags) = 0;
    // Bytes free to the caller; false when they cannot be read.
    virtual bool FreeBytes(const std::wstring& root, uint64_t& bytes) = 0;
    // The volume's total size in bytes; false when it cannot be read.
    virtual bool TotalBytes(const std::wstring& root, uint64_t& bytes) {
        (void)root;
        (void)bytes;
        return false;
    }
    // The system folder (C:\Windows\system32).
    virtual std::wstring SystemDirectory() = 0;
};

// The source that asks Windows.
DriveSource& WindowsDrives();

// Bytes free to the caller on the folder's volume; 0 when that cannot be read.
uint64_t GetDiskFreeBytes(const std::wstring& folder);
// The allocation unit of the folder's volume in bytes (GetDiskFreeSpaceW: sectors per cluster
// times bytes per sector): every file takes a whole number of them. 0 when that cannot be read.
uint64_t GetDiskClusterBytes(const std::wstring& folder);

// The first fixed drive (by list order) other than the system drive with strictly more than kb
// KB free, skipping volumes that support remote storage; else the system drive. root comes back
// lower-case ("d:\") and kb holds its free KB. False only when there is no system root either.
bool SelectInstallDrive(std::wstring& root, uint64_t& kb);
bool SelectInstallDriveFrom(DriveSource& drives, std::wstring& root, uint64_t& kb);
// Without the remote-storage test; last gets the free KB of every fixed drive examined.
bool SelectInstallDriveWithLastFree(std::wstring& root, uint64_t& kb, uint64_t& last);
bool SelectInstallDriveWithLastFreeFrom(DriveSource& drives, std::wstring& root, uint64_t& kb, uint64_t& last);
// The same without lower-casing roots.
bool SelectInstallDriveKeepCase(std::wstring& root, uint64_t& kb, uint64_t& last);
bool SelectInstallDriveKeepCaseFrom(DriveSource& drives, std::wstring& root, uint64_t& kb, uint64_t& last);
// The first fixed drive with more free KB than every one before it (and than 0), else the
// system root; kb = its free KB. Always true.
bool FindDriveWithMostFreeSpace(std::wstring& root, uint64_t& kb);
bool FindDriveWithMostFreeSpaceFrom(DriveSource& drives, std::wstring& root, uint64_t& kb);
// The first fixed drive with the most free bytes; true when one with free space was found.
bool FindDriveWithMostFreeBytes(std::wstring& root);
bool FindDriveWithMostFreeBytesFrom(DriveSource& drives, std::wstring& root);
// The fixed drives among the first twenty entries of the list, as "X:\" roots in list order.
std::vector<std::wstring> FixedDriveRoots(DriveSource& drives);
// "C:\" of a system folder text, empty when ":\" does not follow a first character.
std::wstring SystemRootOf(const std::wstring& systemDirectory);

// 1 when the drive of path (its text up to the first "\", stored in root) has less than
// requiredKb KB free, else 0; 1 for a path without "\".
int IsDiskSpaceShort(const std::wstring& path, uint64_t requiredKb, std::wstring& root);

// The roaming application-data folder cut before its last "\" (C:\Users\u\AppData), created
// when missing.
std::wstring GetAppDataRootDirectory();
// The parent rule alone.
std::wstring AppDataRootOf(const std::wstring& roaming);
// The roaming application-data folder cut after its last "\" (C:\Users\u\AppData\); empty when
// there is none.
std::wstring GetAppDataParent();
// The folder text cut after its last "\", the backslash kept; empty without one.
std::wstring CutAfterLastBackslash(const std::wstring& folder);
// The game's LocalLow folder: the folder above the local application-data folder (the
// machine-wide, then the roaming one when that is empty) + "LocalLow\Tovani\KYR_PC\". Stored
// into path only when that folder exists; the result tells whether it was.
bool GetGameLocalLowFolder(std::wstring& path);
// The folder it names for a given local application-data folder; empty for an empty one.
std::wstring GameLocalLowFolderOf(const std::wstring& localAppData);
// The machine-wide application-data folder, kept once read.
std::wstring GetCommonAppDataDirectory();
// GetTempPathW (ending in "\"); empty when the call fails.
std::wstring GetTempDirectory();
