/*
 * Checks the AES-128-CBC, Base64, PKCS #7 and RSA helpers against published vectors, OpenSSL
 * itself and results worked out by hand. Most AES cases encrypt in one mode and decrypt in raw
 * mode, which leaves the padding visible for comparison. The RSA cases share one key pair that
 * Keys() generates on first use. The configured public key is process-wide state, so the case that
 * sets it also clears it.
 */
#include "foundation/aes_helper.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Takes two digits per byte, so "2b7e" gives 0x2B, 0x7E. A single digit left at the end is
// ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Wraps a buffer with its explicit length, so zero bytes take part in the comparison instead of
// ending it.
std::string Bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt.
const std::string kNistKey = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kNistIv = "000102030405060708090a0b0c0d0e0f";
// 128 hex digits make 64 bytes, four AES blocks, so chaining is checked across three block
// borders.
const std::string kNistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string kNistCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
const char kFixedIv[] = "7qTrW3nePx9Lmv2K";

// Exactly 16 bytes without a terminator: it can be passed as a key but not read as a C text.
const unsigned char kKey[16] = {'t', 'e', 's', 't', 'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5', '6', '7'};

}  // namespace

// AesHelper always chains from its fixed vector. CBC's first block is E(P1 xor IV), so a first block
// of P1 xor IV(NIST) xor IV(fixed) under the fixed vector must give NIST's ciphertext, and every
// later block chains exactly as in the published vector.
TEST(AesHelper, NistCbcVectorThroughTheFixedVector) {
    const std::vector<unsigned char> key = FromHex(kNistKey);
    const std::vector<unsigned char> nistIv = FromHex(kNistIv);
    std::vector<unsigned char> plain = FromHex(kNistPlain);
    // Only the first block meets the vector directly. The cipher XORs the fixed vector in again,
    // which cancels it here and leaves P1 xor IV(NIST), the input of the published first block.
    for (int i = 0; i < 16; ++i) plain[i] ^= nistIv[i] ^ static_cast<unsigned char>(kFixedIv[i]);
    const std::vector<unsigned char> expected = FromHex(kNistCipher);

    AesHelper aes(key.data());
    unsigned char out[64];
    // In raw mode four whole blocks stay four blocks: no padding is added.
    ASSERT_EQ(aes.Encrypt(plain.data(), 64, out, false), 64);
    EXPECT_EQ(Bytes(out, 64), Bytes(expected.data(), 64));
    unsigned char back[64];
    // Starts from the published ciphertext and not from out, so decryption is judged independently
    // of the encryption above.
    ASSERT_EQ(aes.Decrypt(expected.data(), 64, back, false), 64);
    EXPECT_EQ(Bytes(back, 64), Bytes(plain.data(), 64));
}

TEST(AesHelper, NistCbcVectorWithTheCallersVector) {
    // The vector is a C text, so NIST's (which begins with a zero byte) is moved into the plaintext
    // the same way as above.
    const std::vector<unsigned char> key = FromHex(kNistKey);
    const std::vector<unsigned char> nistIv = FromHex(kNistIv);
    const char iv[] = "ABCDEFGHIJKLMNOPQRS";  // only the first 16 characters count
    std::vector<unsigned char> plain = FromHex(kNistPlain);
    // Deciphering yields P1 xor IV(NIST) before the caller's vector is applied. For byte 1 that is
    // 0xC1 ^ 0x01 = 0xC0, and 'B' (0x42) turns it into 0x82, the value computed here.
    for (int i = 0; i < 16; ++i) plain[i] ^= nistIv[i] ^ static_cast<unsigned char>(iv[i]);
    const std::vector<unsigned char> cipher = FromHex(kNistCipher);
    unsigned char back[64];
    // The result is a success flag of 1, not a byte count such as AesHelper::Decrypt returns.
    ASSERT_EQ(AesDecryptWithIv(cipher.data(), 64, back, key.data(), iv), 1);
    EXPECT_EQ(Bytes(back, 64), Bytes(plain.data(), 64));

    // A ciphertext holding zero bytes is deciphered whole: the length is explicit.
    const unsigned char zeros[32] = {0};
    unsigned char got[32], reference[32];
    ASSERT_EQ(AesDecryptWithIv(zeros, 32, got, key.data(), iv), 1);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(iv));
    // With padding on, OpenSSL would hold back the last block until the final call, and n would be
    // 16 instead of 32.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reference, &n, zeros, 32);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(n, 32);
    EXPECT_EQ(Bytes(got, 32), Bytes(reference, 32));
}

