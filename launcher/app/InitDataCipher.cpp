#include "InitDataCipher.h"

#include "InitDataKey.h"
#include "foundation/aes_helper.h"

namespace initdata {
namespace {

std::string Key16(const char* text) {
    std::string k(text);
    k.resize(16, '\0');
    return k;
}

// The program's AES helper under the data key: its fixed vector is the file format's.
AesHelper DataCipher() {
    const std::string key = DataKey();
    return AesHelper(reinterpret_cast<const unsigned char*>(key.data()));
}

}  // namespace

std::string DataKey() { return Key16(QV_INITDATA_KEY); }

int Decipher(const std::string& cipher, std::string& plain) {
    plain.clear();
    if (cipher.empty()) return 0;
    std::string out(cipher.size(), '\0');
    const int n = DataCipher().Decrypt(reinterpret_cast<const unsigned char*>(cipher.data()),
                                       static_cast<int>(cipher.size()), reinterpret_cast<unsigned char*>(&out[0]),
                                       false);
    if (n <= 0) return 0;
    plain = out;
    return n;
}

std::string Encipher(const std::string& plain) {
    // PKCS#7: 1 to 16 bytes of the pad's length, a whole block when the text fills its last one.
    std::string padded = plain;
    padded.append(16 - plain.size() % 16, static_cast<char>(16 - plain.size() % 16));
    std::string out(padded.size(), '\0');
    const int n = DataCipher().Encrypt(reinterpret_cast<const unsigned char*>(padded.data()),
                                       static_cast<int>(padded.size()), reinterpret_cast<unsigned char*>(&out[0]),
                                       false);
    if (n <= 0) return std::string();
    return out;
}

}  // namespace initdata
