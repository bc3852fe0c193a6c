/*
 * Checks the launcher's parameters, the page's address and the tests that decide what may be done
 * with an address. Parameters are compared with fixed texts and also split again by
 * CommandLineToArgvW, so that each value must come back as one unchanged argument.
 */
#include "launch_request.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

#include "loader_test_env.h"

namespace {

// How the launcher sees its parameters.
std::vector<std::wstring> SplitLikeTheLauncher(const std::wstring& params) {
    int count = 0;
    // A program name goes in front because CommandLineToArgvW reads the first word by other rules;
    // the loop then skips it.
    LPWSTR* list = ::CommandLineToArgvW((L"dravik.exe " + params).c_str(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; i < count; ++i) args.emplace_back(list[i]);
    ::LocalFree(list);
    return args;
}

}  // namespace

TEST(LauncherParams, PlatformSourceGoldens) {
    LaunchValues v;
    v.source = L"PZ";
    v.tokenLogin = L"1";
    v.token = L"T0";
    v.pzext = L"E";
    v.gameMgrId = L"456";
    v.typeMode = L"1";
    v.instGamePath = L"C:\\g";
    v.cacheGamePath = L"C:\\c";
    EXPECT_EQ(BuildLauncherParams(v),
              L"--source=PZ --tokenLogin= --token=T0 --pzext=E --winid=456 --typeMode=1 --instGamePath=C:\\g "
              L"--cacheGamePath=C:\\c");
    // For this source the token is quoted even when it is plain. Empty values leave no option,
    // except that --source= stays.
    LaunchValues other;
    other.source = L"web";
    other.token = L"T1";
    EXPECT_EQ(BuildLauncherParams(other), L"--source=web --token=\"T1\"");
    EXPECT_EQ(BuildLauncherParams(LaunchValues()), L"--source=");
}

// A backslash at the end of a quoted value must be doubled, or it would turn the closing quote
// into a literal one and the next option would join the value. The value with --x must not arrive
// as an option of its own.
TEST(LauncherParams, ValuesWithBlanksAndQuotesStayOneArgument) {
    const std::wstring values[] = {
        L"a b",
        L"tab\there",
        L"q\"uote",
        L"C:\\Program Files\\game\\",
        L"x\\\"y",
        L"\\\\server\\share dir\\",
        L"--type=renderer --x",
        L"ends with backslash\\",
    };
    for (const std::wstring& value : values) {
        for (const wchar_t* source : {L"PZ", L"web"}) {
            LaunchValues v;
            v.source = source;
            v.token = value;
            v.pzext = value;
            v.instGamePath = value;
            std::vector<std::wstring> args = SplitLikeTheLauncher(BuildLauncherParams(v));
            // Source, token, pzext and instGamePath make four; a blank that split a value would
            // give more.
            ASSERT_EQ(args.size(), 4u) << loadertest::Narrow(BuildLauncherParams(v));
            EXPECT_EQ(args[0], std::wstring(L"--source=") + source);
            EXPECT_EQ(args[1], L"--token=" + value);
            EXPECT_EQ(args[2], L"--pzext=" + value);
            EXPECT_EQ(args[3], L"--instGamePath=" + value);
        }
    }
    // Plain values are left byte for byte as they were.
    EXPECT_EQ(QuoteArgValue(L"C:\\games\\x\\", false), L"C:\\games\\x\\");
    // True forces quotes around a value that does not need them.
    EXPECT_EQ(QuoteArgValue(L"abc", true), L"\"abc\"");
}

// fileparam is written even when empty, while the others are then left out. The plus sign becomes
// %2B because a query may read a bare plus as a blank, and U+6E38 becomes its three UTF-8 bytes.
TEST(PageAddress, QueryOrderAndEncoding) {
    EXPECT_EQ(BuildPageAddress(L"client.example", L"", L"", L"", L"", L""),
              L"https://client.example/client/index/dravik?fileparam=");
    EXPECT_EQ(BuildPageAddress(L"h:8443", L"fp1", L"T0", L"PZ", L"E", L"0"),
              L"https://h:8443/client/index/dravik?fileparam=fp1&token=T0&source=PZ&pzext=E&tokenLogin=0");
    EXPECT_EQ(BuildPageAddress(L"h", L"a&b=c", L"t+k#1 2", L"", L"\u6e38", L""),
              L"https://h/client/index/dravik?fileparam=a%26b%3Dc&token=t%2Bk%231%202&pzext=%E6%B8%B8");
}

// The whole host must match, ignoring case, with 443 taken as the default port. In
// client.example@evil the host is evil, since the part before the at sign is a user name. An empty
// configured host matches nothing.
TEST(PageAddress, TrustedOnlyOnTheConfiguredHttpsHost) {
    struct Case {
        const wchar_t* url;
        const wchar_t* host;
        bool trusted;
    } cases[] = {
        {L"https://client.example/client/index/dravik?x=1", L"client.example", true},
        {L"HTTPS://Client.Example/", L"client.example", true},
        {L"https://client.example:443/a", L"client.example", true},
        {L"https://client.example", L"client.example", true},
        {L"https://127.0.0.1:8443/a", L"127.0.0.1:8443", true},
        {L"https://127.0.0.1/a", L"127.0.0.1:8443", false},
        {L"http://client.example/a", L"client.example", false},
        {L"https://client.example.evil/a", L"client.example", false},
        {L"https://client.example@evil/a", L"client.example", false},
        {L"https://evil/client.example", L"client.example", false},
        {L"file:///c:/x.html", L"client.example", false},
        {L"about:blank", L"client.example", false},
        {L"https://client.example/", L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTrustedPageUrl(c.url, c.host), c.trusted) << loadertest::Narrow(c.url);
}

// Only http and https pass, in either case of letters; given a program's path, the shell would run
// it.
TEST(PageAddress, OnlyWebAddressesGoToTheShell) {
    EXPECT_TRUE(IsWebUrl(L"http://a/"));
    EXPECT_TRUE(IsWebUrl(L"HTTPS://a/"));
    EXPECT_FALSE(IsWebUrl(L"file:///c:/windows/notepad.exe"));
    EXPECT_FALSE(IsWebUrl(L"c:\\windows\\notepad.exe"));
    EXPECT_FALSE(IsWebUrl(L"\\\\server\\share\\x.exe"));
    EXPECT_FALSE(IsWebUrl(L"javascript:alert(1)"));
}
