/*
 * Picks the top folder for an install by walking numbered names upward from the one asked for. A
 * free name is created and taken at once; an existing folder is taken only if the rights check
 * accepts it, and otherwise is recorded with its reason before the next number is tried.
 */
#include "foundation/install_top_folder.h"

#include <cwctype>

#include "foundation/file_system.h"
#include "foundation/path_text.h"
#include "foundation/protected_folder.h"

namespace {

constexpr int kLastNumber = 99;

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

// The number of a folder name: 1 for the name itself, N for name_N; 0 for any other name.
int NumberOfName(const std::wstring& folderName, const std::wstring& name) {
    if (EqualNoCase(folderName, name)) return 1;
    // The two extra characters are the underscore and at least one digit, so digits[0] below
    // exists.
    if (folderName.size() < name.size() + 2 || !EqualNoCase(folderName.substr(0, name.size() + 1), name + L"_"))
        return 0;
    const std::wstring digits = folderName.substr(name.size() + 1);
    // Two digits at most keep stoi in range, and refusing a leading zero stops name_02 from
    // counting as name_2.
    if (digits.size() > 2 || digits[0] == L'0') return 0;
    for (wchar_t c : digits) {
        if (c < L'0' || c > L'9') return 0;
    }
    const int number = std::stoi(digits);
    // name_1 is refused, since number 1 stands for the bare name.
    return number >= 2 ? number : 0;
}

}  // namespace

bool IsInstallTopFolderName(const std::wstring& top, const std::wstring& name) {
    const std::wstring root = GetDriveRootOfPath(top);
    if (root.empty() || name.empty() || GetTopFolderOfPath(top) != top) return false;
    return NumberOfName(top.substr(root.size()), name) > 0;
}

InstallTopChoice ClaimInstallTopFolder(const std::wstring& top, const std::wstring& name,
                                       const std::function<FolderRightsVerdict(const std::wstring&)>& check) {
    InstallTopChoice choice;
    if (!IsInstallTopFolderName(top, name)) return choice;
    const std::wstring root = GetDriveRootOfPath(top);
    // Starts at the number top already has: name_3 tries 3 to 99, never the bare name or name_2.
    for (int number = NumberOfName(top.substr(root.size()), name); number <= kLastNumber; ++number) {
        const std::wstring folder = root + name + (number == 1 ? L"" : L"_" + std::to_wstring(number));
        if (GetPathKind(folder) == 0) {
            // Made by another process meanwhile counts as there: it is looked at like any other.
            if (CreateProtectedFolder(folder) || GetPathKind(folder) == 0) {
                choice.folder = folder;
                return choice;
            }
        }
        // Anything there that is not a folder is refused without calling check.
        const FolderRightsVerdict verdict = GetPathKind(folder) == 2 ? check(folder) : FolderRightsVerdict{false, L"a file"};
        if (verdict.accepted) {
            choice.folder = folder;
            return choice;
        }
        choice.refused.push_back(folder + L" (" + verdict.why + L")");
    }
    return choice;
}
