#pragma once
// A cache file whose record (the channel's enciphered bytes, as they always were) is wrapped for the
// current Windows user by the system's data protection: the key built into every copy of the
// launcher no longer opens it. No other program reads these files.
//
// File: the header "QVUP1\n", then the protected bytes. A file of earlier versions holds the
// record bare; it is read once and rewritten in the wrapped form.
#include <functional>
#include <string>

namespace GAMELAUNCHER {

// Writes the record wrapped, replacing the file whole. False when nothing was written; the record
// never reaches the disk bare.
bool WriteProtectedCacheFile(const std::wstring& path, const std::string& record);

// The record, or "" when the file is missing or damaged, or was wrapped for another user or
// machine. A bare file of earlier versions counts when isRecord accepts its bytes; it is then
// rewritten wrapped.
std::string ReadProtectedCacheFile(const std::wstring& path, const std::function<bool(const std::string&)>& isRecord);

}  // namespace GAMELAUNCHER
