/*
 * Converts text between UTF-8 and UTF-16, compares and lowers it, and brings paths into the form
 * that lookups expect. The functions hold no state, and the two conversions return an empty string
 * when the system call fails.
 */
#include "UIUtils.h"

#include <algorithm>
#include <cwctype>

namespace DuiLib {
namespace detail {

// The first call measures and the second fills. Passing the length keeps embedded zeros and adds
// no terminator to the result.
std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
  return out;
}

// Two nulls are equal, a null and a string are not.
bool EqualNoCase(LPCTSTR a, LPCTSTR b) {
  if (a == nullptr || b == nullptr) return a == b;
  return ::lstrcmpiW(a, b) == 0;
}

std::wstring ToLower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

// Gives the form of names in a zip: ".\lang//en\a.js" becomes "lang/en/a.js".
std::wstring NormalizeRelativePath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) {
    wchar_t ch = c == L'\\' ? L'/' : c;
    // Collapse doubled separators such as the language list's "lang//en//lang.js".
    if (ch == L'/' && !out.empty() && out.back() == L'/') continue;
    out.push_back(ch);
  }
  while (out.size() >= 2 && out[0] == L'.' && out[1] == L'/') out.erase(0, 2);
  while (!out.empty() && out[0] == L'/') out.erase(0, 1);
  return out;
}

// Takes a drive colon in second place or two leading separators, as in a network path. A single
// leading separator counts as relative.
bool IsAbsolutePath(const std::wstring& path) {
  if (path.size() >= 2 && path[1] == L':') return true;
  return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
         (path[1] == L'\\' || path[1] == L'/');
}

}  // namespace detail
}  // namespace DuiLib
