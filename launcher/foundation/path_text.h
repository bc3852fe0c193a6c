#pragma once
// Path texts taken apart without touching the file system. Paths are wide texts with "\" as the
// separator; a folder text that ends in "\" is a prefix to which callers append names directly.
#include <string>

// A copy with "\" appended unless the path already ends in one. An empty path stays empty: an
// empty folder is "no folder", not the root of the current drive.
std::wstring AppendTrailingBackslash(const std::wstring& path);
// Every "/" becomes "\", then every run of backslashes becomes one (a network path's leading
// pair included).
void NormalizePathSeparators(std::wstring& path);
// The text after the last "\" (normalising); empty for a path ending in "\"; the whole text
// when there is no separator.
std::wstring GetFileNameFromPath(const std::wstring& path);
// The text before the last "\" (normalising); empty when there is none.
std::wstring GetDirectoryFromPath(const std::wstring& path);
// The parent folder with its trailing "\" (normalising): C:\a\b\ and C:\a\b both give C:\a\.
std::wstring GetParentDirectory(const std::wstring& path);
// The file name without its last extension, not normalising: C:\dir\x.tar.gz gives x.tar.
std::wstring GetFileTitleFromPath(const std::wstring& path);
// The text after the last "." unless a separator follows it or the dot is first or last.
std::wstring GetFileExtension(const std::wstring& path);
// The last folder name after trailing separators are removed (normalising).
std::wstring GetLastFolderName(const std::wstring& path);
// "C:\" when the path begins with a drive root, else empty.
std::wstring GetDriveRootOfPath(const std::wstring& path);
// True for a path from a drive root ("C:\...") or a share ("\\server\..."): one that names a file
// without the current folder or a search order.
bool IsFullPath(const std::wstring& path);
// The folder directly below the root of a full path, without a trailing "\" ("/" taken as "\"):
// "D:\a" for D:\a\b\, "\\srv\share\a" for \\srv\share\a\b; empty for a path that is not full or
// names the root itself.
std::wstring GetTopFolderOfPath(const std::wstring& path);
// True for the "." and ".." entries of a directory listing.
bool IsDotEntry(const std::wstring& name);
