#pragma once
// The cipher of res\data\init.dat: the foundation's AesHelper (AES-128-CBC, the fixed vector) under
// the build's data key.
// Portable: the init.dat tool and the tests use it on any platform.
#include <string>

namespace initdata {

// Deciphers raw ciphertext. Padding is left in place; a last partial block is deciphered as if
// filled up with zero bytes. Returns the number of bytes deciphered (0 when nothing could be done).
int Decipher(const std::string& cipher, std::string& plain);

// Enciphers a text with PKCS#7 padding (the form init.dat ships in).
std::string Encipher(const std::string& plain);

// The build's data key (16 bytes).
std::string DataKey();

}  // namespace initdata
