#pragma once
// A folder's rights as the system keeps them, read back for tests.
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct RightsEntry {
    std::wstring sid;  // text form, such as S-1-5-18
    uint8_t type = 0;  // ACCESS_ALLOWED_ACE_TYPE, ...
    uint8_t flags = 0;
    uint32_t mask = 0;
    bool operator==(const RightsEntry& o) const {
        return sid == o.sid && type == o.type && flags == o.flags && mask == o.mask;
    }
};

struct FolderRights {
    bool read = false;              // the security descriptor could be read
    bool protectedFromParent = false;  // SE_DACL_PROTECTED
    std::vector<RightsEntry> entries;  // the DACL in its order
};

FolderRights ReadFolderRights(const std::wstring& folder);
// The rights held in a security descriptor text (SDDL).
FolderRights RightsOfDescriptor(const std::wstring& sddl);
// The text SID of the account the test runs as.
std::wstring CurrentUserSid();
// The rights of a folder that the launcher makes with rights of its own, in their order: this
// account, SYSTEM and Administrators full control, the users of the PC read and execute, each
// passed on to the folders and files made in it.
std::vector<RightsEntry> ProtectedFolderEntries();

// Whether the file system keeps a folder's security descriptor as given (Windows). Wine keeps only
// the host's owner, group and others bits, and reports rights made from them.
bool KeepsSecurityDescriptors();
// Expects the folder's rights, read back, to be the protected set (ProtectedFolderEntries) where
// the system keeps security descriptors; under Wine, that nobody but this account and SYSTEM has
// access (a folder that took its parent's rights reads back with Everyone).
void ExpectProtectedRights(const std::wstring& folder);

}  // namespace qvtest
