/*
 * Checks the Windows text helpers: printf-style formatting into wide text, conversions between
 * UTF-8, UTF-16 and the ANSI code page, and short texts for GUIDs, pointers, bytes and rectangles.
 * The main string conversions run both ways over one sample, so a loss in either direction shows.
 * The buffer variants hand back arrays that the caller owns and frees with delete[].
 */
#include "foundation/string_util.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

TEST(WStringFormat, PercentSTakesAWideArgument) {
    EXPECT_EQ(WStringFormat(L"%s", L"abc"), L"abc");
    // In this wide format %s reads a wchar_t string and %S a char string, the Microsoft meaning.
    EXPECT_EQ(WStringFormat(L"%s=%d|%S", L"k\u00e9", 7, "narrow"), L"k\u00e9=7|narrow");
    EXPECT_EQ(WStringFormat(nullptr), L"");
}

TEST(WStringFormat, CutsAt4095Characters) {
    const std::wstring big(5000, L'y');
    EXPECT_EQ(WStringFormat(L"%s", big.c_str()), std::wstring(4095, L'y'));
    const std::wstring exact(4095, L'z');
    // The limit is inclusive: 4095 characters pass whole, 5000 lose their tail without an error.
    EXPECT_EQ(WStringFormat(L"%s", exact.c_str()), exact);
}

TEST(CodePages, RoundTripsAndStopsAtNul) {
    // One character each of 1, 2, 3 and 4 UTF-8 bytes: 10 bytes become 5 UTF-16 units, as the last
    // needs a surrogate pair.
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
    const std::wstring wide = L"a\u00e9\u4e2d\U0001F600";
    EXPECT_EQ(Utf8ToWide(utf8), wide);
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(WideToUtf8(L""), "");
    // The explicit length keeps the NUL inside the string; the conversion still ends there.
    EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToUtf8(std::wstring(L"xy\0z", 4)), "xy");
    // Invalid UTF-8 is converted, not refused.
    const std::wstring bad = Utf8ToWide("a\xFF" "b");
    EXPECT_EQ(bad.front(), L'a');
    EXPECT_EQ(bad.back(), L'b');

    EXPECT_EQ(AnsiToWide("plain"), L"plain");
    EXPECT_EQ(WideToAnsi(L"plain"), "plain");
    EXPECT_EQ(AnsiToUtf8("abc"), "abc");
    EXPECT_EQ(Utf8ToAnsi("abc"), "abc");
    EXPECT_EQ(Utf8ToAnsi(""), "");
}

TEST(CodePages, BufferConversions) {
    std::unique_ptr<wchar_t[]> w(Utf8ToWideBuffer("x\xC3\xA9"));
    ASSERT_TRUE(w);
    EXPECT_STREQ(w.get(), L"x\u00e9");
    std::unique_ptr<char[]> u(WideToUtf8Buffer(L"x\u00e9"));
    ASSERT_TRUE(u);
    EXPECT_STREQ(u.get(), "x\xC3\xA9");
    std::unique_ptr<wchar_t[]> m(MbcsToWideBuffer("abc"));
    EXPECT_STREQ(m.get(), L"abc");
    std::unique_ptr<char[]> mb(WideToMbcsBuffer(L"abc"));
    EXPECT_STREQ(mb.get(), "abc");
    std::unique_ptr<char[]> mu(MbcsToUtf8Buffer("abc"));
    EXPECT_STREQ(mu.get(), "abc");
    std::unique_ptr<char[]> um(Utf8ToMbcsBuffer("abc"));
    EXPECT_STREQ(um.get(), "abc");
    EXPECT_EQ(Utf8ToWideBuffer(nullptr), nullptr);
    EXPECT_EQ(WideToUtf8Buffer(nullptr), nullptr);
}

TEST(WindowsTexts, GuidPointerHexAndRect) {
    const std::string guid = CreateGuidText();
    ASSERT_EQ(guid.size(), 36u);
    EXPECT_EQ(guid[8], '-');
    EXPECT_EQ(guid[23], '-');
    EXPECT_NE(CreateGuidText(), guid);

    const std::wstring p = PointerText(0xABCDu);
    EXPECT_EQ(p.size(), sizeof(void*) * 2);
    EXPECT_EQ(p.substr(p.size() - 4), L"ABCD");

    const unsigned char bytes[] = {'h', 'i'};
    const int two = 2;
    EXPECT_EQ(HexDumpW(bytes, &two).substr(0, 11), L"0000  68 69");

    RECT rc{9, 9, 9, 9};
    // Three numbers were read, and the absent fourth sets bottom to 0 instead of leaving the 9.
    EXPECT_EQ(ParseRectText("(10,20,30)", &rc), 3);
    EXPECT_EQ(rc.left, 10);
    EXPECT_EQ(rc.right, 30);
    EXPECT_EQ(rc.bottom, 0);
}
