#pragma once
// The launcher's file-system toolbox: existence tests, creating and deleting folder trees,
// reading a small file into memory and a few facts of a file. Failures are returned (false, 0,
// an empty text), never thrown, and nothing here writes to the log.
#include <cstdint>
#include <functional>
#include <string>

// Existence tests over FindFirstFileW on a normalised copy without trailing separators, so
// "C:/dir/" works and a wildcard matches its first entry.
bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
// GetFileAttributesExW on the path as given: an existing entry that is not a folder.
bool PathIsExistingFile(const std::wstring& path);
// 0 missing, 1 file (or anything not a folder), 2 folder.
int GetPathKind(const std::wstring& path);
// True when the file exists and cannot be opened for reading and writing without sharing.
bool IsFileInUse(const std::wstring& path);

// Creates every missing folder of the path, shortest prefix first (only "\" separates). Returns
// whether the last CreateDirectoryW succeeded, so false also when the folder was there already.
bool CreateMultipleDirectory(const std::wstring& path);
// Creates the folder and every missing parent (one trailing "\" ignored); true when the folder
// exists afterwards.
bool CreateDirectoryTree(const std::wstring& path);
// True when the system refuses this account access to write the folder: to make a file in it, or,
// when it does not exist, to make it in its parent. False when the test passes (what it made is
// removed) and when it fails for another reason.
bool IsFolderWriteDenied(const std::wstring& folder);

// The deleting walks below never enter a link to a folder (junction, symbolic link) inside the
// tree: the link itself is removed, what it leads to stays. Only the folder named is followed.
// With recursive set: deletes the files and subfolders of the tree (in one walk, each folder once it
// is empty); then the folder itself, which stays when it is not empty. Read-only files stay.
void DeleteDirectory(const std::wstring& path, const uint32_t& recursive);
// Deletes the folder and everything in it in the same one walk. With clearReadOnly, read-only files
// are made writable first (for a folder of our own, such as an update's work folder). eachFile,
// when set, is called after each file deleted. True when the folder is gone.
bool DeleteTree(const std::wstring& path, bool clearReadOnly, const std::function<void()>& eachFile = nullptr);
// Deletes every file of the tree; the last DeleteFileW result, false when there was no file.
bool DeleteFilesInTree(const std::wstring& path);
// Removes every subfolder, deepest first; the last RemoveDirectoryW result, true without any.
bool RemoveSubdirectories(const std::wstring& path);
// DeleteFilesInTree, RemoveSubdirectories, then the RemoveDirectoryW result of the folder.
bool DeleteDirectoryTree(const std::wstring& path);
// Deletes a file or a whole tree through the shell, silently and not to the recycle bin.
// Returns the shell's result: 0 when done. An empty path is refused (non-zero).
int ShellDeletePath(const wchar_t* path);
// Copies through the shell, silently; false for a null source or texts of 260 characters or more.
bool ShellCopyPath(const wchar_t* from, const wchar_t* to);
// Moves a double-NUL-terminated path list to the recycle bin; true when the shell returned 0.
bool DeleteToRecycleBin(const wchar_t* paths);

// Reads at most `limit` bytes from the start of the file into buffer (no terminator is added)
// and returns the count, 0 when the file is missing or cannot be opened. In text mode ("r") each
// CR LF arrives as LF, so fewer bytes than the count may hold text: callers zero the buffer.
int ReadFileToBuffer(const std::wstring& path, char* buffer, const int& limit, const wchar_t* mode);
// Writes a narrow text (text mode, replacing the file), creating the parent folder first.
void WriteTextFile(const char* text, const std::wstring& path);
// At most limit bytes from the start of a file, as ReadFileToBuffer reads them ("rb"); empty when
// the file is missing or unreadable.
std::string ReadFileHead(const std::wstring& path, int limit);
// Adds the hidden attribute when the entry exists and lacks it.
void SetHiddenAttribute(const wchar_t* path);

// File facts.
uint64_t GetFileSize64(const std::wstring& path);
// The creation FILETIME as one 64-bit number; 0 when the file cannot be opened for reading.
uint64_t GetFileCreationTime(const std::wstring& path);
// Times as "2021/3/7 9:5:9" (local time, no leading zeros); false and empty when _wstat fails.
bool GetFileAccessTimeText(const std::wstring& path, std::wstring& out);
bool GetFileModifyTimeText(const std::wstring& path, std::wstring& out);
bool GetFileCreationTimeText(const std::wstring& path, std::wstring& out);
std::wstring GetExeCreationTimeText();
std::wstring GetExeModifyTimeText();
std::wstring GetExeCreationTimeTextCached();
std::wstring GetExeModifyTimeTextCached();

// Copies a file in 4,096-byte steps, creating the target's folder; true once the source was
// opened and rewound (a failed write ends the copy early without changing the result).
bool CopyFileInChunks(const std::wstring& from, const std::wstring& to);
// The file position of the line break that begins the last `lines` lines (0 when the file holds
// fewer line breaks); the file position is restored.
uint64_t FindTailOffset(void*& file, const uint32_t& lines);
// Copies the tail from FindTailOffset to the end into `to`; true when the seek succeeded.
bool CopyFileTail(const std::wstring& from, const std::wstring& to, const uint32_t& lines);
