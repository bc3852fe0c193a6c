/*
 * Checks the text helpers against fixed inputs and exact results: formatting, splitting, trimming,
 * comparing, UTF-8, escaping, addresses and number parsing. Short cases call a helper directly,
 * while longer groups run through a table and print the input or a label when a row fails. Helpers
 * that return a text are compared at once; those that change an argument or fill an output are
 * followed by a check of that variable. The tests share no state, but inside a test variables are
 * often reused, so the order of its lines matters.
 */
#include "foundation/string_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

TEST(StringFormat, FormatsAndCutsAt4095Bytes) {
    EXPECT_EQ(StringFormat("%s=%d", "port", 9000), "port=9000");
    // The input is longer than the limit, so the result shows a cut and not a failure: 5000
    // characters go in and the first 4095 come back. A null format gives an empty text.
    const std::string big(5000, 'x');
    EXPECT_EQ(StringFormat("%s", big.c_str()), std::string(4095, 'x'));
    EXPECT_EQ(StringFormat(nullptr), "");
}

// The unit changes only above 1024 MB. 1074790400 bytes are 1025 MB, which divided by 1024 is
// 1.0009 and prints as 1.00GB.
TEST(FormatSizeText, MegabytesUntilJustAbove1024) {
    const struct {
        int64_t bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0.00MB"},
        {1048576, L"1.00MB"},
        {1073741824, L"1024.00MB"},  // exactly 1024 MB stays in megabytes
        {1074790400, L"1.00GB"},
        {1610612736, L"1.50GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

// A value equal to a power of 1024 keeps the smaller unit: 1048576 prints as 1024.0KB/S, and one
// more byte per second gives 1.0M/S.
TEST(FormatSpeedText, UnitsChangeStrictlyAboveEachPower) {
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0, "0.0BYTE/S"},          {1024, "1024.0BYTE/S"},   {1536, "1.5KB/S"},
        {1048576, "1024.0KB/S"},   {1048577, "1.0M/S"},      {3145728, "3.0M/S"},
        {1073741824, "1024.0M/S"}, {2147483648.0, "2.0G/S"},
    };
    // The speed goes in by address, so a missing value can be told from zero: null gives an empty
    // text, zero gives 0.0BYTE/S.
    for (const auto& c : cases) EXPECT_EQ(FormatSpeedText(&c.v), c.text) << c.v;
    EXPECT_EQ(FormatSpeedText(nullptr), "");
}

TEST(TimeTexts, HaveTheirFixedShapes) {
    const std::wstring stamp = GetTimestampText();
    ASSERT_EQ(stamp.size(), 14u);
    for (wchar_t c : stamp) EXPECT_TRUE(c >= L'0' && c <= L'9');
    EXPECT_EQ(GetTimestampMsText().size(), 17u);
    const std::string dt = GetDateTimeText();
    // The length is asserted and not just expected, because the lines below index into the text up
    // to position 13.
    ASSERT_EQ(dt.size(), 19u);
    EXPECT_EQ(dt[4], '-');
    EXPECT_EQ(dt[10], ' ');
    EXPECT_EQ(dt[13], ':');
    EXPECT_EQ(GetMinuteTime() % 60, 0);  // local offsets are whole minutes
}

// Both bounds can be returned, so 3 to 5 has three outcomes. With the upper bound below the lower
// one the result is the lower bound; for 7 and 6 the count of outcomes, 6 - 7 + 1, is 0.
TEST(RandomInRange, StaysInsideAndSurvivesAnEmptyRange) {
    for (int i = 0; i < 200; ++i) {
        const int v = RandomInRange(3, 5);
        EXPECT_GE(v, 3);
        EXPECT_LE(v, 5);
    }
    EXPECT_EQ(RandomInRange(7, 6), 7);  // would be a division by zero
    EXPECT_EQ(RandomInRange(9, 1), 9);
}

TEST(Hex, BytesDigitsAndDump) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0x41};
    EXPECT_EQ(BytesToHex(bytes, 4), "00AB7F41");
    EXPECT_EQ(BytesToHex(nullptr, 4), "");
    EXPECT_EQ(BytesToHex(bytes, 0), "");
    EXPECT_EQ(HexDigitChar(0), '0');
    EXPECT_EQ(HexDigitChar(15), 'F');
    EXPECT_EQ(HexDigitValue(L'7'), 7);
    EXPECT_EQ(HexDigitValue(L'a'), 10);
    // Letters past F are given values too, Z being 10 + 25 = 35. A caller that needs a hex digit
    // must therefore check for a value below 16 as well as for -1.
    EXPECT_EQ(HexDigitValue(L'Z'), 35);
    EXPECT_EQ(HexDigitValue(L'-'), -1);

    const unsigned char text[] = "ABCDEFGHIJKLMNOPQ";  // 17 bytes: two rows
    // The array holds 18 bytes with its terminator; a count of 17 keeps the terminator out of the
    // dump.
    const int count = 17;
    const std::string dump = HexDump(text, &count);
    const std::string row1 = "0000  41 42 43 44 45 46 47 48 - 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n";
    // The second row starts at offset 16, written 0010. Its 15 absent bytes are padded with three
    // blanks each, seven before the dash and eight after it, so the text column lines up with the
    // full row. The text itself is padded to 16 characters.
    const std::string row2 = "0010  51" + std::string(7 * 3, ' ') + " -" + std::string(8 * 3, ' ') + "   Q" +
                             std::string(15, ' ') + "\n";
    EXPECT_EQ(dump, row1 + row2);
    const int zero = 0;
    EXPECT_EQ(HexDump(text, &zero), "");
    const unsigned char ctl[] = {0x01, 0x7f};
    const int two = 2;
    // Bytes that cannot be printed show as dots in the text column, here two dots and blanks up to
    // the full width.
    EXPECT_NE(HexDump(ctl, &two).find("   ..              \n"), std::string::npos);
    HexDumpRecordData record{4, bytes};
    // Only the offset and the four bytes are compared: 4 digits, 2 blanks and 11 characters of hex
    // make 17.
    EXPECT_EQ(HexDumpRecord(&record).substr(0, 17), "0000  00 ab 7f 41");
}

