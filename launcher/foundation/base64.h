#pragma once
// Base64 codecs. Two families live here and they are not interchangeable:
//  - the text functions (Base64EncodeBytes ... Base64DecodeString): standard or URL alphabet, no line
//    breaks; the decoder accepts both alphabets and throws on bad input;
//  - the buffer and stream functions (Base64EncodeBuffer ... Base64DecodeStream) and the data-URL
//    builders on top of them: standard alphabet, caller buffers with their capacity, C streams.
// Base64Codec (base64_codec.h) and AesHelper's own coder are two more, with other line breaks and
// decoders; their encoders are Base64EncodeWithCrLf.
#include <cstddef>
#include <cstdio>
#include <string>

// Text functions. `urlAlphabet` 0: "+/" and "=" padding; 1: "-_" and "." padding.
std::string Base64EncodeBytes(const unsigned char* bytes, unsigned int length, int urlAlphabet);
std::string Base64EncodeString(const std::string& bytes, int urlAlphabet = 0);
// Standard base64 with LF after every 76 (MIME) or 64 (PEM) characters.
std::string Base64EncodeMime(const std::string& bytes);
std::string Base64EncodePem(const std::string& bytes);
// Standard base64 with CR LF after every `lineLength` characters of whole groups (a multiple of
// four), after the last whole group too when it ends a line, never after the padded tail; 0: no
// breaks. Empty for null bytes.
std::string Base64EncodeWithCrLf(const unsigned char* bytes, size_t length, size_t lineLength);
// Inserts LF after every `width` characters; a text whose length is a multiple of width gets no LF at
// its end.
std::string InsertLineBreaks(std::string text, size_t width);
// Decodes either alphabet ("=" or "." padding). With removeLineBreaks every LF (not CR) is dropped
// first. Throws std::runtime_error("Input is not valid base64-encoded data.") for a character outside
// both alphabets and std::out_of_range("invalid string position") for a dangling single character.
std::string Base64DecodeString(const std::string& text, bool removeLineBreaks);
// 0-63 for a character of either alphabet; throws std::runtime_error for any other.
int Base64CharValue(char c);

// Buffer functions (standard alphabet, "=" padding, no line breaks).
// Characters Base64EncodeBuffer writes for `length` bytes, its terminator included.
size_t Base64EncodedBufferSize(size_t length);
// Writes the text and a NUL into `out` and returns `out`; null (and nothing written) when
// `outCapacity` cannot hold the text and its terminator.
char* Base64EncodeBuffer(const unsigned char* bytes, char* out, size_t length, size_t outCapacity);
// Decodes groups of four until the text's NUL or a "=" in the third or fourth place; a character
// outside the alphabet counts as 255. Returns the bytes written, or -1 when `outCapacity` is too
// small (what was written before is then incomplete).
int Base64DecodeBuffer(const char* text, unsigned char* out, size_t outCapacity);
// Stream coders: encode the whole input (pieces of 2,049 bytes, no line breaks) or decode it (CR and
// LF dropped). Both return the input's end-of-file state.
int Base64EncodeStream(std::FILE* in, std::FILE* out);
int Base64DecodeStream(std::FILE* in, std::FILE* out);

#ifdef _WIN32
// Data URLs "data:image/<ext>;base64,<text>". ImageFileToDataUrl takes the extension from the path
// (lower case; "svg" becomes "svg+xml") and accepts files of 1 byte to 10 MiB; empty on failure.
std::string ImageFileToDataUrl(const std::wstring& path);
std::string FileToDataUrl(std::wstring path, std::string extension);
std::string FileToDataUrlA(std::string path, std::string extension);

// Path helpers of the same unit.
// Makes the folder and its missing parents; true when it exists afterwards.
bool CreateDirectoryRecursive(const std::wstring& path);
// The roaming application-data folder, asked for once (again while the answer is empty).
std::wstring GetAppDataDirectoryCached();
// The executable's folder without a trailing "\".
std::wstring GetExeDirectoryNoSlashCached();
bool PathExists(const std::wstring& path);
// True when the drive of the path (the part before its first "\") is a fixed drive.
bool IsOnFixedDrive(const std::wstring& path);
#endif
