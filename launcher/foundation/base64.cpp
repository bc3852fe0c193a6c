/*
 * Encodes and decodes base64 for strings, caller's buffers and open files. The encoders all rest
 * on EncodeGroups, which takes the alphabet, the pad character and the line length as arguments.
 * The decoders differ in how strict they are: Base64DecodeString accepts both alphabets and throws
 * on a bad character, while Base64DecodeBuffer knows the standard alphabet only and reports
 * nothing but a full buffer. The stream functions cut a file into pieces of whole groups and pass
 * each through the buffer functions.
 */
#include "foundation/base64.h"

#include <cstring>
#include <stdexcept>

namespace {

const char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Position in the standard alphabet, 255 for any other character (the buffer decoders' rule).
unsigned char StandardValue(char c) {
    // strchr also finds the terminating NUL, which would give position 64, so NUL is ruled out
    // first.
    const char* p = (c != '\0') ? std::strchr(kStandard, c) : nullptr;
    return p ? static_cast<unsigned char>(p - kStandard) : 255;
}

// Each started group of three bytes takes four characters: 3 bytes give 4, 4 bytes give 8.
size_t EncodedLength(size_t length) { return (length + 2) / 3 * 4; }

// Every encoder of this unit and of the coders beside it: the bytes in groups of three, the last
// group padded; with a line length, CR LF after every lineLength characters of whole groups (after
// the last whole group too when it ends a line, never after the padded tail).
std::string EncodeGroups(const unsigned char* bytes, size_t length, const char* alphabet, char pad,
                         size_t lineLength) {
    std::string out;
    out.reserve(EncodedLength(length) + (lineLength != 0 ? 2 * (EncodedLength(length) / lineLength) : 0));
    size_t line = 0, i = 0;
    for (; i + 3 <= length; i += 3) {
        out += alphabet[bytes[i] >> 2];
        out += alphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
        out += alphabet[((bytes[i + 1] & 15) << 2) | (bytes[i + 2] >> 6)];
        out += alphabet[bytes[i + 2] & 63];
        line += 4;
        // Lines end only between groups, so a line length that is not a multiple of 4 is in effect
        // rounded up to one.
        if (lineLength != 0 && line >= lineLength) {
            out += "\r\n";
            line = 0;
        }
    }
    // One byte left over fills two characters and two pads, two bytes fill three characters and
    // one pad. The single byte 65 gives values 16 and 16, so "QQ==".
    if (length - i == 1) {
        out += alphabet[bytes[i] >> 2];
        out += alphabet[(bytes[i] & 3) << 4];
        out += pad;
        out += pad;
    } else if (length - i == 2) {
        out += alphabet[bytes[i] >> 2];
        out += alphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
        out += alphabet[(bytes[i + 1] & 15) << 2];
        out += pad;
    }
    return out;
}

}  // namespace

std::string Base64EncodeBytes(const unsigned char* bytes, unsigned int length, int urlAlphabet) {
    if (!bytes) return std::string();
    // The URL form pads with "." in place of "="; Base64DecodeString accepts either.
    return urlAlphabet == 1 ? EncodeGroups(bytes, length, kUrl, '.', 0) : EncodeGroups(bytes, length, kStandard, '=', 0);
}

std::string Base64EncodeWithCrLf(const unsigned char* bytes, size_t length, size_t lineLength) {
    if (!bytes) return std::string();
    return EncodeGroups(bytes, length, kStandard, '=', lineLength);
}

std::string Base64EncodeString(const std::string& bytes, int urlAlphabet) {
    return Base64EncodeBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<unsigned int>(bytes.size()), urlAlphabet);
}

std::string Base64EncodeMime(const std::string& bytes) { return InsertLineBreaks(Base64EncodeString(bytes, 0), 76); }
std::string Base64EncodePem(const std::string& bytes) { return InsertLineBreaks(Base64EncodeString(bytes, 0), 64); }

std::string InsertLineBreaks(std::string text, size_t width) {
    if (width == 0) return text;
    // The step is width + 1 because the inserted LF moves the rest along by one. With width 76 and
    // 160 characters, breaks go in at 76 and 153. A text that ends exactly at a full line gets
    // none after it.
    for (size_t pos = width; pos < text.size(); pos += width + 1) text.insert(pos, 1, '\n');
    return text;
}

int Base64CharValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    throw std::runtime_error("Input is not valid base64-encoded data.");
}

