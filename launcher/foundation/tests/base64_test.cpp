/*
 * Exercises three Base64 implementations: the text functions, the buffer and stream functions, and
 * the Base64Codec class. Published vectors pin down exact results, while seeded random bytes serve
 * the round trips, with Base64EncodeString as the reference for other encoders. The decoders treat
 * bad input differently, and the cases fix those differences: the text form throws, the buffer
 * form returns -1 when the output is too small, and the class keeps what it decoded before the
 * first stranger.
 */
#include "foundation/base64.h"
#include "foundation/base64_codec.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// The standard fixes the output of std::mt19937 for a given seed, so a failing case repeats with
// the same bytes everywhere.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Lengths 0 to 6 meet each remainder of division by three twice or more, and so each padding:
// none, "==" and "=".
const struct {
    const char* plain;
    const char* encoded;
} kRfc4648[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

}  // namespace

TEST(Base64Text, Rfc4648VectorsBothWays) {
    for (const auto& v : kRfc4648) {
        EXPECT_EQ(Base64EncodeString(v.plain), v.encoded);
        EXPECT_EQ(Base64DecodeString(v.encoded, false), v.plain);
    }
}

TEST(Base64Text, UrlAlphabetWithDotPadding) {
    const unsigned char one[] = {0x66};
    EXPECT_EQ(Base64EncodeBytes(one, 1, 0), "Zg==");
    EXPECT_EQ(Base64EncodeBytes(one, 1, 1), "Zg..");
    // The bits 111110 111111 1111(00) give 62, 63 and 60. The first two are the values whose
    // characters differ between the alphabets: "+/" against "-_".
    const unsigned char two[] = {0xFB, 0xFF};
    EXPECT_EQ(Base64EncodeBytes(two, 2, 0), "+/8=");
    EXPECT_EQ(Base64EncodeBytes(two, 2, 1), "-_8.");
    // Either alphabet and padding decodes to the same bytes.
    const std::string bytes = RandomBytes(300, 3);
    EXPECT_EQ(Base64DecodeString(Base64EncodeString(bytes, 1), false), bytes);
    EXPECT_EQ(Base64DecodeString(Base64EncodeString(bytes, 0), false), bytes);
}

TEST(Base64Text, LineBreakedForms) {
    const std::string b57 = RandomBytes(57, 1), b58 = RandomBytes(58, 1);
    EXPECT_EQ(Base64EncodeMime(b57), Base64EncodeString(b57));  // 76 characters, no LF at the end
    const std::string mime58 = Base64EncodeMime(b58);
    // 58 bytes encode to 80 characters: a line of 76, one LF and the remaining 4.
    ASSERT_EQ(mime58.size(), 76u + 1 + 4);
    EXPECT_EQ(mime58[76], '\n');
    const std::string pem = Base64EncodePem(RandomBytes(96, 2));  // 128 characters
    // Two lines of 64 characters need a single LF between them, and none is added at the end: 129.
    EXPECT_EQ(pem.size(), 129u);
    EXPECT_EQ(pem[64], '\n');
    EXPECT_EQ(InsertLineBreaks("", 4), "");
    EXPECT_EQ(InsertLineBreaks("abcdefghij", 4), "abcd\nefgh\nij");
    EXPECT_EQ(InsertLineBreaks("abcdefgh", 4), "abcd\nefgh");
    // A width of 0 means no breaks at all.
    EXPECT_EQ(InsertLineBreaks("abc", 0), "abc");
    // The flag removes LF only.
    EXPECT_EQ(Base64DecodeString(mime58, true), b58);
}

TEST(Base64Text, CrLfFormBreaksAfterWholeGroupsOnly) {
    const auto encode = [](const std::string& bytes, size_t lineLength) {
        return Base64EncodeWithCrLf(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), lineLength);
    };
    EXPECT_EQ(encode("foobarfoo", 8), "Zm9vYmFy\r\nZm9v");
    // The last whole group ends a line: the break follows it; a padded tail never gets one.
    EXPECT_EQ(encode("foobar", 8), "Zm9vYmFy\r\n");
    EXPECT_EQ(encode("foobarf", 8), "Zm9vYmFy\r\nZg==");
    // The padded group fills the line of 4 completely and still gets no break, unlike a whole
    // group in the same place.
    EXPECT_EQ(encode("fo", 4), "Zm8=");
    const std::string bytes = RandomBytes(100, 9);
    EXPECT_EQ(encode(bytes, 0), Base64EncodeString(bytes));
    EXPECT_EQ(encode("", 8), "");
    // A null pointer gives an empty text even though the count says 3.
    EXPECT_EQ(Base64EncodeWithCrLf(nullptr, 3, 8), "");
}

