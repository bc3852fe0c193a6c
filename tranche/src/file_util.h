#pragma once
// The engine's own file helpers. Paths are UTF-8; on Windows they reach the system as UTF-16.
#include <cstdio>
#include <string>

namespace tranche {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

std::wstring Utf8ToUnicode(const std::string& text);
std::string UnicodeToUtf8(const std::wstring& text);

std::string AppendFileName(const std::string& folder, const std::string& name);
std::string GetDirectory(const std::string& path);
std::string GetFileName(const std::string& path);

FILE* OpenFile(const std::string& path, const std::string& mode);
void CloseFile(FILE* file);
long long SeekFile(FILE* file, long long offset, int origin);
long long TellFile(FILE* file);
long long GetFileSize(const std::string& path);
long long GetStreamSize(FILE* file);
bool FileIsRW(const std::string& path);
bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// Replaces an existing target; may copy across volumes; returns once the data is on the disk.
bool RenameFile(const std::string& from, const std::string& to);
bool CreateDirectories(const std::string& folder);
// Creates the folders and the file at exactly size bytes; an existing file keeps its bytes up
// to that size.
bool CreateFixedSizeFile(const std::string& path, long long size);
// The target path check of a start: separators unified, a valid file name, made absolute.
// The full path of a relative one (against the working folder), normalised.
bool MakeAbsolutePath(const std::string& path, std::string& absolute_path);
bool CheckTargetFilePath(const std::string& path, std::string& absolute_path);
std::string GetTempFolder();
const char* BoolToText(bool value);
// The system's last error code (GetLastError on Windows, errno elsewhere).
unsigned long LastSystemError();

}  // namespace tranche
