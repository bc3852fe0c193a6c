#include <windows.h>

#include "foundation/log_folder.h"

int PruneLogFolder(const std::wstring& folder, const std::wstring& prefix, unsigned long long limitBytes,
                   unsigned long long roomBytes) {
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    std::vector<FolderEntry> entries;
    if (base.empty() || !ListFolderEntries(base, entries)) return 0;
    int removed = 0;
    for (const std::wstring& name : OldLogsToRemove(entries, prefix, limitBytes, roomBytes)) {
        // A log that cannot go now (a reader holds it) stays; a later start tries again.
        if (::DeleteFileW((base + L"\\" + name).c_str())) ++removed;
    }
    return removed;
}
