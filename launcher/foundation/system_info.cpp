/*
 * Derives a machine type, whole-gigabyte drive totals and an Internet Explorer version from
 * readings that callers pass in as values or through a DriveSource. The functions share no state
 * and can be called in any order. Missing or unreadable input leads to a fallback or is skipped,
 * not reported as an error.
 */
#include "foundation/system_info.h"

#include "foundation/drives.h"

namespace {

const uint8_t kNoSystemBattery = 128;
const uint64_t kGiB = 1024ull * 1024 * 1024;

// The decimal number at the start of text; false when it does not start with a digit.
bool LeadingNumber(const std::wstring* text, long long& out) {
    if (text == nullptr || text->empty() || (*text)[0] < L'0' || (*text)[0] > L'9') return false;
    long long n = 0;
    for (wchar_t c : *text) {
        if (c < L'0' || c > L'9') break;
        n = n * 10 + (c - L'0');
        // Versions are small; a runaway text is capped rather than overflowing the result.
        if (n >= 1000000) {
            n = 1000000;
            break;
        }
    }
    out = n;
    return true;
}

}  // namespace

std::wstring MachineTypeFromPowerStatus(uint8_t batteryFlag, uint8_t batteryLifePercent) {
    // Both conditions must hold; a flag of 128 with a charge of 0 to 100 still counts as a
    // notebook.
    return (batteryFlag == kNoSystemBattery && batteryLifePercent > 100) ? L"Desktop" : L"Notebook";
}

int BytesToWholeGiB(uint64_t bytes) {
    return static_cast<int>(static_cast<float>(bytes) / static_cast<float>(kGiB));
}

bool GetFixedDrivesSpaceGBFrom(DriveSource& drives, int& total, int& free) {
    total = 0;
    free = 0;
    for (const std::wstring& root : FixedDriveRoots(drives)) {
        uint64_t size = 0, avail = 0;
        // A drive counts only when both figures can be read, so total and free cover the same
        // drives.
        if (!drives.TotalBytes(root, size) || !drives.FreeBytes(root, avail)) continue;
        // Fractions are dropped per drive before adding: two drives of 1.5 GiB give 2, not 3.
        total += BytesToWholeGiB(size);
        free += BytesToWholeGiB(avail);
    }
    return true;
}

int IEMajorVersionFromValues(const std::wstring* svcVersion, const std::wstring* version,
                             const std::wstring* build) {
    long long major = 0;
    if (LeadingNumber(svcVersion, major) || LeadingNumber(version, major))
        return static_cast<int>(major * 1000);
    long long buildNumber = 0;
    // A build of "90000" gives 9, hence 9000.
    if (LeadingNumber(build, buildNumber)) return static_cast<int>(buildNumber / 10000 * 1000);
    return 10 * 1000;
}
