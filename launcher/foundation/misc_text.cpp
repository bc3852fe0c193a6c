#include "foundation/misc_text.h"

#include <cstring>

void ReplaceAllOccurrences(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one size line at text[pos..len): hex digits, optional extension, CR LF. On success
// returns true, the size, and pos just after the CR LF.
bool ReadSizeLine(const char* text, size_t len, size_t& pos, size_t& size) {
    size_t p = pos;
    size_t value = 0;
    size_t digits = 0;
    while (p < len && HexValue(text[p]) >= 0) {
        // More than 15 digits cannot be a chunk of this body; refuse instead of overflowing.
        if (++digits > 15) return false;
        value = value * 16 + static_cast<size_t>(HexValue(text[p]));
        ++p;
    }
    if (digits == 0) return false;
    while (p < len && text[p] != '\r' && text[p] != '\n') ++p;  // chunk extension
    if (p + 1 >= len || text[p] != '\r' || text[p + 1] != '\n') return false;
    pos = p + 2;
    size = value;
    return true;
}

}  // namespace

char* DecodeChunkedBody(char* body) {
    if (body == nullptr) return body;
    const size_t len = strlen(body);
    std::string decoded;
    size_t pos = 0;
    for (;;) {
        size_t size = 0;
        if (!ReadSizeLine(body, len, pos, size) || size == 0) break;
        if (size > len - pos) break;  // a chunk longer than what is left: malformed, stop here
        decoded.append(body + pos, size);
        pos += size;
        if (pos + 1 < len && body[pos] == '\r' && body[pos + 1] == '\n') {
            pos += 2;
        } else {
            break;
        }
    }
    // The decoded text is never longer than the coded one, so it fits where the body was.
    memset(body, 0, len);
    memcpy(body, decoded.data(), decoded.size());
    return body;
}

std::string HexEncodeToString(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr || length == 0) return std::string();
    std::string out(length * 2, '\0');
    HexEncodeToBuffer(bytes, length, &out[0]);
    return out;
}

size_t HexEncodeToBuffer(const unsigned char* bytes, size_t length, char* out) {
    if (bytes == nullptr || length == 0 || out == nullptr) return 0;
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return length * 2;
}

bool HexDecodeToBuffer(const char* text, unsigned char* out, size_t capacity) {
    if (text == nullptr || out == nullptr) return false;
    const size_t len = strlen(text);
    if (len % 2 != 0 || capacity < len / 2) return false;
    for (size_t i = 0; i < len; i += 2) {
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i / 2] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

std::wstring GetSizeUnitText(float& size) {
    if (size < 1.0f) {
        size *= 1024.0f;
        return L"MB";
    }
    return L"GB";
}
