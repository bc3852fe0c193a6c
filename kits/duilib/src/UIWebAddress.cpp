#include "duilib/UIWebAddress.h"

#include <cwctype>

namespace DuiLib {
namespace {

bool StartsWithNoCase(const std::wstring& text, const wchar_t* head) {
  size_t i = 0;
  for (; head[i] != L'\0'; ++i) {
    if (i >= text.size() || std::towlower(text[i]) != head[i]) return false;
  }
  return true;
}

// The scheme in lower case when the address starts with one (a letter, then letters, digits, "+",
// "-" or "." up to a colon); empty otherwise. A single letter is a drive, not a scheme.
std::wstring SchemeOf(const std::wstring& url) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring::npos || colon < 2 || !std::iswalpha(url[0])) return std::wstring();
  std::wstring scheme;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = url[i];
    if (c > 0x7f || !(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.')) return std::wstring();
    scheme += static_cast<wchar_t>(std::towlower(c));
  }
  return scheme;
}

}  // namespace

bool IsWebPageAddress(const std::wstring& url) {
  const std::wstring scheme = SchemeOf(url);
  if (scheme == L"http" || scheme == L"https" || scheme == L"javascript") return true;
  if (!StartsWithNoCase(url, L"about:blank")) return false;
  return url.size() == 11 || url[11] == L'#' || url[11] == L'?';
}

std::wstring DescribeAddressKind(const std::wstring& url) {
  if (StartsWithNoCase(url, L"\\\\") || StartsWithNoCase(url, L"//")) return L"a network path";
  if (url.size() >= 2 && url[1] == L':' && std::iswalpha(url[0])) return L"a local path";
  const std::wstring scheme = SchemeOf(url);
  if (scheme.empty()) return L"an address without a scheme";
  // A page chooses the scheme: the log gets at most a short one.
  const bool vowel = std::wstring(L"aeiou").find(scheme[0]) != std::wstring::npos;
  return (vowel ? L"an " : L"a ") + (scheme.size() > 24 ? scheme.substr(0, 24) + L"..." : scheme) + L": address";
}

}  // namespace DuiLib