TEST(Substring, AfterAndBeforeTheFirstSeparator) {
    EXPECT_EQ(SubstringAfter(L"port_id=9000", L"="), L"9000");
    EXPECT_EQ(SubstringAfter(L"a=b=c", L'='), L"b=c");
    // Without a separator the two wide helpers differ: the part after it is empty, the part before
    // it is the whole text.
    EXPECT_EQ(SubstringAfter(L"noequals", L"="), L"");
    EXPECT_EQ(SubstringBefore(L"noequals", L"="), L"noequals");
    EXPECT_EQ(SubstringBefore(L"--winid=12", L'='), L"--winid");
    // The last argument decides whether quotation marks around the value are removed.
    EXPECT_EQ(SubstringAfter(L"path=\"C:\\a b\"", L"=", true), L"C:\\a b");
    EXPECT_EQ(SubstringAfter(L"path=\"C:\\a b\"", L"=", false), L"\"C:\\a b\"");
    EXPECT_EQ(SubstringBeforeA("k=v", "="), "k");
    // Unlike SubstringBefore, the narrow version gives an empty text when the separator is absent,
    // so the two cannot be exchanged freely.
    EXPECT_EQ(SubstringBeforeA("kv", "="), "");
}

TEST(EndsWithW, ComparesTheRealEndOfTheText) {
    EXPECT_TRUE(EndsWithW(L"setup.exe", L".exe"));
    // A search from the front would find "bc" at position 1 and miss that it also stands at the
    // end, at position 3.
    EXPECT_TRUE(EndsWithW(L"abcbc", L"bc"));  // the suffix also occurs earlier
    EXPECT_FALSE(EndsWithW(L"bc", L"abc"));
    EXPECT_FALSE(EndsWithW(L"abcd", L"bc"));
}

TEST(Split, KeepsEmptyPiecesAndTrimsOnRequest) {
    // The separator at the end produces one more, empty piece, and the blanks around the pieces
    // are trimmed without asking for it.
    EXPECT_EQ(SplitWString(L" a , b ,", L','), (std::vector<std::wstring>{L"a", L"b", L""}));
    EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    // An empty text still yields one empty piece, so the result is not an empty list.
    EXPECT_EQ(SplitString("", ','), (std::vector<std::string>{""}));
    std::vector<std::wstring> out{L"keep"};
    // The pieces are added behind what the vector already holds; a caller that wants only the new
    // ones must clear it first.
    SplitWStringEx(L" x ;\t", L';', false, out);
    EXPECT_EQ(out, (std::vector<std::wstring>{L"keep", L" x ", L"\t"}));
    std::vector<std::string> narrow;
    SplitStringEx("  ;y", ';', true, narrow);
    EXPECT_EQ(narrow, (std::vector<std::string>{"", "y"}));
}

