/*
 * Lists folders through the FindFirstFileW search, with a FindHandle owning each search. Two loops
 * do the searching: ForEachEntry hands raw find data to the pattern-based listings, and
 * VisitFolderEntries turns it into FolderEntry records and can be stopped by its visitor. The
 * recursive listings share WalkSubdirectories, which keeps a queue of folders still to search and
 * marks links so that callers can treat them apart.
 */
#include "foundation/directory_listing.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <utility>

#include "foundation/file_system.h"
#include "foundation/find_handle_win.h"
#include "foundation/link_entry_win.h"
#include "foundation/path_text.h"

namespace {

bool IsFolder(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Calls visit for each entry of the search; false when the search cannot be opened.
template <typename Visit>
bool ForEachEntry(const std::wstring& search, Visit visit) {
    WIN32_FIND_DATAW fd;
    FindHandle h(FindFirstFileW(search.c_str(), &fd));
    if (!h.valid()) return false;
    // FindFirstFileW has already delivered the first entry, so the visit comes before the first
    // FindNextFileW.
    do {
        visit(fd);
    } while (FindNextFileW(h.get(), &fd));
    return true;
}

// One folder found by the walk. The link mark stays with the path so that ListFilesRecursive can
// leave links out without asking the disk again.
struct Subfolder {
    std::wstring path;
    bool link;
};

// Every subfolder at any depth, breadth first. A link to a folder (junction, symbolic link) is
// listed but never entered: its target lies outside the tree, and a walk that deletes would
// otherwise empty the folder it leads to.
void WalkSubdirectories(const std::wstring& folder, const std::wstring& pattern, std::vector<Subfolder>& out) {
    std::deque<std::wstring> queue;
    std::wstring current = folder;
    for (;;) {
        // The pattern applies at every level: a folder whose name does not match is neither listed
        // nor entered. With a and b in the root and c inside a, out becomes a, b, a\c, because b
        // was queued before a was searched.
        const bool opened = ForEachEntry(current + L"\\" + pattern, [&](const WIN32_FIND_DATAW& fd) {
            if (IsFolder(fd) && !IsDotEntry(fd.cFileName)) {
                std::wstring sub = current + L"\\" + fd.cFileName;
                const bool link = IsLinkEntry(fd);
                // The copy for the queue has to be made before sub is moved into out on the next
                // line.
                if (!link) queue.push_back(sub);
                out.push_back({std::move(sub), link});
            }
        });
        // A failed search ends the whole walk, even with folders still queued; what was found
        // until then stays in out.
        if (!opened || queue.empty()) break;
        current = queue.front();
        queue.pop_front();
    }
}

}  // namespace

bool VisitFolderEntries(const std::wstring& folder, const std::function<bool(const FolderEntry&)>& visit) {
    WIN32_FIND_DATAW fd;
    FindHandle h(FindFirstFileW((folder + L"\\*").c_str(), &fd));
    if (!h.valid()) return false;
    do {
        // In a do-while loop, continue goes to the condition, so FindNextFileW still advances past
        // the dot entry.
        if (IsDotEntry(fd.cFileName)) continue;
        FolderEntry e;
        e.name = fd.cFileName;
        e.attributes = fd.dwFileAttributes;
        e.link = IsLinkEntry(fd);
        // Windows splits the size into two 32-bit halves. A high half of 1 with a low half of 0
        // means 4,294,967,296 bytes; the cast before the shift keeps the high half from being
        // lost.
        e.size = (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        e.writeTime =
            (static_cast<uint64_t>(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
        if (!visit(e)) return false;
    } while (FindNextFileW(h.get(), &fd));
    // A network share may end the search early with an error.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool ListFolderEntries(const std::wstring& folder, std::vector<FolderEntry>& out) {
    out.clear();
    return VisitFolderEntries(folder, [&](const FolderEntry& e) {
        out.push_back(e);
        return true;
    });
}

bool ListFilesInDirectory(const std::wstring& folder, std::vector<std::wstring>& out,
                          const std::wstring& pattern) {
    out.clear();
    ForEachEntry(folder + L"\\" + pattern, [&](const WIN32_FIND_DATAW& fd) {
        if (!IsFolder(fd)) out.push_back(folder + L"\\" + fd.cFileName);
    });
    // False covers both a search that could not be opened and one that found no files.
    return !out.empty();
}

bool ListSubdirectoriesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                                 const std::wstring& pattern) {
    std::vector<Subfolder> found;
    WalkSubdirectories(folder, pattern, found);
    // out is not emptied first, so the result speaks of the whole list, paths from earlier calls
    // included.
    for (Subfolder& f : found) out.push_back(std::move(f.path));
    return !out.empty();
}

bool ListFilesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& folderPattern, const std::wstring& filePattern) {
    out.clear();
    std::vector<Subfolder> found;
    WalkSubdirectories(folder, folderPattern, found);
    std::vector<std::wstring> folders;
    for (Subfolder& f : found)
        if (!f.link) folders.push_back(std::move(f.path));
    // Added last so that the files of the starting folder follow those of its subfolders. It is
    // searched even when the walk found nothing.
    folders.push_back(folder);
    std::vector<std::wstring> files;
    for (const std::wstring& f : folders) {
        // files is reused for each folder; the call empties it first, so no path is added to out
        // twice.
        ListFilesInDirectory(f, files, filePattern);
        out.insert(out.end(), files.begin(), files.end());
    }
    return !out.empty();
}

bool ListSubdirectories(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& pattern) {
    ForEachEntry(folder + L"\\" + pattern, [&](const WIN32_FIND_DATAW& fd) {
        if (IsFolder(fd) && !IsDotEntry(fd.cFileName)) {
            std::wstring sub = folder + L"\\" + fd.cFileName;
            NormalizePathSeparators(sub);
            out.push_back(std::move(sub));
        }
    });
    return !out.empty();
}

bool IsLinkToFolder(const std::wstring& path) {
    std::wstring entry = path;
    while (!entry.empty() && (entry.back() == L'\\' || entry.back() == L'/')) entry.pop_back();
    // A wildcard would find some other entry; a drive root has no entry of its own.
    if (entry.empty() || entry.find_first_of(L"*?") != std::wstring::npos) return false;
    WIN32_FIND_DATAW fd;
    // Without a trailing backslash the search finds the entry itself, not its contents, so the
    // link mark read here belongs to the path that was asked about.
    FindHandle h(FindFirstFileW(entry.c_str(), &fd));
    return h.valid() && IsFolder(fd) && IsLinkEntry(fd);
}

std::vector<std::wstring> GetSubdirectoryNames(const std::wstring& folder) {
    std::vector<std::wstring> dirs;
    ListSubdirectories(folder, dirs, L"*");
    std::vector<std::wstring> names;
    for (const std::wstring& d : dirs) names.push_back(GetFileNameFromPath(d));
    // Compares UTF-16 values, not the language's alphabet: "B" sorts before "a".
    std::stable_sort(names.begin(), names.end());
    return names;
}

std::string FindNewestFileInDirectory(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    // The "*" goes in front of the pattern, so ".txt" searches "*.txt" and an empty pattern takes
    // every file.
    const bool opened = ForEachEntry(folder + L"\\*" + pattern, [&](const WIN32_FIND_DATAW& fd) {
        if (!IsFolder(fd)) names.push_back(fd.cFileName);
    });
    if (!opened) {
        fwprintf(stdout, L"Failed to find first file in directory %ls\n", folder.c_str());
        return std::string();
    }
    if (names.empty()) {
        fwprintf(stdout, L"No files found in directory %ls\n", folder.c_str());
        return std::string();
    }
    // Each time is read once: a comparator that opens files could see a time change mid-sort.
    std::vector<std::pair<uint64_t, std::wstring>> timed;
    for (const std::wstring& n : names) timed.emplace_back(GetFileCreationTime(folder + L"\\" + n), n);
    // Newest first, so front() is the answer. Among files with equal times the order is not fixed,
    // and either may be named.
    std::sort(timed.begin(), timed.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string narrow;
    // Characters above U+00FF lose their high byte: U+0141 becomes 0x41, "A". Such a result no
    // longer names the file on disk.
    for (wchar_t c : timed.front().second) narrow.push_back(static_cast<char>(c & 0xFF));
    return narrow;
}
