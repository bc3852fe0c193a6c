#include "InitDataCipher.h"

#include <openssl/evp.h>

#include <memory>

#include "InitDataKey.h"

namespace initdata {
namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::string Key16(const char* text) {
    std::string k(text);
    k.resize(16, '\0');
    return k;
}

}  // namespace

std::string DataKey() { return Key16(QV_INITDATA_KEY); }

int Decipher(const std::string& cipher, std::string& plain) {
    plain.clear();
    if (cipher.empty()) return 0;
    // A short last block is deciphered as if filled up with zeros.
    std::string data = cipher;
    if (data.size() % 16) data.resize(data.size() + (16 - data.size() % 16), '\0');
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    std::string key = DataKey();
    std::string iv = Key16(QV_INITDATA_IV);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.data()),
                                   reinterpret_cast<const unsigned char*>(iv.data())) != 1)
        return 0;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &n,
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) != 1)
        return 0;
    EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&out[n]), &tail);
    out.resize(cipher.size());
    plain = out;
    return static_cast<int>(plain.size());
}

std::string Encipher(const std::string& plain) {
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    std::string key = DataKey();
    std::string iv = Key16(QV_INITDATA_IV);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.data()),
                                   reinterpret_cast<const unsigned char*>(iv.data())) != 1)
        return std::string();
    std::string out(plain.size() + 32, '\0');
    int n = 0, tail = 0;
    EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &n,
                      reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&out[n]), &tail);
    out.resize(n + tail);
    return out;
}

}  // namespace initdata
