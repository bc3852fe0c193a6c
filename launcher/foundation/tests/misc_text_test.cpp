// Small text operations: replacement that never loops, the bounded chunked-body decoder, hex.
#include "foundation/misc_text.h"

#include <gtest/gtest.h>

#include <vector>

// The search resumes behind the inserted text: three "a" become six. Looking at the inserted text
// again would find a new "a" each time and not end.
TEST(MiscText, ReplaceAllGoesOnAfterTheInsertedText) {
    std::string text = "aaa";
    ReplaceAllOccurrences(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    text = "x+y+z";
    ReplaceAllOccurrences(text, "+", "%2B");
    EXPECT_EQ(text, "x%2By%2Bz");
    text = "abc";
    ReplaceAllOccurrences(text, "", "zz");
    EXPECT_EQ(text, "abc") << "an empty search text changes nothing and ends";
}

// A chunk is a hex size, an optional extension after a semicolon, and the data. In the second case
// "a" means 10 bytes and ";ext=1" is skipped; the trailer after the zero-size chunk stays out of
// the result.
TEST(MiscText, ChunkedBodyDecodesWellFormedInput) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", "Wikipedia"},
        {"a;ext=1\r\n0123456789\r\n0\r\nTrailer: x\r\n\r\n", "0123456789"},
        {"0\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        // The decoder takes a writable buffer and no length, so the literal is copied together
        // with its terminator, which marks the end of the body.
        std::vector<char> body(c.in, c.in + strlen(c.in) + 1);
        EXPECT_STREQ(DecodeChunkedBody(body.data()), c.out) << c.in;
    }
}

// Decoding stops at the fault and keeps the chunks completed before it. "ffff" claims 65535 bytes
// where only "short" follows, so just "Wiki" remains; in "WikiXX5" the line end after the data is
// missing, yet the four bytes read still count.
TEST(MiscText, ChunkedBodyStopsAtMalformedInput) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        // A size line far longer than any buffer a size would fit in.
        {"00000000000000000000000000000000000000000000004\r\nWiki\r\n0\r\n\r\n", ""},
        // A chunk that claims more bytes than the body holds.
        {"4\r\nWiki\r\nffff\r\nshort\r\n", "Wiki"},
        {"zz\r\nWiki\r\n", ""},
        {"4\r\nWikiXX5\r\npedia\r\n", "Wiki"},
        {"4", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::vector<char> body(c.in, c.in + strlen(c.in) + 1);
        EXPECT_STREQ(DecodeChunkedBody(body.data()), c.out) << c.in;
    }
    EXPECT_EQ(DecodeChunkedBody(nullptr), nullptr);
}

// Encoding writes uppercase, while decoding accepts both cases. Null input or a zero length
// encodes to nothing.
TEST(MiscText, HexRoundTripAndRefusals) {
    const unsigned char bytes[] = {0x0F, 0xA0};
    EXPECT_EQ(HexEncodeToString(bytes, 2), "0FA0");
    EXPECT_EQ(HexEncodeToString(nullptr, 2), "");
    EXPECT_EQ(HexEncodeToString(bytes, 0), "");
    char out[5] = {'#', '#', '#', '#', '#'};
    EXPECT_EQ(HexEncodeToBuffer(bytes, 2, out), 4u);
    EXPECT_EQ(out[4], '#') << "no terminator";
    EXPECT_EQ(HexEncodeToBuffer(bytes, 2, nullptr), 0u);

    unsigned char back[2] = {};
    EXPECT_TRUE(HexDecodeToBuffer("0fA0", back, 2));
    EXPECT_EQ(back[0], 0x0F);
    EXPECT_EQ(back[1], 0xA0);
    EXPECT_FALSE(HexDecodeToBuffer("0G", back, 2));
    EXPECT_FALSE(HexDecodeToBuffer("0fA", back, 2)) << "odd length";
    EXPECT_FALSE(HexDecodeToBuffer("0fA0", back, 1)) << "too little room";
    EXPECT_FALSE(HexDecodeToBuffer(nullptr, back, 2));
}

// The argument is a size in GB and is changed in place to fit the unit returned: 0.5 becomes 512
// with "MB", while exactly 1 stays 1 with "GB".
TEST(MiscText, SizeUnit) {
    float size = 0.5f;
    EXPECT_EQ(GetSizeUnitText(size), L"MB");
    EXPECT_FLOAT_EQ(size, 512.0f);
    size = 1.0f;
    EXPECT_EQ(GetSizeUnitText(size), L"GB");
    EXPECT_FLOAT_EQ(size, 1.0f);
}