TEST(AesHelper, TextModePadsLikePkcs7) {
    AesHelper aes(kKey);
    unsigned char cipher[64], plain[64];
    const char fifteen[] = "123456789012345";
    // In text mode the length argument does not matter, as the absurd 999 shows. Fifteen
    // characters need one pad byte of value 1. Decrypting with false leaves that byte in the
    // output.
    ASSERT_EQ(aes.Encrypt(reinterpret_cast<const unsigned char*>(fifteen), 999, cipher, true), 16);
    ASSERT_EQ(aes.Decrypt(cipher, 16, plain, false), 16);
    EXPECT_EQ(Bytes(plain, 16), std::string(fifteen) + "\x01");

    const char sixteen[] = "1234567890123456";
    // A text that already fills its block gets a whole block of padding, 16 bytes of value 0x10,
    // so the last byte is always a pad count.
    ASSERT_EQ(aes.Encrypt(reinterpret_cast<const unsigned char*>(sixteen), 0, cipher, true), 32);
    ASSERT_EQ(aes.Decrypt(cipher, 32, plain, false), 32);
    EXPECT_EQ(Bytes(plain, 32), std::string(sixteen) + std::string(16, '\x10'));

    // The text ends at its NUL whatever the length says.
    const char withNul[] = "abc\0def";
    // All 7 characters are offered, but only "abc" is enciphered: 16 - 3 = 13 pad bytes of value
    // 0x0D.
    ASSERT_EQ(aes.Encrypt(reinterpret_cast<const unsigned char*>(withNul), 7, cipher, true), 16);
    ASSERT_EQ(aes.Decrypt(cipher, 16, plain, false), 16);
    EXPECT_EQ(Bytes(plain, 16), std::string("abc") + std::string(13, '\x0d'));
}

TEST(AesHelper, TextModeCutsLongTextsAt30719) {
    AesHelper aes(kKey);
    const std::string text(40000, 'k');
    // Sized for the whole text plus a full pad block, so the buffers are large enough even if the
    // text were not cut.
    std::vector<unsigned char> cipher(40016), plain(40016);
    // 30,719 characters and one pad byte make 30,720 bytes, exactly 1,920 blocks. The cut is
    // silent: the return value is the only sign of it.
    ASSERT_EQ(aes.Encrypt(reinterpret_cast<const unsigned char*>(text.c_str()), 0, cipher.data(), true), 30720);
    ASSERT_EQ(aes.Decrypt(cipher.data(), 30720, plain.data(), false), 30720);
    EXPECT_EQ(Bytes(plain.data(), 30720), std::string(30719, 'k') + "\x01");
}

