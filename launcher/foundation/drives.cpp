/*
 * Chooses a fixed drive by free space, using only what a DriveSource reports. FixedRoots supplies
 * the candidates for every rule. The three SelectInstallDrive variants share Select and differ in
 * the flags they pass, while the two FindDriveWithMostFree functions look for the largest free
 * space, one in KB and one in bytes. The remaining functions only cut path texts.
 */
#include "foundation/drives.h"

namespace {

const unsigned kDriveFixed = 3;
const unsigned long kSupportsRemoteStorage = 0x100;
const size_t kMostDrives = 20;

std::wstring AsciiLower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// Rounds down, so 1,023 bytes count as 0 KB. A volume that cannot be read also counts as 0 and
// thus never passes a "more than" test.
uint64_t FreeKb(DriveSource& drives, const std::wstring& root) {
    uint64_t bytes = 0;
    if (!drives.FreeBytes(root, bytes)) return 0;
    return bytes >> 10;
}

// The fixed drives of the list, at most twenty, as "X:\" roots.
std::vector<std::wstring> FixedRoots(DriveSource& drives) {
    std::vector<std::wstring> roots;
    const std::vector<std::wstring> list = drives.LogicalDrives();
    // The limit counts list entries, not fixed drives: a removable drive among the first twenty
    // uses up an entry too.
    for (size_t i = 0; i < list.size() && i < kMostDrives; ++i) {
        if (list[i].empty() || list[i][0] == L'\0') break;
        const std::wstring r = std::wstring(1, list[i][0]) + L":\\";
        if (drives.DriveType(r) != kDriveFixed) continue;
        roots.push_back(r);
    }
    return roots;
}

struct SelectRules {
    bool volumeTest;
    bool lowerCase;
};

// kb is the threshold on entry and the chosen drive's free KB on return. With kb = 1000, system
// drive C, and D, E and F having 900, 2000 and 3000 KB free, the candidates are E and F; E is
// chosen and kb becomes 2000.
bool Select(DriveSource& drives, std::wstring& root, uint64_t& kb, uint64_t* last, SelectRules rules) {
    std::wstring systemRoot = SystemRootOf(drives.SystemDirectory());
    if (rules.lowerCase) systemRoot = AsciiLower(systemRoot);
    root = systemRoot;
    std::vector<std::wstring> candidates;
    for (std::wstring r : FixedRoots(drives)) {
        unsigned long flags = 0;
        if (rules.volumeTest && drives.VolumeFlags(r, flags) && (flags & kSupportsRemoteStorage)) continue;
        if (rules.lowerCase) r = AsciiLower(r);
        const uint64_t free = FreeKb(drives, r);
        // Written before the threshold test and for the system drive too, so it ends as the figure
        // of the last drive examined.
        if (last != nullptr) *last = free;
        if (free > kb && r != systemRoot) candidates.push_back(r);
    }
    if (!candidates.empty()) {
        root = candidates.front();
        for (const std::wstring& c : candidates) {
            // The smallest root text wins, not the drive with the most room.
            if (c < root) root = c;
        }
    }
    if (root.empty()) return false;
    kb = FreeKb(drives, root);
    return true;
}

}  // namespace

std::vector<std::wstring> FixedDriveRoots(DriveSource& drives) { return FixedRoots(drives); }

std::wstring SystemRootOf(const std::wstring& systemDirectory) {
    const size_t pos = systemDirectory.find(L":\\");
    // In "C:\Windows\system32" the ":\" is found at 1, and the text before it gives "C:\".
    if (pos == std::wstring::npos || pos < 1) return std::wstring();
    return systemDirectory.substr(0, pos) + L":\\";
}

std::wstring CutAfterLastBackslash(const std::wstring& folder) {
    const size_t pos = folder.rfind(L'\\');
    if (pos == std::wstring::npos) return std::wstring();
    return folder.substr(0, pos + 1);
}

std::wstring AppDataRootOf(const std::wstring& roaming) {
    const size_t pos = roaming.rfind(L'\\');
    if (pos == std::wstring::npos) return roaming;
    return roaming.substr(0, pos);
}

bool SelectInstallDriveFrom(DriveSource& drives, std::wstring& root, uint64_t& kb) {
    return Select(drives, root, kb, nullptr, {true, true});
}

bool SelectInstallDriveWithLastFreeFrom(DriveSource& drives, std::wstring& root, uint64_t& kb, uint64_t& last) {
    return Select(drives, root, kb, &last, {false, true});
}

bool SelectInstallDriveKeepCaseFrom(DriveSource& drives, std::wstring& root, uint64_t& kb, uint64_t& last) {
    return Select(drives, root, kb, &last, {false, false});
}

bool FindDriveWithMostFreeSpaceFrom(DriveSource& drives, std::wstring& root, uint64_t& kb) {
    root.clear();
    uint64_t best = 0;
    for (const std::wstring& r : FixedRoots(drives)) {
        const uint64_t free = FreeKb(drives, r);
        // The strict comparison keeps the earlier drive on a tie and passes over drives with 0 KB.
        if (free > best) {
            best = free;
            root = r;
        }
    }
    if (root.empty()) root = SystemRootOf(drives.SystemDirectory());
    kb = root.empty() ? 0 : FreeKb(drives, root);
    return true;
}

bool FindDriveWithMostFreeBytesFrom(DriveSource& drives, std::wstring& root) {
    uint64_t best = 0;
    std::wstring found;
    for (const std::wstring& r : FixedRoots(drives)) {
        uint64_t bytes = 0;
        if (!drives.FreeBytes(r, bytes)) continue;
        // Bytes separate drives that tie in KB: 2,047 beats 1,024 here, though both are 1 KB. root
        // is left alone when nothing is found.
        if (bytes > best) {
            best = bytes;
            found = r;
        }
    }
    if (best == 0 || found.empty()) return false;
    root = found;
    return true;
}
