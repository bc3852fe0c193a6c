/*
 * Computes MD5 over data that may arrive in pieces, and converts digests to and from hexadecimal
 * text. A context goes through Md5Init, any number of Md5Update calls and one Md5Final; in between
 * it carries the running state, the bit count and the bytes of an unfinished block. Md5Update
 * hands each full 64-byte block to Md5Transform. The buffer, text and file functions wrap that
 * sequence, and the hexadecimal ones build on their digests.
 */
#include "foundation/md5.h"

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// n must lie in 1 to 31: a shift by 32 is undefined. The shifts used below run from 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The mixing function is a template argument, so the four rounds share one body and the call can
// be inlined.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
    // Sums wrap modulo 2^32, which the algorithm relies on; the operands must stay unsigned
    // 32-bit.
    a += Fn(b, c, d) + x + ac;
    a = Rotl(a, s) + b;
}

// The first byte is the single 1 bit that starts the padding, the other 63 are zero. Md5Final
// takes at most 64 bytes from here.
const unsigned char kPadding[64] = {0x80};

}  // namespace

// Shifts make the result independent of the host's byte order: 0x67452301 is written as 01 23 45
// 67. A length that is not a multiple of 4 loses its last odd bytes.
void Md5EncodeWords(unsigned char* bytes, const uint32_t* words, unsigned int length) {
    for (unsigned int i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
        bytes[j] = static_cast<unsigned char>(words[i] & 0xff);
        bytes[j + 1] = static_cast<unsigned char>((words[i] >> 8) & 0xff);
        bytes[j + 2] = static_cast<unsigned char>((words[i] >> 16) & 0xff);
        bytes[j + 3] = static_cast<unsigned char>((words[i] >> 24) & 0xff);
    }
}

void Md5DecodeWords(uint32_t* words, const unsigned char* bytes, unsigned int length) {
    for (unsigned int i = 0, j = 0; j + 4 <= length; ++i, j += 4) {
        // The casts come before the shifts because a byte would otherwise be promoted to a signed
        // int, which a shift by 24 can overflow.
        words[i] = static_cast<uint32_t>(bytes[j]) | (static_cast<uint32_t>(bytes[j + 1]) << 8) |
                   (static_cast<uint32_t>(bytes[j + 2]) << 16) | (static_cast<uint32_t>(bytes[j + 3]) << 24);
    }
}

// Folds one block into the state. The four registers swap roles from step to step (a, d, c, b),
// and each step uses the result of the one before, so the order of the lines is part of the
// algorithm.
void Md5Transform(uint32_t state[4], const unsigned char block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], x[16];
    Md5DecodeWords(x, block, 64);

    Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
    Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x[2], 17, 0x242070db);
    Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
    Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
    Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
    Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
    Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
    Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
    Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // The second round takes the words in steps of 5 from x[1], modulo 16: 1, 6, 11, 0 and so on.
    Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
    Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
    Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
    Step<G>(d, a, b, c, x[10], 9, 0x02441453);
    Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
    Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
    Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
    Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
    Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
    Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here the words go in steps of 3 from x[5]: 5, 8, 11, 14, 1.
    Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
    Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
    Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
    Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
    Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
    Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
    Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    // The last round goes in steps of 7 from x[0]: 0, 7, 14, 5, 12.
    Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
    Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
    Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
    Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
    Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
    Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
    Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding to the old state, not replacing it, chains this block to the ones before.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    std::memset(x, 0, sizeof(x));
}