TEST(AesHelper, BinaryModeFillsTheLastBlockWithZeros) {
    AesHelper aes(kKey);
    unsigned char input[32];
    // The values run from 0xA0 to 0xBF and are never zero, so zeros after byte 17 can only come
    // from the helper's fill, not from the rest of this array.
    for (int i = 0; i < 32; ++i) input[i] = static_cast<unsigned char>(0xA0 + i);
    unsigned char cipher[48], plain[48];
    // 17 bytes round up to two blocks. The result does not record the real length, so whoever
    // decrypts has to know it.
    ASSERT_EQ(aes.Encrypt(input, 17, cipher, false), 32);
    ASSERT_EQ(aes.Decrypt(cipher, 32, plain, false), 32);
    EXPECT_EQ(Bytes(plain, 17), Bytes(input, 17));
    EXPECT_EQ(Bytes(plain + 17, 15), std::string(15, '\0'));

    unsigned char again[48];
    ASSERT_EQ(aes.Encrypt(input, 17, again, false), 32);
    EXPECT_EQ(Bytes(again, 32), Bytes(cipher, 32));  // same key and input: same ciphertext

    ASSERT_EQ(aes.Encrypt(input, 32, cipher, false), 32);  // whole blocks: no extra block
    unsigned char otherKey[16];
    std::memcpy(otherKey, kKey, 16);
    // One changed bit is enough. CBC carries no integrity check, so a wrong key shows only in the
    // content and not in the return value.
    otherKey[0] ^= 1;
    AesHelper wrong(otherKey);
    ASSERT_EQ(wrong.Decrypt(cipher, 32, plain, false), 32);  // garbage of the same length
    EXPECT_NE(Bytes(plain, 32), Bytes(input, 32));

    // An object built without a key reports 0 bytes from both directions.
    AesHelper none(nullptr);
    EXPECT_EQ(none.Encrypt(input, 16, cipher, false), 0);
    EXPECT_EQ(none.Decrypt(cipher, 16, plain, false), 0);
}

TEST(AesHelper, Base64InputIsDecodedThenDeciphered) {
    AesHelper aes(kKey);
    const char json[] = "{\"op_id\":\"3127\",\"game\":\"demo\"}";
    unsigned char cipher[64];
    // The JSON has 30 characters; two pad bytes bring it to 32.
    const int n = aes.Encrypt(reinterpret_cast<const unsigned char*>(json), 0, cipher, true);
    ASSERT_EQ(n, 32);
    const std::string text = aes.Base64Encode(cipher, n);
    unsigned char plain[64] = {0};
    // The last argument has another meaning here than in Encrypt: true says that the input is
    // Base64 text. The returned 32 still includes the padding, so only the first 30 bytes are
    // compared below.
    ASSERT_EQ(aes.Decrypt(reinterpret_cast<const unsigned char*>(text.c_str()), static_cast<int>(text.size()), plain,
                          true),
              32);
    EXPECT_EQ(Bytes(plain, sizeof(json) - 1), json);

    // More than the 64 KiB work area holds fails cleanly instead of writing past it.
    const std::string huge(90000, 'A');
    std::vector<unsigned char> out(90000);
    EXPECT_EQ(aes.Decrypt(reinterpret_cast<const unsigned char*>(huge.c_str()), static_cast<int>(huge.size()),
                          out.data(), true),
              0);
}

TEST(AesHelper, OwnBase64EncoderBreaksLinesAt76) {
    AesHelper aes(kKey);
    std::vector<unsigned char> bytes(120);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    // 57 bytes make exactly 76 characters. The full line gets its CR LF although nothing follows
    // it, hence 78.
    const std::string b57 = aes.Base64Encode(bytes.data(), 57);
    ASSERT_EQ(b57.size(), 78u);
    EXPECT_EQ(b57.substr(76), "\r\n");
    // The 58th byte becomes a group of its own after the break: 76 + 2 + 4 = 82, with "==" in the
    // last two places.
    const std::string b58 = aes.Base64Encode(bytes.data(), 58);
    ASSERT_EQ(b58.size(), 82u);
    EXPECT_EQ(b58.substr(76, 2), "\r\n");
    EXPECT_EQ(b58.substr(80), "==");
    EXPECT_EQ(aes.Base64Encode(reinterpret_cast<const unsigned char*>("foo"), 3), "Zm9v");
    EXPECT_EQ(aes.Base64Encode(bytes.data(), 0), "");
}

