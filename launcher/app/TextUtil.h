#pragma once
// The few text, file, process and log helpers the application core uses. The conversions, the
// executable's folder, ending a process by id and the log are the foundation library's; the rest
// stand in for its helpers of the same purpose until the core is moved onto them. The names live
// in their own namespace so that both can be linked side by side.
#include <windows.h>

#include <cstdint>
#include <string>

namespace qvapp {

std::wstring Utf8ToWide(const std::string& s);
std::string WideToUtf8(const std::wstring& w);
std::wstring AnsiToWide(const std::string& s);
std::string WideToAnsi(const std::wstring& w);

// printf-style, at most 4095 characters; "%s" takes a wide text in a wide format.
std::wstring WFormat(const wchar_t* fmt, ...);

std::string Trim(const std::string& s);

// The running executable's folder, ending in "\".
std::wstring ExeDirectory();
// The folder above the executable's folder, ending in "\" (empty when there is none).
std::wstring ExeParentDirectory();
std::wstring ExeFileName();

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
bool CreateDirectories(const std::wstring& path);
// Reads at most limit bytes from the start of a file; empty when missing or unreadable.
std::string ReadFileHead(const std::wstring& path, size_t limit);
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);

std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                           DWORD capacity = 260);
bool WriteIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                    const std::wstring& value);

// Starts a program hidden through the shell without waiting; true when it started. pid receives its id.
bool StartHidden(const std::wstring& file, const std::wstring& params, const std::wstring& folder,
                 DWORD* pid = nullptr);
// Ends the first process with this executable name (case-insensitive); true when one was ended.
bool KillProcessByName(const std::wstring& exeName);
bool KillProcessById(DWORD pid);

// Local time as YYYYMMDDhhmmss and as "YYYY-MM-DD hh:mm:ss".
std::wstring TimestampText();
std::string DateTimeText();

std::string DeviceId();
std::string OsDescription();

// The per-run log, which is the foundation's process log (UTF-16LE with a byte-order mark, one
// time-stamped line per call, CR LF): OpenLog opens it at path, CloseLog writes END and closes it.
void OpenLog(const std::wstring& path);
void CloseLog();
void WriteLog(const wchar_t* fmt, ...);

}  // namespace qvapp
