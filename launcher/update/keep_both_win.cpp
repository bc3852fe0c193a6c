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

bool DeleteFileReadOnlyOrNot(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return DeleteFileW(path.c_str()) != 0;
}

// Deletes the older copy of a name the package brings, read-only or not.
bool DeleteReplacedCopy(const std::wstring& path, const std::wstring& kept) {
    if (!DeleteFileReadOnlyOrNot(path)) return false;
    WriteLog(L"[update] %s was written again while its old copy was aside; the package replaces it: the old copy %s "
             L"is deleted",
             kept.c_str(), path.c_str());
    return true;
}

// The file that holds a name on the path of folder (which cannot be made for it): the deepest
// part of the path that exists, when that is a file; empty when it is a folder.
std::wstring FileOnThePath(const std::wstring& folder) {
    for (std::wstring part = folder; !part.empty(); part = ParentOf(part)) {
        const int kind = GetPathKind(part);
        if (kind == 1) return part;
        if (kind == 2) break;
    }
    return std::wstring();
}

}  // namespace

bool IdentityOf(const std::wstring& path, FileIdentity& identity) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    identity.writeTime =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    identity.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

namespace {

// path below root, in lower case; false when it does not lie below root.
bool RelBelow(const std::wstring& root, const std::wstring& path, std::wstring& rel) {
    if (path.size() <= root.size() || _wcsnicmp(path.c_str(), root.c_str(), root.size()) != 0) return false;
    rel = path.substr(root.size());
    ToLowerW(rel);
    return true;
}

}  // namespace

bool BroughtNames::Has(const std::wstring& path) const {
    std::wstring rel;
    return names != nullptr && RelBelow(root, path, rel) && names->count(rel) > 0;
}

bool BroughtNames::IsThePackagesCopy(const std::wstring& path) const {
    std::wstring rel;
    if (identities == nullptr || !RelBelow(root, path, rel)) return false;
    const auto recorded = identities->find(rel);
    FileIdentity now;
    return recorded != identities->end() && IdentityOf(path, now) && now == recorded->second;
}

std::wstring FreeNameBeside(const std::wstring& path, size_t limit, bool folder) {
    const size_t slash = path.find_last_of(L"\\/");
    const size_t start = slash == std::wstring::npos ? 0 : slash + 1;
    size_t dot = folder ? std::wstring::npos : path.find_last_of(L'.');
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
                     const BroughtNames& brought, AtTheName atTheName) {
    const int fromKind = GetPathKind(from);
    if (fromKind == 0) return true;
    const std::wstring parent = ParentOf(to);
    // (A name a file holds on the path counts as made for CreateDirectoryTree.)
    if (!parent.empty() && GetPathKind(parent) != 2 && (!CreateDirectoryTree(parent) || GetPathKind(parent) != 2)) {
        const DWORD error = GetLastError();
        // A file of the package took the name of the folder from came out of (a folder another
        // program made at a new file's name, an old folder where a full package brings a file):
        // from never fits there again, and a clean-up that waited for it would never end.
        const std::wstring file = FileOnThePath(parent);
        if (!file.empty()) {
            const size_t rest = to.size() - file.size();
            const size_t limit = files.PathLimit() > rest ? files.PathLimit() - rest : 0;
            const std::wstring moved = FreeNameBeside(file, limit, true) + to.substr(file.size());
            WriteLog(L"[update] %s cannot go back to %s: the file %s holds a name on its path; kept as %s", from.c_str(),
                     to.c_str(), file.c_str(), moved.c_str());
            return MoveKeepingBoth(files, from, moved, brought, atTheName);
        }
        WriteLog(L"[update] cannot make %s for %s: %d", parent.c_str(), from.c_str(), static_cast<int>(error));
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
                all = MoveKeepingBoth(files, from + L"\\" + entry.name, to + L"\\" + entry.name, brought, atTheName) &&
                      all;
            if (all) RemoveDirectoryW(from.c_str());
            return all;
        }
        if (fromKind == 1 && toKind == 1 && brought.Has(to)) {
            if (brought.IsThePackagesCopy(to)) {
                // The package's own copy, which an undo takes out: from is what it replaced.
                if (!DeleteFileReadOnlyOrNot(to)) break;
                WriteLog(L"[update] %s is the package's copy as it came in: it goes, and %s takes its place again",
                         to.c_str(), from.c_str());
                continue;
            }
            if (DeleteReplacedCopy(from, to)) return true;
            break;
        }
        const std::wstring beside = FreeNameBeside(to, files.PathLimit(), fromKind == 2);
        const bool incomingNewer =
            fromKind == 1 && toKind == 1 &&
            (atTheName == AtTheName::Arrives || (atTheName == AtTheName::Newer && WriteTimeOf(from) > WriteTimeOf(to)));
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
