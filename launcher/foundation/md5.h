#pragma once
// MD5 digests (RFC 1321) of buffers, texts and files, and their text form of 32 lowercase
// hexadecimal digits. The update handlers compare package digests with these texts; the device
// identifier and request signatures are digest texts too.
#include <cstddef>
#include <cstdint>
#include <string>

struct Md5Context {
    uint32_t state[4];        // A, B, C, D
    uint32_t count[2];        // bits hashed so far, modulo 2^64, low word first
    unsigned char buffer[64]; // input not yet transformed
};
static_assert(sizeof(Md5Context) == 88, "the context is 88 bytes");

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* bytes, unsigned int count);
// Pads, appends the length, writes the digest and zeroes the whole context.
void Md5Final(Md5Context* context, unsigned char digest[16]);
void Md5Transform(uint32_t state[4], const unsigned char block[64]);
// 32-bit words to little-endian bytes (`length` bytes) and back.
void Md5EncodeWords(unsigned char* bytes, const uint32_t* words, unsigned int length);
void Md5DecodeWords(uint32_t* words, const unsigned char* bytes, unsigned int length);

void GetBufferDigest(const unsigned char* bytes, size_t length, unsigned char digest[16]);
// Digest of the text's bytes up to its NUL.
void GetStringDigest(const char* text, unsigned char digest[16]);
// 1 done, 0 when the file cannot be opened (the digest is then untouched).
int GetFileDigestA(const char* path, unsigned char digest[16]);
#ifdef _WIN32
int GetFileDigestW(const wchar_t* path, unsigned char digest[16]);
#endif

// Writes the 32 digits and a NUL into `text` (33 bytes); returns 32.
int Md5DigestToHex(const unsigned char digest[16], char text[33]);
// Reads up to 16 pairs of hexadecimal digits; returns the number of pairs read.
int Md5HexToDigest(const char* text, unsigned char digest[16]);
// The digest text of a NUL-terminated text (the empty text has a digest too).
void Md5HexOfText(const char* text, char out[33]);

// The digest text of the text up to its first NUL; empty for an empty text.
std::string GetStringMd5(std::string text);
#ifdef _WIN32
// The digest text of the file's bytes; empty when the file cannot be opened.
std::string GetFileMd5(const std::wstring& path);
#endif