void Md5Init(Md5Context* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void Md5Update(Md5Context* context, const unsigned char* bytes, unsigned int count) {
    // The bit count divided by 8, modulo 64, is the number of bytes waiting in the buffer; no
    // separate field holds it.
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    const uint32_t addedBits = static_cast<uint32_t>(count) << 3;
    // A sum smaller than what was added has wrapped, so a carry goes to the high word.
    if ((context->count[0] += addedBits) < addedBits) context->count[1]++;
    // These are the bits that the shift by 3 pushed out: 0x20000000 bytes add 0 to the low word
    // and 1 here.
    context->count[1] += static_cast<uint32_t>(count) >> 29;

    const unsigned int partLength = 64 - index;
    unsigned int i = 0;
    // With 10 bytes waiting and 100 coming, 54 complete the block, no further full block remains,
    // and the last 46 go to the start of the buffer.
    if (count >= partLength) {
        std::memcpy(&context->buffer[index], bytes, partLength);
        Md5Transform(context->state, context->buffer);
        // Full blocks are transformed straight from the caller's bytes, without passing through
        // the buffer.
        for (i = partLength; i + 63 < count; i += 64) Md5Transform(context->state, &bytes[i]);
        index = 0;
    }
    if (count > i) std::memcpy(&context->buffer[index], &bytes[i], count - i);
}

void Md5Final(Md5Context* context, unsigned char digest[16]) {
    unsigned char bits[8];
    // The length must be saved before padding, because Md5Update counts the padding too.
    Md5EncodeWords(bits, context->count, 8);
    const unsigned int index = (context->count[0] >> 3) & 0x3f;
    // Padding leaves 8 bytes free for the length at the end of a block. With 3 bytes waiting it is
    // 53 (3 + 53 + 8 = 64); with 60 waiting the length no longer fits, so 60 more run into a
    // second block (128).
    const unsigned int padLength = (index < 56) ? (56 - index) : (120 - index);
    Md5Update(context, kPadding, padLength);
    Md5Update(context, bits, 8);
    Md5EncodeWords(digest, context->state, 16);
    // The zeroed context is not a valid starting state: call Md5Init before using it again.
    std::memset(context, 0, sizeof(*context));
}

void GetBufferDigest(const unsigned char* bytes, size_t length, unsigned char digest[16]) {
    Md5Context context;
    Md5Init(&context);
    // The update takes an unsigned count: feed larger buffers in pieces.
    while (length > 0) {
        // Pieces of 1 GiB are whole multiples of 64, so no bytes wait in the buffer between them.
        // A length of 0 skips the loop and gives the digest of empty input.
        const unsigned int piece = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        Md5Update(&context, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    Md5Final(&context, digest);
}

void GetStringDigest(const char* text, unsigned char digest[16]) {
    // A null text gets the same digest as an empty one.
    const char* safe = text ? text : "";
    GetBufferDigest(reinterpret_cast<const unsigned char*>(safe), std::strlen(safe), digest);
}

namespace md5_detail {
// Takes over the open file and closes it, so callers must not. md5_win.cpp repeats this
// declaration by hand; a change of signature has to be made there as well.
int DigestStream(std::FILE* file, unsigned char digest[16]) {
    Md5Context context;
    Md5Init(&context);
    unsigned char buffer[1024];
    while (!std::feof(file)) {
        const size_t got = std::fread(buffer, 1, sizeof(buffer), file);
        if (got == 0) break;  // end of file, or a read error: what was read counts
        Md5Update(&context, buffer, static_cast<unsigned int>(got));
    }
    Md5Final(&context, digest);
    std::fclose(file);
    return 1;
}
}  // namespace md5_detail

int GetFileDigestA(const char* path, unsigned char digest[16]) {
    if (!path) return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    return md5_detail::DigestStream(file, digest);
}

int Md5DigestToHex(const unsigned char digest[16], char text[33]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    text[32] = '\0';
    return 32;
}

// Stops at the first character that is not a digit, leaving the rest of the digest untouched, so a
// caller needing a whole digest must check for 16. "4fzz" writes 0x4f and returns 1.
int Md5HexToDigest(const char* text, unsigned char digest[16]) {
    if (!text) return 0;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int pairs = 0;
    for (; pairs < 16; ++pairs) {
        const int hi = nibble(text[2 * pairs]);
        if (hi < 0) break;
        // Read only once the first digit is known to be good, so a text ending there is not read
        // past its NUL.
        const int lo = nibble(text[2 * pairs + 1]);
        if (lo < 0) break;
        digest[pairs] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return pairs;
}

void Md5HexOfText(const char* text, char out[33]) {
    unsigned char digest[16];
    GetStringDigest(text, digest);
    Md5DigestToHex(digest, out);
}

std::string GetStringMd5(std::string text) {
    // Unlike Md5HexOfText, no text means no digest. A string that merely begins with a NUL is not
    // empty and gets the digest of empty input.
    if (text.empty()) return std::string();
    char hex[33];
    Md5HexOfText(text.c_str(), hex);
    return hex;
}