// The search goes on behind the inserted text. Were the replacement searched again, turning "a"
// into "aa" would never end. An empty search text changes nothing.
TEST(ReplaceAll, NeverSearchesTheReplacementAgain) {
    std::wstring w = L"a-a-a";
    WStringReplaceAll(w, L"a", L"aa");
    EXPECT_EQ(w, L"aa-aa-aa");
    std::string n = "\n\nx\n";
    StringReplaceAll(n, "\n", "\r\n");
    EXPECT_EQ(n, "\r\n\r\nx\r\n");
    StringReplaceAll(n, "", "zz");
    EXPECT_EQ(n, "\r\n\r\nx\r\n");
}

TEST(Trim, CLocaleWhiteSpaceOnly) {
    std::string s = " \t\r\n\v\fa b \n";
    TrimLeft(s);
    EXPECT_EQ(s, "a b \n");
    TrimRight(s);
    EXPECT_EQ(s, "a b");
    std::wstring w = L"   ";
    TrimW(w);
    EXPECT_EQ(w, L"");
    // U+3000, the ideographic space, stays, and only the plain blank behind it is removed.
    // Lowercasing below is just as narrow: U+00C9 keeps its case.
    EXPECT_EQ(TrimCopyW(L" x\u3000 "), L"x\u3000");  // only the C locale's blanks go
    EXPECT_EQ(TrimCopy("\tz"), "z");
    // The whole run of the given character goes from the end, so both trailing backslashes
    // disappear.
    std::wstring path = L"C:\\a\\\\";
    TrimRightCharW(path, L'\\');
    EXPECT_EQ(path, L"C:\\a");
    std::wstring mixed = L"AbZ\u00C9";
    ToLowerW(mixed);
    EXPECT_EQ(mixed, L"abz\u00C9");
}

TEST(CompareNoCase, FoldsAsciiLetters) {
    EXPECT_EQ(CompareNoCase("ABC", "abc"), 0);
    // The sign gives an order after folding: c sorts before D, and a longer text sorts after its
    // own prefix.
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);
    EXPECT_TRUE(EqualsNoCaseW(L"Setup.EXE", L"setup.exe"));
    EXPECT_FALSE(EqualsNoCaseW(L"a", L"b"));
    EXPECT_TRUE(EqualsNoCase("X", "x"));
}

