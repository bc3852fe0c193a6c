/*
 * Turns launch values into a command line and into a page address, each with its own escaping, and
 * judges addresses by scheme and host. BuildLauncherParams passes values through QuoteArgValue,
 * while BuildPageAddress passes query values through PercentEncode, so blanks, quotes or
 * separators inside them cannot split an argument or a query field. No function here keeps state,
 * so they can be called in any order.
 */
#include "launch_request.h"

#include <windows.h>

#include "common_utils.h"
#include "loader_constants.h"

namespace {

// The length test must come first, because the comparison reads prefix.size() characters from both
// texts.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() &&
           ::CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring QuoteArgValue(const std::wstring& value, bool alwaysQuote) {
    if (!alwaysQuote && value.find_first_of(L" \t\"") == std::wstring::npos) return value;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled, and the quote is escaped.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so that they stay literal.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring BuildLauncherParams(const LaunchValues& v) {
    std::wstring params = L"--source=" + QuoteArgValue(v.source, false);
    if (!v.tokenLogin.empty()) params += L" --tokenLogin=";
    // A token abc becomes --token=abc for source PZ and --token="abc" for others; one holding a
    // blank is quoted either way.
    if (!v.token.empty()) params += L" --token=" + QuoteArgValue(v.token, v.source != L"PZ");
    if (!v.pzext.empty()) params += L" --pzext=" + QuoteArgValue(v.pzext, false);
    if (!v.gameMgrId.empty()) params += L" --winid=" + QuoteArgValue(v.gameMgrId, false);
    if (!v.typeMode.empty()) params += L" --typeMode=" + QuoteArgValue(v.typeMode, false);
    if (!v.instGamePath.empty()) params += L" --instGamePath=" + QuoteArgValue(v.instGamePath, false);
    if (!v.cacheGamePath.empty()) params += L" --cacheGamePath=" + QuoteArgValue(v.cacheGamePath, false);
    return params;
}

std::wstring PercentEncode(const std::wstring& value) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::string bytes = WideToMultiByte(CP_UTF8, value);
    std::wstring out;
    // The unsigned type keeps bytes above 127 positive, so c >> 4 stays within 0 to 15 as an index
    // into kHex. A blank becomes %20, and é, two bytes in UTF-8, becomes %C3%A9.
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::wstring BuildPageAddress(const std::wstring& host, const std::wstring& fileparam,
                              const std::wstring& token, const std::wstring& source,
                              const std::wstring& pzext, const std::wstring& tokenLogin) {
    std::wstring url = L"https://" + host + kPagePath;
    // fileparam is written even when empty, so a query has begun and the optional fields below can
    // each start with &.
    url += (url.find(L'?') == std::wstring::npos) ? L"?fileparam=" : L"&fileparam=";
    url += PercentEncode(fileparam);
    if (!token.empty()) url += L"&token=" + PercentEncode(token);
    if (!source.empty()) url += L"&source=" + PercentEncode(source);
    if (!pzext.empty()) url += L"&pzext=" + PercentEncode(pzext);
    if (!tokenLogin.empty()) url += L"&tokenLogin=" + PercentEncode(tokenLogin);
    return url;
}

bool IsTrustedPageUrl(const std::wstring& url, const std::wstring& host) {
    const std::wstring scheme = L"https://";
    if (host.empty() || !StartsWithNoCase(url, scheme)) return false;
    // Browsers read a backslash in an https address as a slash, so it ends the host part here too.
    size_t end = url.find_first_of(L"/?#\\", scheme.size());
    std::wstring authority =
        url.substr(scheme.size(), end == std::wstring::npos ? std::wstring::npos : end - scheme.size());
    if (authority.find(L'@') != std::wstring::npos) return false;
    if (EqualsNoCase(authority, host)) return true;
    // Only a host without a port also takes the default one: a.example accepts a.example:443 but
    // not a.example:8443, while a.example:8443 must match in full.
    return host.find(L':') == std::wstring::npos && EqualsNoCase(authority, host + L":443");
}

bool IsWebUrl(const std::wstring& url) {
    return StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://");
}
