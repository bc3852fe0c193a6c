#pragma once
// The partners' side of the link ciphers, for test vectors: AES-128-CBC and base64 straight from
// OpenSSL, not through the launcher's own helpers, so a fault there cannot hide in the expectation.
#include <string>

namespace linktest {

enum class Padding { Zero, Pkcs7 };

// Enciphers the text: zero padding fills the last block with zero bytes (an empty text gives no
// block), PKCS#7 adds 1 to 16 bytes of their count.
std::string Encrypt(const std::string& plain, const std::string& key16, const std::string& iv16, Padding padding);
// Deciphers whole blocks; no padding is removed.
std::string Decrypt(const std::string& cipher, const std::string& key16, const std::string& iv16);
// Standard base64 on one line.
std::string Base64(const std::string& bytes);
std::string Unbase64(const std::string& text);
// Bytes from hexadecimal digits.
std::string FromHex(const std::string& hex);

}  // namespace linktest
