/*
 * Decides whether an existing folder's owner and access list keep other accounts from changing it.
 * CheckFolderRights collects the process account's SID and the folder's security descriptor, and
 * JudgeFolderRights weighs them without touching the file system. A verdict starts as refused and
 * turns to accepted only after the owner and the whole list have passed, so a failed read along
 * the way refuses the folder with a reason.
 */
#include "foundation/folder_rights_check.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace {

// For memory that Windows allocates for the caller and expects back through LocalFree, here the
// SID text and the security descriptor.
struct LocalMemoryFree {
    void operator()(void* p) const { ::LocalFree(p); }
};
struct TokenClose {
    void operator()(void* h) const { ::CloseHandle(h); }
};

// What lets a principal change the folder or what is in it. Generic rights stand in entries that
// pass on to what is made in the folder.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Makes the account part of the reason text. The returned string is copied before held frees the
// buffer, and a SID that cannot be converted still gives readable words.
std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text)) return L"an unreadable account";
    std::unique_ptr<void, LocalMemoryFree> held(text);
    return text;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

// The player, SYSTEM and the Administrators may hold the folder.
bool IsTrustedHolder(PSID sid, PSID player) {
    // With a null player only SYSTEM (S-1-5-18) and the Administrators (S-1-5-32-544) match.
    return (player && ::EqualSid(sid, player)) || IsWellKnown(sid, WinLocalSystemSid) ||
           IsWellKnown(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

FolderRightsVerdict JudgeFolderRights(PSECURITY_DESCRIPTOR descriptor, PSID player) {
    FolderRightsVerdict verdict;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!descriptor || !::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !owner) {
        verdict.why = L"its owner cannot be read";
        return verdict;
    }
    // The owner is judged before the entries because an owner can normally rewrite the access
    // list, whatever it says now.
    if (!IsTrustedHolder(owner, player)) {
        verdict.why = L"owned by " + SidText(owner);
        return verdict;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
        verdict.why = L"its access list cannot be read";
        return verdict;
    }
    // No access list at all lets everyone do everything.
    if (!present || !dacl) {
        verdict.why = L"it has no access list";
        return verdict;
    }
    // The first entry that fails ends the check and names the reason. A list that is present but
    // has no entries passes, since it grants nothing to anyone.
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw) || !raw) {
            verdict.why = L"its access list cannot be read";
            return verdict;
        }
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        // Denying entries only take rights away.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // A denial is skipped and not set against later entries: an entry that grants a change
            // right to another account refuses the folder even if a denial would cancel it.
            if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
            verdict.why = L"its access list holds an entry of a kind not checked here";
            return verdict;
        }
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        // Entries without a change right are harmless to the verdict: read and execute, 0x1200A9,
        // shares no bit with kChangeRights. Inheritance flags are not looked at, so entries meant
        // only for new children count too.
        if ((ace->Mask & kChangeRights) == 0) continue;
        // The SID is stored inside the entry, beginning at SidStart, so this pointer is valid only
        // as long as the descriptor.
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        // The last two are placeholders for whoever owns the object, and the folder's owner has
        // passed already.
        if (IsTrustedHolder(sid, player) || IsWellKnown(sid, WinCreatorOwnerSid) ||
            IsWellKnown(sid, WinCreatorOwnerRightsSid))
            continue;
        verdict.why = SidText(sid) + L" may change it";
        return verdict;
    }
    verdict.accepted = true;
    return verdict;
}

FolderRightsVerdict CheckFolderRights(const std::wstring& folder) {
    FolderRightsVerdict verdict;
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        verdict.why = L"this account cannot be read";
        return verdict;
    }
    std::unique_ptr<void, TokenClose> token(rawToken);
    // The first call only asks for the size, as the SID that follows TOKEN_USER varies in length;
    // the second fills the buffer.
    DWORD size = 0;
    ::GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size ? size : 1);
    if (size == 0 || !::GetTokenInformation(rawToken, TokenUser, user.data(), size, &size)) {
        verdict.why = L"this account cannot be read";
        return verdict;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The separate owner and list outputs are left null because JudgeFolderRights takes both from
    // the descriptor. A missing folder ends here with error 2 in the reason.
    const DWORD rc = ::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT,
                                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS || !descriptor) {
        verdict.why = L"its rights cannot be read (error " + std::to_wstring(rc) + L")";
        return verdict;
    }
    // Must outlive the call below, since the owner and the entries examined there point into this
    // memory; the player's SID likewise points into user.
    std::unique_ptr<void, LocalMemoryFree> held(descriptor);
    return JudgeFolderRights(descriptor, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}