TEST(SmallPredicates, DigitsDotsUrlsAndCopies) {
    EXPECT_TRUE(IsDigitsAndDots(L"1.2.3.4"));
    EXPECT_FALSE(IsDigitsAndDots(L""));
    EXPECT_FALSE(IsDigitsAndDots(L"1.2a"));
    EXPECT_TRUE(LooksLikeUrl("https://x"));
    EXPECT_TRUE(LooksLikeUrl("example.com"));
    EXPECT_FALSE(LooksLikeUrl("localhost"));

    char buf[8] = {0};
    // The odd start value shows that the count is really written.
    size_t copied = 99;
    EXPECT_TRUE(CopyToBuffer("abc", sizeof(buf), buf, &copied));
    EXPECT_EQ(copied, 3u);
    // With room for 4 bytes the text is cut to "0123" and the call reports false. All four places
    // hold text, which is why the buffer is compared by length and not as a terminated string.
    EXPECT_FALSE(CopyToBuffer("0123456789", 4, buf, &copied));
    EXPECT_EQ(copied, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");

    char dest[16] = "ab";
    // The filler lies behind the terminator of "ab". The two new bytes land on positions 2 and 3,
    // and the Z left at position 4 shows that nothing was written after them.
    std::memset(dest + 3, 'Z', 5);
    AppendBytes(dest, "cd", 2);
    EXPECT_EQ(std::string(dest, 5), "abcdZ");  // no terminator written
}

TEST(Utf8, CharLengthSubstrAndTruncate) {
    EXPECT_EQ(Utf8CharLength('a'), 1);
    EXPECT_EQ(Utf8CharLength(0xC3), 2);
    EXPECT_EQ(Utf8CharLength(0xE4), 3);
    EXPECT_EQ(Utf8CharLength(0xF0), 4);
    // A continuation byte counts as length 1, so a loop stepping by this length still moves
    // forward on malformed text.
    EXPECT_EQ(Utf8CharLength(0x80), 1);

    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the escape. Start and length below count bytes: é takes 1-2, the next character 3-5, and
    // b is 6.
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD" "b";  // a é 中 b
    EXPECT_EQ(SubstrUtf8(text, 1, 100), "\xC3\xA9\xE4\xB8\xAD" "b");
    EXPECT_EQ(SubstrUtf8(text, 1, 4), "\xC3\xA9...");  // 中 would need bytes 3-5
    EXPECT_EQ(SubstrUtf8(text, 9, 4), "");
    EXPECT_EQ(SubstrUtf8("\xE4\xB8", 0, 10), "\xE4\xB8");  // a cut character stays inside the text

    // The result is added behind what the output already holds, hence the "<" in front. The dots
    // are not counted against the limit.
    std::string out = "<";
    size_t limit = 6;
    TruncateUtf8("ab\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xAD" "cd", &limit, out);
    // "ab" (2) + é (2) fit, the emoji is skipped, 中 (3) would pass 6: "..."
    EXPECT_EQ(out, "<ab\xC3\xA9...");
    out.clear();
    limit = 100;
    TruncateUtf8("x\xE4\xB8", &limit, out);  // ends inside a character
    EXPECT_EQ(out, "x");
}

TEST(Utf8, WellFormedness) {
    // The bytes are a std::string so that the row with a NUL can state its length of 3; a plain
    // literal would end at the NUL.
    const struct {
        std::string bytes;
        bool wellFormed;
        const char* what;
    } cases[] = {
        {"", true, "empty"},
        {"plain {\"cmd\":1}", true, "ASCII"},
        {std::string("a\0b", 3), true, "a NUL is a character"},
        {"\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true, "two, three and four bytes"},
        {"\xEF\xBF\xBF \xF4\x8F\xBF\xBF", true, "U+FFFF and U+10FFFF"},
        {"\xC3", false, "cut after the lead byte"},
        {"\xE4\xB8", false, "cut inside a three-byte character"},
        {"\x80", false, "stray continuation byte"},
        {"\xC3\x28", false, "lead without its continuation"},
        {"\xC0\xAF", false, "overlong two bytes"},
        {"\xE0\x80\xAF", false, "overlong three bytes"},
        {"\xF0\x80\x80\xAF", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "surrogate"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", false, "five-byte lead"},
        {"\xFF", false, "never a UTF-8 byte"},
        {"\xC9\xCF\xBA\xA3", false, "GBK text"},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed) << c.what;
}

// A text from outside for one log line: every control character written as an escape, nothing
// else touched; a cut keeps whole characters.
TEST(TextForTheLog, ControlsEscapedAndCuts) {
    // Backslashes already in the text are not doubled, so a written "\n" and an escaped line feed
    // look the same and the escaping cannot be undone reliably.
    const struct {
        std::wstring text, escaped;
        const char* what;
    } escapes[] = {
        {L"", L"", "empty"},
        {L"plain \"quoted\" \\ text \u6d3b", L"plain \"quoted\" \\ text \u6d3b", "nothing to escape"},
        {L"a\nb\r\nc\td", L"a\\nb\\r\\nc\\td", "line feed, return, tab"},
        {std::wstring(L"nul\0bel\x07", 8), L"nul\\u0000bel\\u0007", "other C0 controls"},
        {L"del\x7f c1\x85 ls\u2028 ps\u2029", L"del\\u007F c1\\u0085 ls\\u2028 ps\\u2029", "DEL, C1, separators"},
    };
    for (const auto& c : escapes) EXPECT_EQ(ControlsEscaped(c.text), c.escaped) << c.what;
    const std::wstring huge(100000, L'\n');
    EXPECT_EQ(ControlsEscaped(huge).size(), 200000u) << "huge";

    EXPECT_EQ(CutToChars(L"", 3), L"");
    EXPECT_EQ(CutToChars(L"abc", 3), L"abc");
    // The limit counts the characters kept, and the ellipsis comes on top: a limit of 3 gives 4
    // characters here.
    EXPECT_EQ(CutToChars(L"abcd", 3), L"abc\u2026");
    EXPECT_EQ(CutToChars(L"abcd", 0), L"\u2026");
    // On Windows such a character takes two wchar_t units. A limit of 3 would split the pair, so
    // the cut moves back to 2, while a limit of 4 holds it whole.
    const std::wstring pair = L"ab\xD83D\xDE00";  // a character outside the basic plane at the cut
    EXPECT_EQ(CutToChars(pair, 3), L"ab\u2026");
    EXPECT_EQ(CutToChars(pair, 4), pair);
}

TEST(Url, DecodeAndTwoEncodings) {
    EXPECT_EQ(UrlDecode("a+b%20c%2B"), "a b c+");
    EXPECT_EQ(UrlDecode("%e4%B8%ad"), "\xE4\xB8\xAD");
    // A percent sign without two hex digits behind it is passed through unchanged and not dropped.
    EXPECT_EQ(UrlDecode("100%"), "100%");
    EXPECT_EQ(UrlDecode("%4"), "%4");
    EXPECT_EQ(UrlDecode("%zz1"), "%zz1");
    EXPECT_EQ(UrlEncodeForm("a b/\xC3\xA9"), "a+b%2F%C3%A9");
    EXPECT_EQ(UrlEncodeRfc3986("a b/\xC3\xA9"), "a%20b%2F%C3%A9");
    EXPECT_EQ(UrlEncodeRfc3986("AZaz09-_.~"), "AZaz09-_.~");

    // The buffer comes back as a raw array that the caller owns; unique_ptr<char[]> releases it
    // with delete[].
    std::unique_ptr<char[]> d(UrlDecodeToBuffer("x+%41%4"));
    EXPECT_STREQ(d.get(), "x A%4");
    std::unique_ptr<char[]> e(EscapeAmpersands("a&b&&"));
    EXPECT_STREQ(e.get(), "a%26b%26%26");
    EXPECT_EQ(UrlDecodeToBuffer(nullptr), nullptr);
}

// What the shell hands a browser: nothing in the address may end its argument on the command line.
TEST(Url, AddressForTheCommandLine) {
    // Percent signs are left alone, so sequences that are already encoded are not encoded twice.
    // The row with a NUL gives its length, 12, to keep the bytes behind it.
    const struct {
        std::string url;
        std::string expected;
    } cases[] = {
        {"https://h/p?a=1&b=2#f", "https://h/p?a=1&b=2#f"},
        {"https://h/a b", "https://h/a%20b"},
        {"https://h/x\" --disable-web-security \"y", "https://h/x%22%20--disable-web-security%20%22y"},
        {"https://h/\t\r\n\x01\x7F", "https://h/%09%0D%0A%01%7F"},
        {std::string("https://h/\0x", 12), "https://h/%00x"},
        {"https://h/\xE4\xB8\xAD%41", "https://h/\xE4\xB8\xAD%41"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlForCommandLine(c.url), c.expected) << c.url;
    // What the game sends decoded once: its %22 and %20 do not reach the command line as such.
    EXPECT_EQ(UrlForCommandLine(UrlDecode("https://h/?q=%22a%20b%22")), "https://h/?q=%22a%20b%22");
}

TEST(Url, FileAddressOfAPath) {
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"C:\\Games\\Demo\\res\\html\\login.html", "file:///C:/Games/Demo/res/html/login.html"},
        {"C:\\a #1\\100%\\b?c\\login.html", "file:///C:/a%20%231/100%25/b%3Fc/login.html"},
        {"D:\\\xE6\xB8\xB8\xE6\x88\x8F\\x.html", "file:///D:/%E6%B8%B8%E6%88%8F/x.html"},
        {"C:/mixed\\seps/x.html", "file:///C:/mixed/seps/x.html"},
        {"\\\\host\\share\\a&b\\x.html", "file://host/share/a%26b/x.html"},
        {"\\\\?\\C:\\long\\x.html", "file:///C:/long/x.html"},
        {"\\\\?\\UNC\\host\\share\\x.html", "file://host/share/x.html"},
        {"C:\\it's (1);+=,@!$\\x", "file:///C:/it%27s%20%281%29%3B%2B%3D%2C%40%21%24/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUrlFromPath(c.path), c.expected) << c.path;
    // Read back as a browser reads it, the address names the same file.
    EXPECT_EQ(UrlDecode(FileUrlFromPath("C:\\a #1\\100%\\x").substr(8)), "C:/a #1/100%/x");
}

TEST(Html, EscapeOrderAndUnescapeLast) {
    // The ampersand has to be replaced first; otherwise the one in a fresh &lt; would be escaped
    // again to &amp;lt;.
    EXPECT_EQ(HtmlEscape(L"a&b <c>"), L"a&amp;b&nbsp;&lt;c&gt;");
    EXPECT_EQ(HtmlEscape(L"\"x\"\r"), L"&quot;x&quot;<br>");
    // Here the ampersand comes last. Replaced first, &amp;lt; would become &lt; and then "<", one
    // level too many.
    EXPECT_EQ(HtmlUnescape(L"&amp;lt;"), L"&lt;");
    // Escaping and unescaping are no exact inverse: a single return becomes <br>, but <br> comes
    // back as return and line feed.
    EXPECT_EQ(HtmlUnescape(L"a<br>b&nbsp;&quot;"), L"a\r\nb \"");
    EXPECT_EQ(XmlEscape(L"<a href='x'>&\"</a>"), L"&lt;a href=&apos;x&apos;&gt;&amp;&quot;&lt;/a&gt;");
    EXPECT_EQ(XmlUnescape(L"&amp;apos;&lt;&apos;"), L"&apos;<'");
}

TEST(Parsers, RectAndInt) {
    int l = 9, t = 9, r = 9, b = 9;
    EXPECT_EQ(ParseRectText("(1,2,3,4)", &l, &t, &r, &b), 4);
    // One sum checks all four values and their order: 1 + 20 + 300 + 4000.
    EXPECT_EQ(l + t * 10 + r * 100 + b * 1000, 4321);
    // The return value counts the numbers read, and the missing ones are set to 0 instead of
    // keeping the earlier 3 and 4.
    EXPECT_EQ(ParseRectText("(1,2)", &l, &t, &r, &b), 2);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(ParseRectText("", &l, &t, &r, &b), 0);
    EXPECT_EQ(l | t | r | b, 0);

    // Reading stops at the first character that does not fit. Text without a number gives 0, so
    // the result alone does not tell a failure from a real zero.
    EXPECT_EQ(ParseIntW(L"42abc"), 42);
    EXPECT_EQ(ParseIntW(L" -7"), -7);
    EXPECT_EQ(ParseIntW(L"x1"), 0);
    EXPECT_EQ(ParseIntW(L""), 0);
}

TEST(Parsers, IntegerTable) {
    int32_t i32 = 1;
    // Surrounding blanks, a sign and a hex prefix are accepted together: minus 0x10 is -16. Unlike
    // ParseIntW, text left over behind the number makes the call fail.
    EXPECT_TRUE(ParseInt32(" -0x10 ", &i32));
    EXPECT_EQ(i32, -16);
    EXPECT_TRUE(ParseInt32("-2147483648", &i32));
    EXPECT_EQ(i32, INT32_MIN);
    EXPECT_FALSE(ParseInt32("2147483648", &i32));
    EXPECT_FALSE(ParseInt32("12x", &i32));
    EXPECT_FALSE(ParseInt32("", &i32));
    // After the refused calls the output is 0, no longer the INT32_MIN read before.
    EXPECT_EQ(i32, 0);
    EXPECT_FALSE(ParseInt32(nullptr, &i32));
    // Blanks alone succeed with 0, although an empty text is refused.
    EXPECT_TRUE(ParseInt32("   ", &i32));
    EXPECT_EQ(i32, 0);

    uint32_t u32 = 1;
    EXPECT_TRUE(ParseUInt32("+4294967295", &u32));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_FALSE(ParseUInt32("4294967296", &u32));
    // A negative number is refused and not wrapped around to a large unsigned one.
    EXPECT_FALSE(ParseUInt32("-1", &u32));
    EXPECT_TRUE(ParseUInt32("0XfF", &u32));
    EXPECT_EQ(u32, 255u);

    uint64_t u64 = 0;
    // The 64-bit versions are tried at their limits, and one step beyond fails instead of wrapping
    // or being held at the limit.
    EXPECT_TRUE(ParseUInt64("18446744073709551615", &u64));
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_FALSE(ParseUInt64("18446744073709551616", &u64));
    int64_t i64 = 0;
    EXPECT_TRUE(ParseInt64("-9223372036854775808", &i64));
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_FALSE(ParseInt64("9223372036854775808", &i64));
}
