/*
 * Turns the access list (DACL) of a folder or of an SDDL text into plain FolderRights values that
 * tests can compare. Both readers fetch a security descriptor, pass it to RightsOf and free it, so
 * the result holds copies and no pointers into system memory. A failed read comes back with read
 * false and no entries. ExpectProtectedRights builds on this, comparing with an exact list on
 * Windows and checking only who has access under Wine.
 */
#include "folder_rights.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

namespace qvtest {
namespace {

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return std::wstring();
    std::wstring out = text;
    ::LocalFree(text);
    return out;
}

// A missing or null DACL still gives read true with no entries, so read tells whether the lookup
// worked, not whether there were entries. The DACL points into the descriptor, which must stay
// allocated during the call.
FolderRights RightsOf(PSECURITY_DESCRIPTOR descriptor) {
    FolderRights rights;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return rights;
    rights.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision))
        rights.protectedFromParent = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; present && dacl != nullptr && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) continue;
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(ace);
        RightsEntry entry;
        entry.type = header->AceType;
        entry.flags = header->AceFlags;
        // Other entry types keep an empty sid and a zero mask but are still added, so an
        // unexpected one makes a comparison of the lists fail.
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            // Allowed and denied entries share one layout.
            ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            entry.mask = allowed->Mask;
            entry.sid = SidText(&allowed->SidStart);
        }
        rights.entries.push_back(entry);
    }
    return rights;
}

}  // namespace

FolderRights ReadFolderRights(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return FolderRights();
    FolderRights rights = RightsOf(descriptor);
    ::LocalFree(descriptor);
    return rights;
}

FolderRights RightsOfDescriptor(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return FolderRights();
    FolderRights rights = RightsOf(descriptor);
    ::LocalFree(descriptor);
    return rights;
}

// TokenUser writes the structure and the SID it points to into the same buffer, so the text is
// made while buffer is alive. Empty on failure.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
    BYTE buffer[256] = {};
    DWORD size = 0;
    std::wstring out;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size))
        out = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    ::CloseHandle(token);
    return out;
}

// The order counts, because the lists are compared element by element. The flags are 1 | 2 = 3; an
// entry inherited from the parent would also carry INHERITED_ACE (0x10), giving 0x13, and would
// not match.
std::vector<RightsEntry> ProtectedFolderEntries() {
    const uint8_t inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    return {
        {CurrentUserSid(), ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS},
        {L"S-1-5-18", ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS},      // SYSTEM
        {L"S-1-5-32-544", ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS},  // Administrators
        {L"S-1-5-32-545", ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},  // Users
    };
}

// Only Wine's ntdll exports wine_get_version.
bool KeepsSecurityDescriptors() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

void ExpectProtectedRights(const std::wstring& folder) {
    const FolderRights rights = ReadFolderRights(folder);
    ASSERT_TRUE(rights.read) << "the rights of the folder cannot be read";
    if (KeepsSecurityDescriptors()) {
        EXPECT_TRUE(rights.protectedFromParent);
        EXPECT_TRUE(rights.entries == ProtectedFolderEntries());
        return;
    }
    const std::wstring user = CurrentUserSid();
    // Without this an empty list would pass, since the loop below would check nothing.
    EXPECT_FALSE(rights.entries.empty());
    for (const RightsEntry& e : rights.entries)
        EXPECT_TRUE(e.sid == user || e.sid == L"S-1-5-18") << "access for " << testing::PrintToString(e.sid);
}

}  // namespace qvtest
