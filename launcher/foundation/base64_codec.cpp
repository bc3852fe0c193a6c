/*
 * Turns bytes into base64 text in a caller's buffer, and such text back into bytes. Encode
 * measures the result with EncodedSize before it copies what Base64EncodeWithCrLf built, so the
 * two must count line breaks alike. Decode does its own table lookup, and no call depends on an
 * earlier one.
 */
#include "foundation/base64_codec.h"

#include <cstring>

#include "foundation/base64.h"

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

Base64Codec::Base64Codec() = default;
Base64Codec::~Base64Codec() = default;

size_t Base64Codec::EncodedSize(int length) {
    if (length < 0) return 0;
    const size_t full = static_cast<size_t>(length) / 3;
    const size_t chars = (static_cast<size_t>(length) + 2) / 3 * 4;
    // 54 bytes make 18 full groups: 72 characters, 2 for CR LF and 1 for the NUL, 75 in all. A
    // padded tail adds no break.
    return chars + 2 * (full / 18) + 1;  // CR LF after every 18 full groups (72 characters)
}

int Base64Codec::Encode(const unsigned char* bytes, int length, char* out, size_t outCapacity) {
    if (!out || length < 0 || (!bytes && length > 0) || outCapacity < EncodedSize(length)) {
        // A refused call still leaves an empty text when out has room for the terminator.
        if (out && outCapacity > 0) out[0] = '\0';
        return 0;
    }
    const std::string text = Base64EncodeWithCrLf(bytes, static_cast<size_t>(length), 72);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return 1;
}

std::string Base64Codec::Decode(const std::string& text) {
    // Made once, under the thread-safe initialisation of function-local statics.
    static const std::string alphabet(kAlphabet);
    std::string out;
    unsigned char group[4];
    int n = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        // Only ASCII letters, digits, "+" and "/" belong; "=" and anything else end the text.
        const size_t pos = (c == '\0') ? std::string::npos : alphabet.find(c);
        if (pos == std::string::npos) break;
        group[n++] = static_cast<unsigned char>(pos);
        if (n == 4) {
            out += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            out += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
            out += static_cast<char>(((group[2] & 3) << 6) | group[3]);
            n = 0;
        }
    }
    if (n > 0) {
        for (int k = n; k < 4; ++k) group[k] = 0;
        const char bytes[3] = {static_cast<char>((group[0] << 2) | (group[1] >> 4)),
                               static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2)),
                               static_cast<char>(((group[2] & 3) << 6) | group[3])};
        // n leftover characters carry n - 1 whole bytes: "QQ" gives values 16 and 16, so one byte,
        // 65; a single character gives none.
        out.append(bytes, static_cast<size_t>(n - 1));
    }
    return out;
}