TEST(AesHelper, OwnBase64DecoderCountsAndStaysInBounds) {
    AesHelper aes(kKey);
    unsigned char out[16] = {0};
    // The decoder adds to the caller's count instead of starting over: 5 plus two bytes gives 7.
    // The later calls therefore set it to 0 first.
    int counter = 5;
    EXPECT_EQ(aes.Base64Decode("Zm8=", 4, out, sizeof(out), counter), 7);  // two bytes
    EXPECT_EQ(Bytes(out, 2), "fo");

    counter = 0;
    // The ten characters include CR LF, which is skipped and does not disturb the grouping.
    EXPECT_EQ(aes.Base64Decode("Zm9v\r\nYmFy", 10, out, sizeof(out), counter), 6);
    EXPECT_EQ(Bytes(out, 6), "foobar");

    // Only `length` characters are read, even when the text goes on.
    counter = 0;
    // Six characters are one whole group, 3 bytes, and half a group, which still yields 1 byte.
    EXPECT_EQ(aes.Base64Decode("Zm9vYmFy", 6, out, sizeof(out), counter), 4);
    EXPECT_EQ(Bytes(out, 4), "foob");

    counter = 0;
    // The first group gives 3 bytes and the second has room for one more. The counter then tells
    // how many bytes were stored before the failure.
    EXPECT_EQ(aes.Base64Decode("Zm9vYmFy", 8, out, 4, counter), -1);  // would pass the output
    EXPECT_EQ(counter, 4);

    counter = 0;  // characters outside the alphabet count as 0, wherever they are
    // Four characters of value 0 give three zero bytes. The buffer held "foo" before, so the zeros
    // are really written.
    EXPECT_EQ(aes.Base64Decode("\x7f\xff{|", 4, out, sizeof(out), counter), 3);
    EXPECT_EQ(Bytes(out, 3), std::string(3, '\0'));
}

TEST(Pkcs7Text, PadAndCheckedStrip) {
    char buf[64] = "abc";
    // Pads in place and returns the new length, 3 + 13 = 16. The buffer must have room for up to
    // 16 more bytes and the terminator.
    EXPECT_EQ(Pkcs7PadText(buf), 16);
    EXPECT_EQ(buf[15], 13);
    EXPECT_EQ(buf[16], '\0');
    // Returns the number of bytes removed, not the length that remains; 0 means that the text was
    // left alone.
    EXPECT_EQ(Pkcs7StripText(buf), 13);
    EXPECT_STREQ(buf, "abc");

    char full[64] = "0123456789abcdef";
    EXPECT_EQ(Pkcs7PadText(full), 32);
    EXPECT_EQ(Pkcs7StripText(full), 16);
    EXPECT_STREQ(full, "0123456789abcdef");

    // Eight characters are not a whole block, yet the pad is removed: the strip looks at the pad
    // bytes and does not insist on a multiple of 16.
    char three[16] = "hello\x03\x03\x03";
    EXPECT_EQ(Pkcs7StripText(three), 3);
    EXPECT_STREQ(three, "hello");

    char tooLong[16] = "ab\x05";  // the pad would start before the buffer
    EXPECT_EQ(Pkcs7StripText(tooLong), 0);
    EXPECT_STREQ(tooLong, "ab\x05");
    char notPkcs[32] = "abcdefghijklmnoA";
    EXPECT_EQ(Pkcs7StripText(notPkcs), 0);  // 0x41 is no pad value
    char empty[4] = "";
    EXPECT_EQ(Pkcs7StripText(empty), 0);
    EXPECT_EQ(Pkcs7StripText(nullptr), 0);
}

TEST(IsBase64, Table) {
    // The check looks at length and alphabet, not at structure: "abc" fails because 3 is no
    // multiple of 4, while "ab=c" passes with its "=" in the middle.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"abc", false}, {"ab=c", true}, {"ab c", false}, {"", false}, {"Zm9vYmFy", true}, {"Zm9-", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsBase64Text(c.text), c.expected) << c.text;
    EXPECT_FALSE(IsBase64Text(nullptr));
    // Only the first n characters are judged, so the "!!" counts with 6 and not with 4. An n
    // beyond the terminator, such as 100, is cut to the text.
    EXPECT_TRUE(IsBase64TextN("Zm9v!!", 4));
    EXPECT_FALSE(IsBase64TextN("Zm9v!!", 6));
    EXPECT_TRUE(IsBase64TextN("Zm9v", 100));
    EXPECT_FALSE(IsBase64TextN("Zm9v", 0));
}

