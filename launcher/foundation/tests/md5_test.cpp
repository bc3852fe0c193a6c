/*
 * Checks the MD5 functions against fixed digests and against OpenSSL's implementation, over text,
 * buffers, contexts fed in pieces, and files. Digests are mostly compared as lowercase hex made by
 * Hex, so a fault in Md5DigestToHex also shows up in tests that are about hashing. Random input
 * comes from fixed seeds, so a length that fails once fails again on the next run.
 */
#include "foundation/md5.h"

#include "test_env.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char digest[16]) {
    // Sixteen bytes make 32 hex digits; the 33rd place is for the terminator, which the conversion
    // to std::string relies on.
    char text[33];
    Md5DigestToHex(digest, text);
    return text;
}

// OpenSSL's MD5 as an independent reference.
std::string ReferenceMd5(const std::string& bytes) {
    // The buffer has room for OpenSSL's longest digest; MD5 fills the first 16 bytes, and Hex
    // reads just those.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    return Hex(digest);
}

std::string RandomBytes(size_t n, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the same arguments give the
    // same bytes on every platform.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

}  // namespace

// Each text is hashed twice, once as zero-terminated text and once as a buffer with a length, and
// both must agree with the table. The 62-character text already needs a second block for its
// padding, and the 80-character one is itself longer than a 64-byte block.
TEST(Md5, Rfc1321TestSuite) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        char hex[33];
        Md5HexOfText(c.text, hex);
        EXPECT_STREQ(hex, c.digest) << c.text;
        unsigned char digest[16];
        GetBufferDigest(reinterpret_cast<const unsigned char*>(c.text), std::strlen(c.text), digest);
        EXPECT_EQ(Hex(digest), c.digest);
    }
    EXPECT_EQ(GetStringMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// The string functions stop at the first NUL, so the seven bytes here hash like "abc".
// GetBufferDigest goes by the length and takes in all seven.
TEST(Md5, EmptyAndEmbeddedNulRules) {
    EXPECT_EQ(GetStringMd5(""), "");  // unlike Md5HexOfText, which hashes the empty input
    // The length must be given: built from the literal alone, the string would end at the NUL and
    // hold three bytes.
    const std::string withNul("abc\0def", 7);
    EXPECT_EQ(GetStringMd5(withNul), "900150983cd24fb0d6963f7d28e17f72");
    unsigned char digest[16];
    GetStringDigest(withNul.c_str(), digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
    GetBufferDigest(reinterpret_cast<const unsigned char*>(withNul.data()), withNul.size(), digest);
    EXPECT_EQ(Hex(digest), ReferenceMd5(withNul));
}

TEST(Md5, AgreesWithOpenSslAcrossBlockBoundariesAndPieces) {
    const std::string data = RandomBytes(5000, 7);
    // MD5 pads each message with one byte and an 8-byte length up to a multiple of 64. A tail of
    // 55 bytes just fits (55 + 1 + 8 = 64), while 56 needs another block; 119 and 120 are the same
    // pair after one full block.
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1024, 1025, 5000}) {
        const std::string part = data.substr(0, n);
        unsigned char digest[16];
        GetBufferDigest(reinterpret_cast<const unsigned char*>(part.data()), part.size(), digest);
        EXPECT_EQ(Hex(digest), ReferenceMd5(part)) << n;

        // Fed in uneven pieces, the context gives the same digest.
        Md5Context ctx;
        Md5Init(&ctx);
        // The piece lengths run 1, 4, 13, 40, 24, 73 and so on; the + 1 keeps a step from becoming
        // 0, which would never end the loop. The fifth piece covers bytes 58 to 81 and so crosses
        // the first block boundary. For n = 0 there is no update at all, just init and final.
        for (size_t pos = 0, step = 1; pos < n; pos += step, step = step * 3 % 97 + 1) {
            const size_t len = std::min(step, n - pos);
            Md5Update(&ctx, reinterpret_cast<const unsigned char*>(part.data()) + pos, static_cast<unsigned>(len));
        }
        Md5Final(&ctx, digest);
        EXPECT_EQ(Hex(digest), ReferenceMd5(part)) << n;
        const Md5Context zero{};
        // The whole struct is compared, so a field added to the context and not cleared by
        // Md5Final fails here.
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof(ctx)), 0) << "the context is wiped";
    }
}

TEST(Md5, HexTextRoundTripIsLowercase) {
    unsigned char digest[16];
    // The bytes 0xF0 to 0xFF bring every hex digit into the low half, so each digit's spelling is
    // checked once.
    for (int i = 0; i < 16; ++i) digest[i] = static_cast<unsigned char>(0xF0 + i);
    char text[33];
    EXPECT_EQ(Md5DigestToHex(digest, text), 32);
    EXPECT_STREQ(text, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    unsigned char back[16] = {0};
    EXPECT_EQ(Md5HexToDigest(text, back), 16);
    EXPECT_EQ(std::memcmp(back, digest, 16), 0);
    // Decoding takes both cases and counts whole bytes: "AB" and "cd" give 2, and the single "1"
    // left over is dropped.
    EXPECT_EQ(Md5HexToDigest("ABcd1", back), 2);
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[1], 0xCD);
    EXPECT_EQ(Md5HexToDigest("", back), 0);
}

TEST(Md5, WordCodingIsLittleEndian) {
    const uint32_t words[2] = {0x04030201u, 0xDDCCBBAAu};
    unsigned char bytes[8];
    // The last argument counts bytes, not words: 8 for two words. The lowest byte comes first, so
    // 0x04030201 becomes 1, 2, 3, 4.
    Md5EncodeWords(bytes, words, 8);
    const unsigned char expected[8] = {1, 2, 3, 4, 0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
    uint32_t back[2] = {0, 0};
    Md5DecodeWords(back, bytes, 8);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
}

TEST(Md5, FilesOfBoundarySizes) {
    const std::string dir = qvtest::MakeScratchDir();
    const std::string data = RandomBytes(1025, 11);
    for (size_t n : {0, 55, 56, 64, 1024, 1025}) {
        const std::string path = dir + "f" + std::to_string(n) + ".bin";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(data.data(), 1, n, f);
        std::fclose(f);
        unsigned char digest[16];
        ASSERT_EQ(GetFileDigestA(path.c_str(), digest), 1);
        EXPECT_EQ(Hex(digest), ReferenceMd5(data.substr(0, n))) << n;
    }
    unsigned char untouched[16];
    // The fill is a marker: a file that cannot be opened returns 0 and must leave the caller's
    // digest as it was.
    std::memset(untouched, 0x5A, 16);
    EXPECT_EQ(GetFileDigestA((dir + "missing.bin").c_str(), untouched), 0);
    EXPECT_EQ(untouched[0], 0x5A);
}