TEST(Base64Text, DecoderThrowsOnBadInput) {
    EXPECT_THROW(Base64DecodeString("Zm9v!A==", false), std::runtime_error);
    EXPECT_THROW(Base64DecodeString("Zm9v\r\nZm9v", true), std::runtime_error);  // the CR stays
    // std::out_of_range derives from logic_error, not from runtime_error, so a caller has to catch
    // both kinds or std::exception.
    EXPECT_THROW(Base64DecodeString("Zm9vY", false), std::out_of_range);         // a dangling character
    EXPECT_THROW(Base64DecodeString("=m9v", false), std::runtime_error);
    try {
        Base64DecodeString("Zm9v$A==", false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Input is not valid base64-encoded data.");
    }
    try {
        Base64DecodeString("Q", false);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid string position");
    }
    // '-' and '/' belong to different alphabets; one lookup serves both, which is why the decoder
    // needs no alphabet argument.
    EXPECT_EQ(Base64CharValue('-'), 62);
    EXPECT_EQ(Base64CharValue('/'), 63);
}

TEST(Base64Buffer, EncodesDecodesAndRespectsCapacity) {
    for (const auto& v : kRfc4648) {
        char out[16];
        const std::string plain = v.plain;
        // Success returns the output pointer itself and failure returns null, as the small buffer
        // below shows.
        ASSERT_EQ(Base64EncodeBuffer(reinterpret_cast<const unsigned char*>(plain.data()), out, plain.size(),
                                     sizeof(out)),
                  out);
        EXPECT_STREQ(out, v.encoded);
        unsigned char back[16];
        EXPECT_EQ(Base64DecodeBuffer(v.encoded, back, sizeof(back)), static_cast<int>(plain.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), plain.size()), plain);
    }
    unsigned char three[3];
    EXPECT_EQ(Base64DecodeBuffer("Zm9v", three, 3), 3);  // no padding: three bytes
    EXPECT_EQ(Base64DecodeBuffer("Zm9vYmFy", three, 3), -1);  // would pass the buffer
    EXPECT_EQ(Base64DecodeBuffer("Zm9vY", three, 3), 3);      // never reads past the terminator

    char small[8];
    const unsigned char six[] = "foobar";
    EXPECT_EQ(Base64EncodedBufferSize(6), 9u);
    // Six bytes need 8 characters and the terminator. With room for only 8 nothing is truncated:
    // the call fails and leaves an empty text.
    EXPECT_EQ(Base64EncodeBuffer(six, small, 6, 8), nullptr);
    EXPECT_STREQ(small, "");
    char fits[9];
    EXPECT_EQ(Base64EncodeBuffer(six, fits, 6, 9), fits);
    EXPECT_STREQ(fits, "Zm9vYmFy");
}

TEST(Base64Buffer, StreamsRoundTripAcrossPieces) {
    const std::string dir = qvtest::MakeScratchDir();
    // 6,152 bytes leave a remainder of 2 after division by three, so the stream ends with a padded
    // group.
    const std::string plain = RandomBytes(2049 * 3 + 5, 9);
    const std::string in = dir + "in.bin", mid = dir + "mid.txt", out = dir + "out.bin";
    // Binary mode matters on Windows, where text mode would translate line ends inside the random
    // bytes.
    std::FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(plain.data(), 1, plain.size(), f);
    std::fclose(f);

    std::FILE* a = std::fopen(in.c_str(), "rb");
    std::FILE* b = std::fopen(mid.c_str(), "wb");
    // For both stream functions a result other than 0 means success.
    EXPECT_NE(Base64EncodeStream(a, b), 0);
    std::fclose(a);
    std::fclose(b);

    // Line breaks in the text are dropped by the decoder: add some.
    std::FILE* m = std::fopen(mid.c_str(), "rb");
    std::string text;
    for (int c; (c = std::fgetc(m)) != EOF;) text += static_cast<char>(c);
    std::fclose(m);
    // Comparing with the one-shot encoder would reveal padding written between two pieces, which a
    // mere round trip might hide.
    EXPECT_EQ(text, Base64EncodeString(plain));
    m = std::fopen(mid.c_str(), "wb");
    const std::string broken = InsertLineBreaks(text, 60);
    std::fwrite(broken.data(), 1, broken.size(), m);
    std::fclose(m);

    a = std::fopen(mid.c_str(), "rb");
    b = std::fopen(out.c_str(), "wb");
    EXPECT_NE(Base64DecodeStream(a, b), 0);
    std::fclose(a);
    std::fclose(b);
    std::FILE* r = std::fopen(out.c_str(), "rb");
    std::string back;
    for (int c; (c = std::fgetc(r)) != EOF;) back += static_cast<char>(c);
    std::fclose(r);
    EXPECT_EQ(back, plain);
}

