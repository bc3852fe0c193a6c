/*
 * Checks text replacement, the conversions between wide and narrow text, and that folder paths
 * come without a trailing backslash.
 */
#include "common_utils.h"

#include <gtest/gtest.h>

// Matches are taken from left to right without overlap: in aaa the first two letters become b and
// the third stays. An empty search text changes nothing.
TEST(CommonUtils, ReplaceAllDoesNotRescanInsertedText) {
    struct Case {
        std::wstring text, from, to, expected;
    } cases[] = {
        {L"C:/Games/dravik/x.exe", L"/", L"\\", L"C:\\Games\\dravik\\x.exe"},
        {L"C:\\plain", L"/", L"\\", L"C:\\plain"},
        {L"banana", L"a", L"aa", L"baanaanaa"},
        {L"aaa", L"aa", L"b", L"ba"},
        {L"abc", L"", L"x", L"abc"},
        {L"", L"a", L"b", L""},
    };
    for (Case c : cases) {
        ReplaceAll(c.text, c.from, c.to);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(CommonUtils, Conversions) {
    EXPECT_EQ(WideToMultiByte(CP_UTF8, L""), "");
    EXPECT_EQ(MultiByteToWide(""), L"");
    EXPECT_EQ(WideToMultiByte(CP_UTF8, L"\u6e38\u620f"), "\xe6\xb8\xb8\xe6\x88\x8f");
    EXPECT_EQ(MultiByteToWide(CP_UTF8, "\xe6\xb8\xb8\xe6\x88\x8f"), L"\u6e38\u620f");
    EXPECT_EQ(MultiByteToWide(std::string("ab\0cd", 5)), L"ab");  // up to the first zero byte
    EXPECT_EQ(WideToMultiByte(CP_ACP, L"plain"), "plain");
    // 5000 characters must survive both conversions whole, which a small fixed buffer would not
    // allow.
    std::wstring longText(5000, L'x');
    EXPECT_EQ(MultiByteToWide(WideToMultiByte(CP_ACP, longText)), longText);
}

TEST(CommonUtils, Folders) {
    std::wstring dir = GetModuleDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE(dir.back(), L'\\');
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Searching backwards from position 0 is a test for a prefix.
    EXPECT_EQ(std::wstring(self).rfind(dir + L"\\", 0), 0u);
    std::wstring appData = GetLocalAppDataDir();
    ASSERT_FALSE(appData.empty());
    EXPECT_NE(appData.back(), L'\\');
}
