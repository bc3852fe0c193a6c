#pragma once
// A small base64 codec of its own habits: the encoder breaks lines with CR LF after every 72
// characters; the decoder stops at the first "=" or at the first character outside the standard
// alphabet (CR and LF are skipped). Hall and store channels use it around their AES steps; the
// account-folder helpers use it to turn an account name into a folder name.
#include <cstddef>
#include <string>

class Base64Codec {
public:
    Base64Codec();
    virtual ~Base64Codec();

    // Characters Encode writes for `length` bytes, line breaks and terminator included.
    static size_t EncodedSize(int length);
    // Writes the text and a NUL into `out`. Returns 1; 0 (nothing written) when `outCapacity` is
    // smaller than EncodedSize(length) or the arguments are unusable.
    virtual int Encode(const unsigned char* bytes, int length, char* out, size_t outCapacity);
    static std::string Decode(const std::string& text);
};