TEST(Base64CodecClass, EncodeLinesOf72WithCrLf) {
    Base64Codec codec;
    const struct {
        int length;
        std::string shape;  // "L" = 72 characters and CR LF, digits = a tail of that many characters
    } cases[] = {{3, "4"}, {54, "L"}, {55, "L4"}, {111, "LL4"}, {0, ""}};
    const std::string bytes = RandomBytes(200, 5);
    for (const auto& c : cases) {
        char out[512];
        ASSERT_EQ(codec.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), c.length, out, sizeof(out)), 1);
        const std::string text = out;
        const std::string plain = Base64EncodeString(bytes.substr(0, static_cast<size_t>(c.length)));
        // Counts only the characters of whole 3-byte groups. For 55 bytes that is 72 of 76, so the
        // loop writes one line with its break and the padded tail is appended after it.
        const size_t full = static_cast<size_t>(c.length) / 3 * 4;
        std::string expected;
        for (size_t i = 0; i < full; i += 72) {
            expected += plain.substr(i, std::min<size_t>(72, full - i));
            if (full - i >= 72) expected += "\r\n";
        }
        expected += plain.substr(full);
        std::string shape;
        for (size_t i = 0; i < text.size();) {
            const size_t crlf = text.find("\r\n", i);
            if (crlf == std::string::npos) {
                shape += std::to_string(text.size() - i);
                break;
            }
            // A line of any other length becomes "?", which matches none of the expected shapes.
            shape += crlf - i == 72 ? "L" : "?";
            i = crlf + 2;
        }
        EXPECT_EQ(shape, c.shape) << c.length;
        EXPECT_EQ(text, expected) << c.length;
        // The size is exact and includes breaks and terminator: 55 bytes need 72 + 2 + 4 + 1 = 79.
        EXPECT_EQ(text.size() + 1, Base64Codec::EncodedSize(c.length)) << c.length;
    }
    char tiny[4];
    // Three bytes need 4 characters and a terminator, one more than the buffer has.
    EXPECT_EQ(codec.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), 3, tiny, sizeof(tiny)), 0);
}

TEST(Base64CodecClass, DecodeStopsAtPadOrStrangerAndSkipsLineEnds) {
    EXPECT_EQ(Base64Codec::Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(Base64Codec::Decode("Zm8=Zm9v"), "fo");     // nothing after the "="
    EXPECT_EQ(Base64Codec::Decode("Zm9v*YmFy"), "foo");   // an invalid character ends it
    EXPECT_EQ(Base64Codec::Decode("Zm9vYg"), "foob");     // a partial group of 2 gives 1 byte
    EXPECT_EQ(Base64Codec::Decode("Zm9vY"), "foo");       // of 1 gives nothing
    // Bytes above 0x7F are negative where char is signed, so this also covers a character lookup
    // with such a value.
    EXPECT_EQ(Base64Codec::Decode("Zm9v\xC3\xA9YmFy"), "foo");
    const std::string bytes = RandomBytes(500, 8);
    std::string buffer(Base64Codec::EncodedSize(500), '\0');
    Base64Codec codec;
    // 500 bytes give 668 characters and nine CR LF pairs, which Decode has to skip to return the
    // same bytes.
    ASSERT_EQ(codec.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), 500, &buffer[0], buffer.size()), 1);
    EXPECT_EQ(Base64Codec::Decode(buffer.c_str()), bytes);
}
