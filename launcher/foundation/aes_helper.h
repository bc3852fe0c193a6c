#pragma once
// AES-128-CBC under a caller's 16-byte key and the program's one fixed initialisation vector. This is
// the cipher of res\data\init.dat, of the account caches and of two partner links, so its bytes must
// stay exactly as they are:
//  - text mode pads PKCS#7 style (a full block of 16 when the text fills its last block);
//  - binary mode does not pad: a final partial block is enciphered as if filled with zero bytes;
//  - deciphering never removes padding: the output holds the pad bytes (or the zero fill).
// The unit also holds its own base64 coder (CR LF after every 76 characters), PKCS#7 helpers for
// texts, AES with a caller's vector, and PKCS#1 v1.5 RSA over PEM keys.
#include <cstddef>
#include <string>

class AesHelper {
public:
    // Copies exactly 16 bytes of key (no terminator needed); a null key makes every call return 0.
    explicit AesHelper(const unsigned char* key);

    // Text mode: `input` is a NUL-terminated text (length ignored), cut at 30,719 characters, padded,
    // and enciphered; the result is the padded length (16 to 30,720). Binary mode: `length` bytes,
    // the result is length rounded up to 16. `output` must hold the result. 0 on failure.
    int Encrypt(const unsigned char* input, int length, unsigned char* output, bool textMode);
    // Base64 input: `length` characters are decoded (at most 65,536 bytes, else 0) and deciphered.
    // Binary input: `length` bytes are deciphered. Returns the bytes written (padding included); a
    // wrong key gives garbage of the same length. 0 on failure. No terminator is written.
    int Decrypt(const unsigned char* input, int length, unsigned char* output, bool base64Input);

    // Standard base64, CR LF after every 76 characters (never after the padded tail).
    std::string Base64Encode(const unsigned char* bytes, int length) const;
    // Decodes `length` characters (CR and LF skipped; "=" ends a group) into `output`, adding one to
    // `counter` per byte written, and returns the counter. Returns -1 when the next byte would pass
    // `outputCapacity` (the counter then holds the bytes written so far).
    int Base64Decode(const char* text, int length, unsigned char* output, size_t outputCapacity, int& counter) const;

private:
    unsigned char key_[16];
    bool hasKey_;
};

// Pads a NUL-terminated text in place with 16 - (n mod 16) bytes of that value and a NUL; returns the
// padded length. The buffer must hold n + 17 bytes.
int Pkcs7PadText(char* text);
// Removes the pad announced by the last byte and returns its value; 0 (text unchanged) when the
// value is not 1 to 16 or exceeds the text's length.
int Pkcs7StripText(char* text);

// True for a non-empty text whose length is a multiple of 4, of letters, digits, "+", "/" and "=".
bool IsBase64Text(const char* text);
bool IsBase64TextN(const char* text, int count);

// AES-128-CBC with the first 16 characters of `iv` (zero-filled when shorter). Encrypt pads the text
// (cut at 10,239 characters) and writes up to 10,240 bytes. Decrypt deciphers `length` bytes (at most
// 10,240) and leaves the padding. 1 done; 0 for a null argument, a bad length or a cipher failure.
int AesEncryptWithIv(const char* text, unsigned char* output, const unsigned char* key, const char* iv);
int AesDecryptWithIv(const unsigned char* cipher, int length, unsigned char* output, const unsigned char* key,
                     const char* iv);

// RSA with PKCS#1 v1.5 padding. Keys are PEM texts (SubjectPublicKeyInfo or PKCS#1 "RSA PUBLIC KEY";
// PKCS#1 or PKCS#8 private keys). Failures give an empty text.
std::string RsaPrivateDecrypt(const std::string& data, const std::string& privateKeyPem);
// Deciphers RSA-size pieces and joins the plaintexts of those that succeed.
std::string RsaPrivateDecryptBlocks(const std::string& data, const std::string& privateKeyPem);
// An empty key text means the configured public key (SetRsaPublicKeyPem; none by default). On success
// the ciphertext length is stored through outLength.
std::string RsaPublicEncrypt(const std::string& data, int* outLength, const std::string& publicKeyPem);
// Enciphers pieces of (RSA size - 11) bytes, length / piece + 1 of them (so a length that is a multiple
// of the piece size ends with the block of an empty piece); sets *outLength to the total.
std::string RsaPublicEncryptBlocks(const std::string& data, int* outLength, const std::string& publicKeyPem);
// As RsaPublicEncryptBlocks, but adds the total to *outLength.
std::string RsaPublicEncryptBlocksAdd(const std::string& data, int* outLength, const std::string& publicKeyPem);

// The process's configured RSA keys. Nothing is built in: the application sets them from its
// configuration, and until then they are empty.
void SetRsaPublicKeyPem(const std::string& pem);
std::string RsaPublicKeyPem();
void SetRsaPrivateKeyPem(const std::string& pem);
std::string RsaPrivateKeyPem();
