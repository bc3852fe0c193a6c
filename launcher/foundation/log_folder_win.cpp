#include <windows.h>

#include "foundation/file_handle_win.h"
#include "foundation/log_folder.h"

namespace {

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring FinalFolderPath(const std::wstring& folder) {
    FileHandle handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return handle.valid() ? FinalPathOf(handle.get()) : std::wstring();
}

enum class Removal { Removed, Held, Elsewhere, Failed };

// A log another launcher writes (its logger shares delete access) or a link named like a log
// (DeleteFileW took the file it pointed to, outside the folder) must stay: the log is opened
// without sharing and not followed if it is a link, and deleted through that handle only when it
// is the folder's own file.
Removal RemoveLog(const std::wstring& finalFolder, const std::wstring& folder, const std::wstring& name) {
    FileHandle file(::CreateFileW((folder + L"\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return ::GetLastError() == ERROR_SHARING_VIOLATION ? Removal::Held : Removal::Failed;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file.get(), &info)) return Removal::Failed;
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
        return Removal::Elsewhere;
    if (!SamePath(FinalPathOf(file.get()), finalFolder + L"\\" + name)) return Removal::Elsewhere;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof(disposition))
               ? Removal::Removed
               : Removal::Failed;
}

}  // namespace

LogFolderCleanupCount PruneLogFolder(const std::wstring& folder, const std::wstring& prefix,
                                     unsigned long long limitBytes, unsigned long long roomBytes, size_t maxLogs,
                                     const std::wstring& runningLog, size_t maxRemovals,
                                     const std::atomic<bool>* stop,
                                     const std::function<void(const LogFolderCleanupCount&)>& progress) {
    LogFolderCleanupCount count;
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    if (base.empty()) return count;
    const std::wstring finalFolder = FinalFolderPath(base);
    size_t tried = 0;
    auto remove = [&](const std::wstring& name) {
        ++count.chosen;
        if (tried >= maxRemovals) return;  // left for a later start
        if (stop && stop->load()) {
            ++count.stopped;
            return;
        }
        ++tried;
        // A log that cannot go now stays; a later start tries again.
        switch (finalFolder.empty() ? Removal::Failed : RemoveLog(finalFolder, base, name)) {
            case Removal::Removed: ++count.removed; break;
            case Removal::Held: ++count.held; break;
            case Removal::Elsewhere: ++count.elsewhere; break;
            case Removal::Failed: ++count.failed; break;
        }
        if (progress) progress(count);
    };
    NewestRunLogs newest(prefix, runningLog, maxLogs);
    const bool listed = VisitFolderEntries(base, [&](const FolderEntry& entry) {
        if (stop && stop->load()) return false;
        const std::wstring past = newest.Add(entry);
        if (!past.empty()) remove(past);
        return true;
    });
    // A listing that ended early (stopped, or the share's error) leaves the size to a later start.
    if (!listed) return count;
    count.listed = true;
    if (progress) progress(count);
    for (const std::wstring& name : OldLogsToRemove(newest.Held(), prefix, limitBytes, roomBytes, maxLogs, runningLog))
        remove(name);
    return count;
}