TEST(AesWithIv, RoundTripAndArgumentChecks) {
    unsigned char cipher[64], plain[64] = {0};
    // 11 characters and 5 pad bytes fill one block. Success is reported as 1, so the caller has to
    // work out the ciphertext length.
    ASSERT_EQ(AesEncryptWithIv("hello world", cipher, kKey, "short-iv"), 1);
    ASSERT_EQ(AesDecryptWithIv(cipher, 16, plain, kKey, "short-iv"), 1);
    EXPECT_EQ(Bytes(plain, 16), std::string("hello world") + std::string(5, '\x05'));
    // The vector is zero-filled past its text, so a different text gives a different result.
    ASSERT_EQ(AesDecryptWithIv(cipher, 16, plain, kKey, "short-iw"), 1);
    EXPECT_NE(Bytes(plain, 11), "hello world");
    EXPECT_EQ(AesEncryptWithIv(nullptr, cipher, kKey, "iv"), 0);
    EXPECT_EQ(AesEncryptWithIv("x", cipher, nullptr, "iv"), 0);
    EXPECT_EQ(AesDecryptWithIv(cipher, 16, nullptr, kKey, "iv"), 0);
    // Lengths below 0 or above 10,240 are refused; exactly 10,240 is accepted further down.
    EXPECT_EQ(AesDecryptWithIv(cipher, -1, plain, kKey, "iv"), 0);
    EXPECT_EQ(AesDecryptWithIv(cipher, 10241, plain, kKey, "iv"), 0);

    const std::string longText(12000, 'L');
    std::vector<unsigned char> big(12016), back(12016);
    // The 12,000 characters are cut to 10,239, and one pad byte completes 640 blocks. The call
    // still returns 1, so the cut is not reported.
    ASSERT_EQ(AesEncryptWithIv(longText.c_str(), big.data(), kKey, "0123456789abcdef"), 1);
    ASSERT_EQ(AesDecryptWithIv(big.data(), 10240, back.data(), kKey, "0123456789abcdef"), 1);
    EXPECT_EQ(Bytes(back.data(), 10240), std::string(10239, 'L') + "\x01");
}

namespace {

// One key pair as PEM texts: the public half in both common forms, and the private key that opens
// what either of them encrypted.
struct TestKeys {
    std::string publicSpki;
    std::string publicPkcs1;
    std::string privatePem;
};

// Writes the chosen part of the key as PEM; structure decides between the generic and the
// RSA-specific form. A failure gives an empty text, which the header checks in the first RSA test
// would catch.
std::string Encode(EVP_PKEY* key, int selection, const char* structure) {
    BIO* bio = BIO_new(BIO_s_mem());
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr);
    std::string pem;
    if (ctx && OSSL_ENCODER_to_bio(ctx, bio) == 1) {
        char* data = nullptr;
        // data points into memory owned by the BIO, so the text must be copied before BIO_free.
        const long n = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(n));
    }
    OSSL_ENCODER_CTX_free(ctx);
    BIO_free(bio);
    return pem;
}

const TestKeys& Keys() {
    // Generating a 2048-bit key is slow, so it happens once per process. The PEM texts are copies
    // and outlive the EVP_PKEY freed here.
    static const TestKeys keys = [] {
        TestKeys k;
        EVP_PKEY* key = EVP_RSA_gen(2048);
        k.publicSpki = Encode(key, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
        k.publicPkcs1 = Encode(key, EVP_PKEY_PUBLIC_KEY, "type-specific");
        k.privatePem = Encode(key, EVP_PKEY_KEYPAIR, "type-specific");
        EVP_PKEY_free(key);
        return k;
    }();
    return keys;
}

}  // namespace

