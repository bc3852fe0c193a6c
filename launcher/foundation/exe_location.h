#pragma once
// Where the running executable lies. The launcher finds its shipped data files (res\data\...)
// by appending their relative path to GetExeDirectory().
#include <string>

// The executable's folder with its trailing "\" (C:\Games\x\x.exe gives C:\Games\x\); empty
// when the module path holds no "\".
std::wstring GetExeDirectory();
// GetExeDirectory() kept in a function-local static once it is not empty.
std::wstring GetExeDirectoryCached();
// The executable's folder without a trailing "\" (C:\Games\x); empty when the path holds no "\".
std::wstring GetExeDirectoryNoSlash();
// GetExeDirectoryNoSlash followed by "\" (empty stays empty).
std::wstring GetExeDirectoryWithSlash();
// The full path of the running executable.
std::wstring GetExePath();
// The folder above the executable's folder, with "\" (C:\Games\x\x.exe gives C:\Games\).
// Empty when the module path has fewer than two backslashes.
std::wstring GetExeParentDirectory();
// Three folders cut off the module path, then "\" and name (C:\a\b\c\x.exe, y gives C:\a\y).
// Empty when the module path has fewer than three backslashes.
std::wstring GetExeGrandparentPath(const std::wstring& name);
// The executable's file name without folder and extension; empty without "\" or ".".
std::wstring GetExeFileTitle();
// Pure forms of the above over a given module path, so the cutting rules can be tested.
std::wstring ExeDirectoryOf(const std::wstring& modulePath);
std::wstring ExeParentDirectoryOf(const std::wstring& modulePath);
std::wstring ExeGrandparentPathOf(const std::wstring& modulePath, const std::wstring& name);
std::wstring ExeFileTitleOf(const std::wstring& modulePath);
