#pragma once
// Facts from a file's version resource (VERSIONINFO).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The first "\VarFileInfo\Translation" entry as (language << 16) | code page.
bool GetVersionTranslation(const std::wstring& path, uint32_t& out);
// The FileVersion string of the resource; "unknown_version" for a file without a resource,
// empty when the resource, its translation or the value cannot be read.
std::wstring GetFileVersionText(const std::wstring& path);
// The FileDescription string; "unknown description" without a resource.
std::wstring GetFileDescription(const std::wstring& path);
std::wstring GetExeDescription();
// The fixed file version as a.b.c.d; false (out unchanged) without a resource.
bool GetFileVersionNumber(const std::wstring& path, std::wstring& out);
// The four fixed version numbers, most significant first.
bool GetFileVersionParts(const std::wstring& path, std::vector<uint16_t>& out);
// The root block (VS_FIXEDFILEINFO) of the file's version resource.
bool ReadFixedFileInfo(const std::wstring& path, VS_FIXEDFILEINFO& out);
// The four parts packed as ((a*256 + b)*256 + c)*256 + d (additions: a part above 255 spills).
uint32_t PackVersionParts(const std::vector<uint16_t>& parts);
bool GetFileVersionPacked(const std::wstring& path, uint32_t& out);
bool GetOwnVersionPacked(uint32_t& out);
bool GetOwnVersionText(std::wstring& out);
// The executable's own version, kept once it could be read.
std::wstring GetOwnVersionTextCached();
uint32_t GetOwnVersionPackedCached();
