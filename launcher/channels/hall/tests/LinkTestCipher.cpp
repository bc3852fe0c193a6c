/*
 * Wraps OpenSSL's EVP calls for building and reading link test vectors. Encrypt pads the text
 * itself and passes whole blocks to Run, which has the library's own padding switched off; Decrypt
 * uses the same Run, so padding comes back with the text. Key and IV are read as raw bytes, 16 of
 * each, and must be at least that long.
 */
#include "LinkTestCipher.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace linktest {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::string Run(bool encrypt, const std::string& in, const std::string& key, const std::string& iv) {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    // With padding left on, an already padded text would gain a further block, and deciphering
    // would reject zero-padded data.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<unsigned char> out(in.size() + 32);
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(in.data()),
                     static_cast<int>(in.size()));
    EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail);
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n + tail));
}

}  // namespace

std::string Encrypt(const std::string& plain, const std::string& key16, const std::string& iv16, Padding padding) {
    std::string padded = plain;
    if (padding == Padding::Pkcs7) {
        // Gives 1 to 16, never 0: 15 bytes gain one byte of value 1, while 16 bytes gain a full
        // block of sixteens.
        const size_t n = 16 - plain.size() % 16;
        padded.append(n, static_cast<char>(n));
    } else {
        // The outer remainder turns 16 into 0, so a text of 0 or 16 bytes gains nothing and one of
        // 17 gains 15.
        padded.append((16 - plain.size() % 16) % 16, '\0');
    }
    return Run(true, padded, key16, iv16);
}

std::string Decrypt(const std::string& cipher, const std::string& key16, const std::string& iv16) {
    return Run(false, cipher, key16, iv16);
}

std::string Base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus the terminating zero that
    // EVP_EncodeBlock writes but does not count: 16 bytes need 25 and return 24.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

std::string Unbase64(const std::string& text) {
    std::vector<unsigned char> out(text.size() + 4);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::string();
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding characters as zero bytes.
    if (!text.empty() && text.back() == '=') --len;
    // For "YQ==" the decoder reports 3 bytes, and the two cuts leave 1.
    if (text.size() > 1 && text[text.size() - 2] == '=') --len;
    return std::string(reinterpret_cast<const char*>(out.data()), len);
}

std::string FromHex(const std::string& hex) {
    std::string out;
    // An odd last digit is left out: "0a1" gives the single byte 0x0A.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace linktest
