#pragma once
// Folder listings. Folders are given without a trailing "\"; a pattern is a FindFirstFileW
// wildcard such as "*" or "*.*"; results are full paths (folder, "\", name) unless named.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry of a folder listing.
struct FolderEntry {
    std::wstring name;
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_*
    // A link to another place (junction, symbolic link): moved or removed as one entry, never
    // entered.
    bool link = false;
    uint64_t size = 0;
    uint64_t writeTime = 0;  // last write, FILETIME units
    bool IsFolder() const { return (attributes & 0x10u) != 0; }  // FILE_ATTRIBUTE_DIRECTORY
};

// The entries of folder, without "." and "..", in the order Windows gives them; false when the
// folder cannot be listed or its listing ended before the last entry (out then holds those found).
bool ListFolderEntries(const std::wstring& folder, std::vector<FolderEntry>& out);
// Hands visit each entry of folder as it is found (without "." and ".."), until visit answers
// false; false when the folder cannot be listed or its listing ended early (by visit or an error).
bool VisitFolderEntries(const std::wstring& folder, const std::function<bool(const FolderEntry&)>& visit);

// Empties out, then the files of folder + "\" + pattern in the order Windows delivers them.
bool ListFilesInDirectory(const std::wstring& folder, std::vector<std::wstring>& out,
                          const std::wstring& pattern);
// Appends every subfolder at any depth, breadth first, so the reversed list names every folder
// before its parent. A folder that cannot be searched ends the walk. A link to a folder (junction,
// symbolic link) is listed but not entered.
bool ListSubdirectoriesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                                 const std::wstring& pattern);
// Empties out; the files of every subfolder (breadth first), then those of folder itself. The
// files behind a link to a folder are not in the tree and not listed.
bool ListFilesRecursive(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& folderPattern, const std::wstring& filePattern);
// Appends the direct subfolders (normalised paths).
bool ListSubdirectories(const std::wstring& folder, std::vector<std::wstring>& out,
                        const std::wstring& pattern);
// True when path is a link to a folder (junction, symbolic link, a volume's mount point) rather
// than a folder of its own: what lies below it may be on another drive. A trailing "\" is ignored.
bool IsLinkToFolder(const std::wstring& path);
// The names of the direct subfolders, sorted.
std::vector<std::wstring> GetSubdirectoryNames(const std::wstring& folder);
// The name of the most recently created file of folder + "\*" + pattern (".txt" searches
// *.txt), each UTF-16 unit narrowed to its low byte; empty when there is none.
std::string FindNewestFileInDirectory(const std::wstring& folder, const std::wstring& pattern);
