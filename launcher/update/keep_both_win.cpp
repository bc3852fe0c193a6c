#include "keep_both.h"

#include <windows.h>

#include <vector>

#include "foundation/directory_listing.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

uint64_t WriteTimeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

bool IsNameTaken(unsigned long error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

std::wstring ParentOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Deletes the older copy of a name the package brings, read-only or not.
bool DeleteReplacedCopy(const std::wstring& path, const std::wstring& kept) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!DeleteFileW(path.c_str())) return false;
    WriteLog(L"[update] %s was written again while its old copy was aside; the package replaces it: the old copy %s "
             L"is deleted",
             kept.c_str(), path.c_str());
    return true;
}

}  // namespace

bool BroughtNames::Has(const std::wstring& path) const {
    if (names == nullptr || path.size() <= root.size() || _wcsnicmp(path.c_str(), root.c_str(), root.size()) != 0)
        return false;
    std::wstring rel = path.substr(root.size());
    ToLowerW(rel);
    return names->count(rel) > 0;
}

std::wstring FreeNameBeside(const std::wstring& path, size_t limit) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || dot <= start) dot = path.size();
    const std::wstring stem = path.substr(0, dot), extension = path.substr(dot);
    for (unsigned n = 2;; ++n) {
        const std::wstring number = L" (" + std::to_wstring(n) + L")";
        size_t keep = stem.size();
        const size_t length = stem.size() + number.size() + extension.size();
        // At least one character of the name stays; a folder too deep for that keeps the long form.
        if (length > limit && length - limit < stem.size() - start) keep = stem.size() - (length - limit);
        std::wstring candidate = stem.substr(0, keep) + number + extension;
        if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
    }
}

bool MoveKeepingBoth(InstallFiles& files, const std::wstring& from, const std::wstring& to,
                     const BroughtNames& brought) {
    const int fromKind = GetPathKind(from);
    if (fromKind == 0) return true;
    const std::wstring parent = ParentOf(to);
    if (!parent.empty() && GetPathKind(parent) != 2 && !CreateDirectoryTree(parent)) {
        WriteLog(L"[update] cannot make %s for %s: %d", parent.c_str(), from.c_str(), static_cast<int>(GetLastError()));
        return false;
    }
    // A writer may take the name between the look and the move: a few rounds, each looking again.
    for (int round = 0; round < 3; ++round) {
        const int toKind = GetPathKind(to);
        if (toKind == 0) {
            if (MoveRetrying(files, from, to)) return true;
            if (!IsNameTaken(GetLastError())) break;
            continue;
        }
        if (fromKind == 2 && toKind == 2 && !IsLinkToFolder(from) && !IsLinkToFolder(to)) {
            std::vector<FolderEntry> entries;
            if (!files.List(from, entries)) break;
            bool all = true;
            for (const FolderEntry& entry : entries)
                all = MoveKeepingBoth(files, from + L"\\" + entry.name, to + L"\\" + entry.name, brought) && all;
            if (all) RemoveDirectoryW(from.c_str());
            return all;
        }
        if (fromKind == 1 && toKind == 1 && brought.Has(to)) {
            if (DeleteReplacedCopy(from, to)) return true;
            break;
        }
        const std::wstring beside = FreeNameBeside(to, files.PathLimit());
        const bool incomingNewer = fromKind == 1 && toKind == 1 && WriteTimeOf(from) > WriteTimeOf(to);
        if (incomingNewer) {
            if (!MoveRetrying(files, to, beside)) break;
            if (!MoveRetrying(files, from, to)) {
                if (!IsNameTaken(GetLastError())) break;
                continue;  // taken once more: the copy beside stays, this one is placed again
            }
        } else if (!MoveRetrying(files, from, beside)) {
            if (!IsNameTaken(GetLastError())) break;
            continue;
        }
        WriteLog(L"[update] two copies of %s: the newer keeps the name, the other is kept as %s", to.c_str(),
                 beside.c_str());
        return true;
    }
    WriteLog(L"[update] cannot put %s back at %s: %d", from.c_str(), to.c_str(), static_cast<int>(GetLastError()));
    return false;
}

}  // namespace GAMELAUNCHER
