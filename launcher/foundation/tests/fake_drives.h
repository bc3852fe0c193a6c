/*
 * Stands in for the machine's drives behind the DriveSource interface, so that the selection rules
 * run on exact, repeatable numbers. A test fills the drive list and the system folder directly;
 * the selection code then asks through the overrides, which look the root up with Find and answer
 * from its entry. A root that is not listed, or a value marked unreadable, makes the query fail as
 * a real drive might.
 */
#pragma once
// An invented drive list for the drive-selection rules: each drive's type, volume flags and
// room are set by the test; the system folder is C:\Windows\system32 unless a test changes it.
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "foundation/drives.h"

namespace qvfake {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

struct FakeDrive {
    // Types are the numbers of GetDriveTypeW: 2 is removable, 3 fixed, 4 network.
    unsigned type = 3;
    bool flagsReadable = true;
    unsigned long flags = 0;
    bool freeReadable = true;
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;  // 0: the size cannot be read
};

class FakeDrives : public DriveSource {
  public:
    std::vector<std::pair<std::wstring, FakeDrive>> drives;
    std::wstring system = L"C:\\Windows\\system32";

    std::vector<std::wstring> LogicalDrives() override {
        std::vector<std::wstring> roots;
        for (auto& d : drives) roots.push_back(d.first);
        return roots;
    }
    // The pointer leads into the drives vector, so it holds only until a test changes the list;
    // null means that the root is not listed.
    const FakeDrive* Find(const std::wstring& root) {
        for (auto& d : drives) {
            if (SameRoot(d.first, root)) return &d.second;
        }
        return nullptr;
    }
    static bool SameRoot(const std::wstring& a, const std::wstring& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (towlower(a[i]) != towlower(b[i])) return false;
        }
        return true;
    }
    unsigned DriveType(const std::wstring& root) override {
        const FakeDrive* d = Find(root);
        // 1 is the Windows answer for a root that does not exist.
        return d ? d->type : 1;
    }
    bool VolumeFlags(const std::wstring& root, unsigned long& flags) override {
        const FakeDrive* d = Find(root);
        if (!d || !d->flagsReadable) return false;
        flags = d->flags;
        return true;
    }
    bool FreeBytes(const std::wstring& root, uint64_t& bytes) override {
        const FakeDrive* d = Find(root);
        if (!d || !d->freeReadable) return false;
        bytes = d->freeBytes;
        return true;
    }
    bool TotalBytes(const std::wstring& root, uint64_t& bytes) override {
        const FakeDrive* d = Find(root);
        if (!d || d->totalBytes == 0) return false;
        bytes = d->totalBytes;
        return true;
    }
    std::wstring SystemDirectory() override { return system; }
};

// The total size stays 0, so TotalBytes fails for such a drive unless the test sets it.
inline FakeDrive Fixed(uint64_t freeGiB) {
    FakeDrive d;
    d.freeBytes = freeGiB * kGiB;
    return d;
}

}  // namespace qvfake
