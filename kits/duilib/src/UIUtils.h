#pragma once
// Small text helpers of the kit's own sources.
#include <windows.h>

#include <string>

namespace DuiLib {
namespace detail {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
bool EqualNoCase(LPCTSTR a, LPCTSTR b);
std::wstring ToLower(std::wstring text);
// Backslashes to slashes, no leading "./" or separators: the form of a zip entry name.
std::wstring NormalizeRelativePath(const std::wstring& path);
bool IsAbsolutePath(const std::wstring& path);

}  // namespace detail
}  // namespace DuiLib