std::string Base64DecodeString(const std::string& text, bool removeLineBreaks) {
    if (text.empty()) return std::string();
    // Drops LF only, which suits the output of InsertLineBreaks; a CR is not a character
    // Base64CharValue accepts.
    if (removeLineBreaks) {
        std::string copy;
        copy.reserve(text.size());
        for (char c : text) {
            if (c != '\n') copy += c;
        }
        return Base64DecodeString(copy, false);
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    const size_t n = text.size();
    for (size_t g = 0; g < n; g += 4) {
        // A single leftover character holds only 6 bits and cannot give a byte, so it throws. Two
        // or three leftover characters are taken as a group without its pads.
        if (g + 1 >= n) throw std::out_of_range("invalid string position");
        const int v0 = Base64CharValue(text[g]);
        const int v1 = Base64CharValue(text[g + 1]);
        out += static_cast<char>((v0 << 2) | (v1 >> 4));
        // A pad ends its own group, and the loop goes on with the next one.
        if (g + 2 < n && text[g + 2] != '=' && text[g + 2] != '.') {
            const int v2 = Base64CharValue(text[g + 2]);
            out += static_cast<char>(((v1 & 15) << 4) | (v2 >> 2));
            if (g + 3 < n && text[g + 3] != '=' && text[g + 3] != '.') {
                const int v3 = Base64CharValue(text[g + 3]);
                out += static_cast<char>(((v2 & 3) << 6) | v3);
            }
        }
    }
    return out;
}

size_t Base64EncodedBufferSize(size_t length) { return EncodedLength(length) + 1; }

char* Base64EncodeBuffer(const unsigned char* bytes, char* out, size_t length, size_t outCapacity) {
    if (!out || (!bytes && length > 0)) return nullptr;
    // The room needed includes the NUL, so 3 bytes need 5 characters. When it is short, the buffer
    // is left as an empty text, not a cut one.
    if (outCapacity < Base64EncodedBufferSize(length)) {
        if (outCapacity > 0) out[0] = '\0';
        return nullptr;
    }
    const std::string text = EncodeGroups(bytes, length, kStandard, '=', 0);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// Stops for good at the first pad. No masks are needed because `put` keeps the low 8 bits: in
// "QUI=" the second byte is 20 << 4 | 2 = 322, stored as 66.
int Base64DecodeBuffer(const char* text, unsigned char* out, size_t outCapacity) {
    if (!text || !out) return 0;
    size_t written = 0;
    auto put = [&](int value) {
        if (written >= outCapacity) return false;
        out[written++] = static_cast<unsigned char>(value);
        return true;
    };
    for (const char* g = text; g[0] != '\0'; g += 4) {
        // A text that ends inside a group ends the decoding there: never read past its NUL.
        if (g[1] == '\0') break;
        const unsigned char v0 = StandardValue(g[0]);
        const unsigned char v1 = StandardValue(g[1]);
        if (!put((v0 << 2) | (v1 >> 4))) return -1;
        if (g[2] == '\0' || g[2] == '=') break;
        const unsigned char v2 = StandardValue(g[2]);
        if (!put((v1 << 4) | (v2 >> 2))) return -1;
        if (g[3] == '\0' || g[3] == '=') break;
        const unsigned char v3 = StandardValue(g[3]);
        if (!put((v2 << 6) | v3)) return -1;
    }
    return static_cast<int>(written);
}

int Base64EncodeStream(std::FILE* in, std::FILE* out) {
    if (!in || !out) return 0;
    unsigned char piece[2050];
    char text[4096];
    while (!std::feof(in)) {
        std::memset(piece, 0, sizeof(piece));
        // 2,049 is a multiple of 3, so a full piece encodes to 2,732 characters without pads and
        // the pieces join into one valid text.
        const size_t got = std::fread(piece, 1, 2049, in);
        if (got == 0) break;
        if (Base64EncodeBuffer(piece, text, got, sizeof(text))) std::fprintf(out, "%s", text);
    }
    return std::feof(in);
}

int Base64DecodeStream(std::FILE* in, std::FILE* out) {
    if (!in || !out) return 0;
    char text[2049];
    unsigned char bytes[1536 + 3];
    while (!std::feof(in)) {
        size_t n = 0;
        // Line breaks are left out before counting, so each full piece is 512 whole groups
        // wherever the lines were cut, and decodes to at most 1,536 bytes.
        while (n < 2048) {
            const int c = std::fgetc(in);
            if (c == EOF) break;
            if (c == '\r' || c == '\n') continue;
            text[n++] = static_cast<char>(c);
        }
        text[n] = '\0';
        if (n == 0) continue;
        const int got = Base64DecodeBuffer(text, bytes, sizeof(bytes));
        if (got > 0) std::fwrite(bytes, 1, static_cast<size_t>(got), out);
    }
    return std::feof(in);
}
