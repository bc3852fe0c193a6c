#pragma once
// The texts the loader hands on: the launcher's parameters and the platform page's address.
#include <string>

// The values of the command text (and of a page's open_game request) that reach the launcher.
struct LaunchValues {
    std::wstring source;
    std::wstring tokenLogin;
    std::wstring token;
    std::wstring pzext;
    std::wstring gameMgrId;
    std::wstring typeMode;
    std::wstring instGamePath;
    std::wstring cacheGamePath;
};

// A value as one piece of a command-line argument: unchanged when it holds no blank, tab or
// double quote (and |alwaysQuote| is false), else in double quotes escaped so that
// CommandLineToArgvW gives back exactly the value.
std::wstring QuoteArgValue(const std::wstring& value, bool alwaysQuote);

// The launcher's parameters: --source= always, then each further option only when its value is
// not empty; --tokenLogin= stands bare; the token is quoted unless the source is "PZ".
std::wstring BuildLauncherParams(const LaunchValues& values);

// Percent-encodes the UTF-8 bytes of |value| except A-Z a-z 0-9 - _ . ~
std::wstring PercentEncode(const std::wstring& value);

// https://<host>/client/index/dravik?fileparam=<fileparam>[&token=..][&source=..][&pzext=..][&tokenLogin=..]
std::wstring BuildPageAddress(const std::wstring& host, const std::wstring& fileparam,
                              const std::wstring& token, const std::wstring& source,
                              const std::wstring& pzext, const std::wstring& tokenLogin);

// True when |url| is an https address on |host| (a host with an optional port; without a port the
// default port 443 matches too). Addresses with user information never match.
bool IsTrustedPageUrl(const std::wstring& url, const std::wstring& host);

// True for http:// and https:// addresses, the only ones the loader hands to the shell.
bool IsWebUrl(const std::wstring& url);