TEST(Rsa, EncryptDecryptWithBothPublicKeyForms) {
    const TestKeys& keys = Keys();
    ASSERT_NE(keys.publicSpki.find("BEGIN PUBLIC KEY"), std::string::npos);
    ASSERT_NE(keys.publicPkcs1.find("BEGIN RSA PUBLIC KEY"), std::string::npos);
    for (const std::string* pem : {&keys.publicSpki, &keys.publicPkcs1}) {
        int length = -1;
        // A 2048-bit key always produces 256 bytes, however short the text is.
        const std::string cipher = RsaPublicEncrypt("secret text", &length, *pem);
        ASSERT_EQ(cipher.size(), 256u);
        EXPECT_EQ(length, 256);
        EXPECT_EQ(RsaPrivateDecrypt(cipher, keys.privatePem), "secret text");
    }
    int untouched = 77;
    // PKCS #1 v1.5 padding takes at least 11 of the 256 bytes, which leaves 245 for data. On
    // failure the length output keeps its old value, 77 here.
    EXPECT_EQ(RsaPublicEncrypt(std::string(246, 'x'), &untouched, keys.publicSpki), "");  // too long for one block
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(RsaPublicEncrypt("x", &untouched, "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n"),
              "");
    EXPECT_EQ(RsaPrivateDecrypt("garbage", keys.privatePem), "");
    EXPECT_EQ(RsaPrivateDecrypt("garbage", ""), "");
}

TEST(Rsa, BlocksOf245BytesEndWithAnEmptyPiece) {
    const TestKeys& keys = Keys();
    const std::string data245(245, 'a'), data246(246, 'b'), data600(600, 'c');
    int length = 0;
    // Splitting goes on until a piece is shorter than 245 bytes. A text of exactly 245 therefore
    // needs a second, empty piece: 2 x 256 = 512.
    const std::string c245 = RsaPublicEncryptBlocks(data245, &length, keys.publicSpki);
    EXPECT_EQ(c245.size(), 512u);  // the second block is the empty piece's
    EXPECT_EQ(length, 512);
    EXPECT_EQ(RsaPrivateDecryptBlocks(c245, keys.privatePem), data245);
    // 246 bytes split into 245 and 1, so the size equals that of the 245-byte text.
    const std::string c246 = RsaPublicEncryptBlocks(data246, &length, keys.publicSpki);
    EXPECT_EQ(c246.size(), 512u);
    EXPECT_EQ(RsaPrivateDecryptBlocks(c246, keys.privatePem), data246);
    int total = 10;
    // This variant adds to the total instead of replacing it. 600 bytes split into 245, 245 and
    // 110, so three blocks, 768 bytes, are added to 10.
    const std::string c600 = RsaPublicEncryptBlocksAdd(data600, &total, keys.publicPkcs1);
    EXPECT_EQ(c600.size(), 768u);
    EXPECT_EQ(total, 10 + 768);
    EXPECT_EQ(RsaPrivateDecryptBlocks(c600, keys.privatePem), data600);
}

TEST(Rsa, NoBuiltInKeyOnlyTheConfiguredOne) {
    SetRsaPublicKeyPem("");
    EXPECT_EQ(RsaPublicKeyPem(), "");
    EXPECT_EQ(RsaPrivateKeyPem(), "");
    int length = 0;
    EXPECT_EQ(RsaPublicEncrypt("x", &length, ""), "");  // nothing configured: no encryption
    // The next call passes the same arguments for the key as the failed one; only the configured
    // key has changed, so it must be the one used.
    SetRsaPublicKeyPem(Keys().publicSpki);
    const std::string cipher = RsaPublicEncrypt("configured", &length, "");
    EXPECT_EQ(RsaPrivateDecrypt(cipher, Keys().privatePem), "configured");
    // Removes the key again so that tests running later in this process do not inherit it.
    SetRsaPublicKeyPem("");
}
