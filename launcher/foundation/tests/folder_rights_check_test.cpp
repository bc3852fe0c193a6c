// Whether an existing game folder is the player's: the judgement of owners and access lists built
// here (the system under Wine keeps none), the real read of a folder once, and the choice of the
// automatic install folder when the first name is another account's.
#include "foundation/folder_rights_check.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "folder_rights.h"
#include "foundation/file_system.h"
#include "foundation/install_top_folder.h"
#include "foundation/protected_folder.h"
#include "foundation/string_util.h"
#include "scratch.h"

namespace {

const wchar_t kPlayer[] = L"S-1-5-21-100-200-300-1001";
const wchar_t kOther[] = L"S-1-5-21-100-200-300-1002";

struct LocalFreed {
    void operator()(void* p) const { ::LocalFree(p); }
};

FolderRightsVerdict Judge(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                       nullptr))
        << WideToUtf8(sddl);
    std::unique_ptr<void, LocalFreed> heldDescriptor(descriptor);
    PSID player = nullptr;
    EXPECT_TRUE(::ConvertStringSidToSidW(kPlayer, &player));
    std::unique_ptr<void, LocalFreed> heldPlayer(player);
    return JudgeFolderRights(descriptor, player);
}

}  // namespace

TEST(FolderRights, OwnerAndEntriesDecide) {
    const std::wstring player = kPlayer, other = kOther;
    // The launcher's own protected set, for the player.
    const std::wstring ours =
        L"D:P(A;OICI;FA;;;" + player + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
    const struct {
        const char* what;
        std::wstring sddl;
        const wchar_t* why;  // null: accepted
    } rows[] = {
        {"the launcher's own rights", L"O:" + player + ours, nullptr},
        {"owned by SYSTEM", L"O:SY" + ours, nullptr},
        {"owned by the Administrators", L"O:BA" + ours, nullptr},
        {"owned by another account", L"O:" + other + ours, L"owned by S-1-5-21-100-200-300-1002"},
        {"owned by the users of the PC", L"O:BU" + ours, L"owned by S-1-5-32-545"},
        // What a folder below C:\ takes from the drive root when another program makes it.
        {"the drive root's rights", L"O:" + player + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)",
         L"S-1-5-11 may change it"},
        {"another account's full control for what is made in it",
         L"O:" + player + L"D:(A;;FA;;;" + player + L")(A;OICIIO;GA;;;" + other + L")",
         L"S-1-5-21-100-200-300-1002 may change it"},
        {"everyone's generic write", L"O:" + player + L"D:(A;;GW;;;WD)", L"S-1-1-0 may change it"},
        {"everyone may add files", L"O:" + player + L"D:(A;;0x2;;;WD)", L"S-1-1-0 may change it"},
        {"everyone may add folders", L"O:" + player + L"D:(A;;0x4;;;WD)", L"S-1-1-0 may change it"},
        {"everyone may delete what is in it", L"O:" + player + L"D:(A;;0x40;;;WD)", L"S-1-1-0 may change it"},
        {"everyone may change its rights", L"O:" + player + L"D:(A;;WD;;;WD)", L"S-1-1-0 may change it"},
        {"everyone may take it", L"O:" + player + L"D:(A;;WO;;;WD)", L"S-1-1-0 may change it"},
        {"an empty access list", L"O:" + player + L"D:", nullptr},
        {"the creator's full control for what is made in it",
         L"O:" + player + L"D:(A;;FA;;;" + player + L")(A;OICIIO;GA;;;CO)(A;OICIIO;GA;;;OW)", nullptr},
        {"everyone may read, run and set times", L"O:" + player + L"D:(A;OICI;0x1201a9;;;WD)(A;;0x100;;;WD)", nullptr},
        {"a denying entry", L"O:" + player + L"D:(D;OICI;FA;;;WD)(A;OICI;FA;;;" + player + L")", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const FolderRightsVerdict verdict = Judge(row.sddl);
        EXPECT_EQ(verdict.accepted, row.why == nullptr);
        EXPECT_EQ(WideToUtf8(verdict.why), row.why ? WideToUtf8(row.why) : "");
    }
    EXPECT_FALSE(JudgeFolderRights(nullptr, nullptr).accepted);

    // No access list at all lets everyone do everything.
    SECURITY_DESCRIPTOR open;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    PSID owner = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(kPlayer, &owner));
    std::unique_ptr<void, LocalFreed> heldOwner(owner);
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&open, owner, FALSE));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    const FolderRightsVerdict verdict = JudgeFolderRights(&open, owner);
    EXPECT_FALSE(verdict.accepted);
    EXPECT_EQ(WideToUtf8(verdict.why), "it has no access list");
}

// The system's own record of a real folder: the launcher's protected folder is the player's; one
// whose rights let everyone change it is not (where the system keeps the rights given: Wine keeps
// the host's mode bits, from which it reports them).
TEST(FolderRights, ARealFolderIsReadFromTheSystem) {
    const std::wstring ours = WideScratchDir() + L"ours";
    ASSERT_TRUE(CreateProtectedFolder(ours));
    const FolderRightsVerdict verdict = CheckFolderRights(ours);
    EXPECT_TRUE(verdict.accepted) << WideToUtf8(verdict.why);

    const std::wstring open = WideScratchDir() + L"open";
    PSECURITY_DESCRIPTOR everyone = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                       &everyone, nullptr));
    std::unique_ptr<void, LocalFreed> held(everyone);
    // Set after it was made: Wine applies rights set so to the host's mode bits, not those given at
    // its making.
    ASSERT_TRUE(::CreateDirectoryW(open.c_str(), nullptr));
    ASSERT_TRUE(::SetFileSecurityW(open.c_str(), DACL_SECURITY_INFORMATION, everyone));
    const FolderRightsVerdict refused = CheckFolderRights(open);
    EXPECT_FALSE(refused.accepted);
    EXPECT_NE(refused.why.find(L"may change it"), std::wstring::npos) << WideToUtf8(refused.why);

    EXPECT_FALSE(CheckFolderRights(WideScratchDir() + L"missing").accepted);
}

// The automatic install folder: a name another account's folder holds is passed over for the next
// one, which is made at once; the player's own folder, and one that is free, are kept.
TEST(InstallTopFolder, AnotherAccountsFolderIsPassedOverForTheNextFreeName) {
    const std::wstring scratch = WideScratchDir();
    ASSERT_EQ(scratch.substr(1, 2), L":\\") << "a scratch folder on a drive";
    const std::wstring root = scratch.substr(0, 3);
    const std::wstring name = L"qvtop_" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring first = root + name, second = root + name + L"_2", third = root + name + L"_3";
    for (const std::wstring& f : {first, second, third}) ::RemoveDirectoryW(f.c_str());
    std::wstring refusedFolder;
    const auto check = [&](const std::wstring& folder) {
        return folder == refusedFolder ? FolderRightsVerdict{false, L"owned by S-1-5-21-9"}
                                       : FolderRightsVerdict{true, L""};
    };

    // Free: made with rights of its own.
    InstallTopChoice choice = ClaimInstallTopFolder(first, name, check);
    EXPECT_EQ(choice.folder, first);
    EXPECT_TRUE(choice.refused.empty());
    EXPECT_EQ(GetPathKind(first), 2);
    // There and the player's: kept.
    choice = ClaimInstallTopFolder(first, name, check);
    EXPECT_EQ(choice.folder, first);
    // There and another account's: the next free name, made.
    refusedFolder = first;
    choice = ClaimInstallTopFolder(first, name, check);
    EXPECT_EQ(choice.folder, second);
    ASSERT_EQ(choice.refused.size(), 1u);
    EXPECT_EQ(choice.refused[0], first + L" (owned by S-1-5-21-9)");
    EXPECT_EQ(GetPathKind(second), 2);
    // A later start keeps the numbered folder it chose, whatever became of the first.
    choice = ClaimInstallTopFolder(second, name, check);
    EXPECT_EQ(choice.folder, second);
    refusedFolder = second;
    choice = ClaimInstallTopFolder(second, name, check);
    EXPECT_EQ(choice.folder, third);

    // Only the game's names directly below a drive root are such folders.
    EXPECT_TRUE(IsInstallTopFolderName(root + name + L"_99", name));
    EXPECT_TRUE(IsInstallTopFolderName(root + L"QVTOP_" + std::to_wstring(::GetCurrentProcessId()), name));
    for (const std::wstring& not_ : {root + name + L"_1", root + name + L"_02", root + name + L"_100",
                                     root + name + L"x", root + L"games\\" + name, name, std::wstring()}) {
        EXPECT_FALSE(IsInstallTopFolderName(not_, name)) << WideToUtf8(not_);
        EXPECT_TRUE(ClaimInstallTopFolder(not_, name, check).folder.empty()) << WideToUtf8(not_);
    }
    for (const std::wstring& f : {first, second, third}) ::RemoveDirectoryW(f.c_str());
}
