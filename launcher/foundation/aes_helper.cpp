/*
 * Enciphers and deciphers data with AES-128-CBC and RSA, and holds the base64 and padding steps
 * that go with them. Each AES call ends in CbcCrypt, which adds no padding itself, so texts go
 * through Pkcs7PadText first and whoever deciphers them strips the pad afterwards. The RSA
 * functions parse the PEM text anew on each call and hand one piece at a time to RsaCrypt. Two
 * configured keys are shared by the whole process under one mutex: the public one is used when an
 * encrypting caller gives no key, the private one has to be passed in by the caller.
 */
#include "foundation/aes_helper.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/base64.h"

namespace {

// The program's one initialisation vector: part of the format of every file and message this
// helper enciphers.
const unsigned char kFixedIv[16] = {'7', 'q', 'T', 'r', 'W', '3', 'n', 'e', 'P', 'x', '9', 'L', 'm', 'v', '2', 'K'};

// 30,719 is one short of 1,920 blocks of 16, so the longest text takes a single pad byte and fills
// 30,720 bytes exactly.
constexpr int kTextModeLimit = 30719;
constexpr int kBase64WorkArea = 65536;
// Chosen the same way: 10,239 characters and one pad byte make 10,240, which is also the most
// AesDecryptWithIv accepts.
constexpr int kIvTextLimit = 10239;
constexpr int kIvWorkArea = 10240;

// These deleters let the functions below return early on a failure without leaking the OpenSSL
// object they hold.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// AES-128-CBC without padding over `length` bytes. A final partial block is treated as if it were
// filled up with zero bytes: enciphering writes the whole block (length rounded up to 16),
// deciphering writes only the partial block's own bytes.
bool CbcCrypt(bool encrypt, const unsigned char key[16], const unsigned char iv[16], const unsigned char* in,
              size_t length, unsigned char* out) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) {
        return false;
    }
    // With padding on, EVP would hold back the last block when deciphering and the check of
    // `written` below would fail. With it off, each update gives back as many bytes as it took, so
    // no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    const size_t whole = length / 16 * 16;
    size_t done = 0;
    // EVP takes int lengths: go in large pieces that keep the chain.
    while (done < whole) {
        // 1 << 30 is a multiple of 16, so a cut never falls inside a block and the context carries
        // the chain into the next piece.
        const size_t piece = (whole - done) > (1u << 30) ? (1u << 30) : (whole - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(piece)) != 1 ||
            static_cast<size_t>(written) != piece) {
            return false;
        }
        done += piece;
    }
    const size_t tail = length - whole;
    if (tail > 0) {
        // The partial block goes through local buffers because the cipher reads and writes 16
        // bytes at a time, more than the caller's input holds here. For a length of 20, whole is
        // 16 and tail is 4: enciphering fills 32 bytes of `out`, deciphering only 20.
        unsigned char block[16] = {0};
        unsigned char result[16];
        std::memcpy(block, in + whole, tail);
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), result, &written, block, 16) != 1 || written != 16) return false;
        std::memcpy(out + whole, result, encrypt ? 16 : tail);
    }
    return true;
}

// Value of a base64 character for AesHelper's decoder: characters outside the standard alphabet count
// as 0.
unsigned char AesBase64Value(char ch) {
    // The "-" and "_" of the URL alphabet count as 0 here too, unlike in Base64CharValue, and so
    // does a "=" that stands where a digit is expected.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

// The first 16 characters of the text; zero-filled when it is shorter (it need not be terminated
// within 16 characters).
void VectorFromText(const char* text, unsigned char vector[16]) {
    // Bytes past the end of a short text are not touched, so the caller has to pass a vector that
    // is already zeroed.
    for (int i = 0; i < 16 && text[i] != '\0'; ++i) vector[i] = static_cast<unsigned char>(text[i]);
}

// Guards both key texts. The getters return copies, so the slow PEM parsing runs outside the lock
// and a key set meanwhile cannot change a text in use.
std::mutex g_keyMutex;
std::string g_publicKeyPem;
std::string g_privateKeyPem;

// The memory BIO reads the bytes of `pem` in place, up to the first NUL, so the string has to
// outlive it. Null comes back for an empty text, an unreadable one or a key that is not RSA.
PkeyPtr LoadPrivateKey(const std::string& pem) {
    if (pem.empty()) return nullptr;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.c_str(), -1));
    if (!bio) return nullptr;
    // An empty pass phrase: an enciphered key fails here instead of prompting on a console.
    char empty[] = "";
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty));
    // Other key types parse just as well but cannot take the PKCS#1 padding that RsaCrypt sets, so
    // they are turned away here.
    if (key && !EVP_PKEY_is_a(key.get(), "RSA")) key.reset();
    return key;
}

PkeyPtr LoadPublicKey(const std::string& pem) {
    if (pem.empty()) return nullptr;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.c_str(), -1));
    if (!bio) return nullptr;
    EVP_PKEY* raw = nullptr;
    // The two PEM forms need different readers: PEM_read_bio_PUBKEY takes only the
    // SubjectPublicKeyInfo form, headed "BEGIN PUBLIC KEY". The header line in the text decides
    // which reader is used.
    if (pem.find("-----BEGIN RSA PUBLIC KEY-----") != std::string::npos) {
        // PKCS#1 RSAPublicKey.
        OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", "type-specific", "RSA",
                                                               EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
        if (dctx) {
            if (OSSL_DECODER_from_bio(dctx, bio.get()) != 1) raw = nullptr;
            OSSL_DECODER_CTX_free(dctx);
        }
    } else {
        raw = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    }
    PkeyPtr key(raw);
    if (key && !EVP_PKEY_is_a(key.get(), "RSA")) key.reset();
    return key;
}

// One RSA operation on one piece. Enciphering takes at most the key size less 11 bytes, the least
// that PKCS#1 v1.5 padding uses up, and a longer piece fails. `out` is written only on success.
bool RsaCrypt(EVP_PKEY* key, bool encrypt, const unsigned char* in, size_t length, std::string* out) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) return false;
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) != 1) return false;
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) return false;
    // `size` goes in as the room in the buffer and comes back as the bytes produced. A deciphered
    // piece is shorter than the key size, hence the resize after the call.
    size_t size = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::string buffer(size, '\0');
    unsigned char* dst = reinterpret_cast<unsigned char*>(&buffer[0]);
    // A zero-length piece is legal for PKCS#1 v1.5; give OpenSSL a valid pointer for it.
    static const unsigned char kNothing[1] = {0};
    const unsigned char* src = length ? in : kNothing;
    const int rc = encrypt ? EVP_PKEY_encrypt(ctx.get(), dst, &size, src, length)
                           : EVP_PKEY_decrypt(ctx.get(), dst, &size, src, length);
    if (rc != 1) return false;
    buffer.resize(size);
    *out = std::move(buffer);
    return true;
}

PkeyPtr PublicKeyOrConfigured(const std::string& pem) {
    return LoadPublicKey(pem.empty() ? RsaPublicKeyPem() : pem);
}

// Cuts the data into pieces that fit one RSA block each. With a 2048-bit key a piece is 256 - 11 =
// 245 bytes, so 500 bytes go as 245, 245 and 10 and give 768 bytes of ciphertext. One failed piece
// fails the whole call and leaves `result` untouched.
bool EncryptBlocks(const std::string& data, const std::string& pem, std::string* result) {
    PkeyPtr key = PublicKeyOrConfigured(pem);
    if (!key) return false;
    const size_t piece = static_cast<size_t>(EVP_PKEY_get_size(key.get())) - 11;
    // The + 1 covers the remainder, and also makes 245 bytes into two pieces, the second empty.
    // Empty data still gives one block. RsaPrivateDecryptBlocks gets nothing from an empty piece,
    // so the round trip holds.
    const size_t pieces = data.size() / piece + 1;
    std::string joined;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t start = i * piece;
        const size_t n = start < data.size() ? std::min(piece, data.size() - start) : 0;
        std::string block;
        if (!RsaCrypt(key.get(), true, reinterpret_cast<const unsigned char*>(data.data()) + start, n, &block)) {
            return false;
        }
        joined += block;
    }
    *result = std::move(joined);
    return true;
}

}  // namespace

// hasKey_ tells a missing key from a key of zero bytes. Encrypt and Decrypt check it; the base64
// methods work without a key.
AesHelper::AesHelper(const unsigned char* key) : key_{}, hasKey_(key != nullptr) {
    if (key) std::memcpy(key_, key, sizeof(key_));
}

int AesHelper::Encrypt(const unsigned char* input, int length, unsigned char* output, bool textMode) {
    if (!hasKey_ || !input || !output) return 0;
    if (textMode) {
        // The zero fill ends the text, since strncpy writes no NUL when it cuts at the limit. The
        // 16 extra bytes leave room for Pkcs7PadText to add its pad and NUL.
        char work[kTextModeLimit + 1 + 16] = {0};
        std::strncpy(work, reinterpret_cast<const char*>(input), kTextModeLimit);
        const int padded = Pkcs7PadText(work);
        if (!CbcCrypt(true, key_, kFixedIv, reinterpret_cast<unsigned char*>(work), static_cast<size_t>(padded),
                      output)) {
            return 0;
        }
        return padded;
    }
    if (length <= 0) return 0;
    if (!CbcCrypt(true, key_, kFixedIv, input, static_cast<size_t>(length), output)) return 0;
    // The same rounding as CbcCrypt applies to a partial block: 16 bytes give 16, 17 give 32. The
    // original length is not kept in the result, so a caller that needs it has to carry it
    // separately.
    return (length + 15) / 16 * 16;
}

int AesHelper::Decrypt(const unsigned char* input, int length, unsigned char* output, bool base64Input) {
    if (!hasKey_ || !input || !output || length <= 0) return 0;
    if (base64Input) {
        // The decoded bytes are kept apart from `output`, which therefore needs room only for the
        // decoded length and not for the base64 text.
        unsigned char work[kBase64WorkArea] = {0};
        int counter = 0;
        // Damaged or hostile text must not write past the work area: more than fits is a failure.
        if (Base64Decode(reinterpret_cast<const char*>(input), length, work, sizeof(work), counter) < 0) return 0;
        if (counter <= 0) return 0;
        if (!CbcCrypt(false, key_, kFixedIv, work, static_cast<size_t>(counter), output)) return 0;
        return counter;
    }
    if (!CbcCrypt(false, key_, kFixedIv, input, static_cast<size_t>(length), output)) return 0;
    return length;
}

std::string AesHelper::Base64Encode(const unsigned char* bytes, int length) const {
    if (!bytes || length <= 0) return std::string();
    return Base64EncodeWithCrLf(bytes, static_cast<size_t>(length), 76);
}

// Turns each group of four characters into up to three bytes. For "QUI=" the values are 16, 20 and
// 8: the first byte is 16 << 2 | 20 >> 4 = 65, the second 4 << 4 | 8 >> 2 = 66, and the "=" ends
// the group there. The counter is added to and not reset, so a caller who wants the length of this
// text alone starts it at 0.
int AesHelper::Base64Decode(const char* text, int length, unsigned char* output, size_t outputCapacity,
                            int& counter) const {
    if (!text || !output || length <= 0) return counter;
    size_t written = 0;
    auto put = [&](int value) {
        if (written >= outputCapacity) return false;
        output[written++] = static_cast<unsigned char>(value);
        ++counter;
        return true;
    };
    // `counted` follows the length rule (a group counts four characters even when "=" ends it early);
    // `pos` is where the next character is read. Every read stays below `length`.
    int pos = 0;
    // For "QQ==" the group ends with `pos` at 3 but `counted` at 4, so the loop stops and the
    // second "=" is not taken for the start of a new group.
    int counted = 0;
    while (counted < length && pos < length) {
        // Line breaks are looked for only where a group starts. That suits the lines Base64Encode
        // writes, whose 76 characters are 19 whole groups.
        const char c0 = text[pos];
        if (c0 == '\r' || c0 == '\n') {
            ++pos;
            ++counted;
            continue;
        }
        if (pos + 1 >= length) break;  // a dangling character carries no whole byte
        const unsigned char v0 = AesBase64Value(c0);
        const unsigned char v1 = AesBase64Value(text[pos + 1]);
        if (!put((v0 << 2) | (v1 >> 4))) return -1;
        // A text that stops inside a group keeps the bytes already complete: two characters give
        // one byte, three give two.
        if (pos + 2 >= length) break;
        if (text[pos + 2] == '=') {
            pos += 3;
            counted += 4;
            continue;
        }
        const unsigned char v2 = AesBase64Value(text[pos + 2]);
        if (!put(((v1 & 15) << 4) | (v2 >> 2))) return -1;
        if (pos + 3 >= length) break;
        if (text[pos + 3] == '=') {
            pos += 4;
            counted += 4;
            continue;
        }
        const unsigned char v3 = AesBase64Value(text[pos + 3]);
        if (!put(((v2 & 3) << 6) | v3)) return -1;
        pos += 4;
        counted += 4;
    }
    return counter;
}

// A text of 5 characters gets 11 bytes of value 11 and returns 16; one of 16 characters gets a
// whole block of value 16 and returns 32. There is always at least one pad byte, so the last byte
// can tell Pkcs7StripText how many to remove.
int Pkcs7PadText(char* text) {
    if (!text) return 0;
    const size_t n = std::strlen(text);
    const int pad = 16 - static_cast<int>(n % 16);
    std::memset(text + n, pad, static_cast<size_t>(pad));
    text[n + static_cast<size_t>(pad)] = '\0';
    return static_cast<int>(n) + pad;
}

// Needs a terminated text, and the AES deciphering functions write no NUL, so the caller adds one
// after the returned bytes first. Only the last byte is read as the pad length; the other pad
// bytes are not compared with it.
int Pkcs7StripText(char* text) {
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n == 0) return 0;
    const int pad = static_cast<unsigned char>(text[n - 1]);
    // A pad value that is no PKCS#7 value, or longer than the text, would write before the buffer.
    if (pad < 1 || pad > 16 || static_cast<size_t>(pad) > n) return 0;
    text[n - static_cast<size_t>(pad)] = '\0';
    return pad;
}

// Stops at `count` characters or at the NUL, whichever comes first. It checks length and
// characters only: "=" passes in any position, and a CR or LF makes the answer false, so text
// broken into lines is refused.
bool IsBase64TextN(const char* text, int count) {
    if (!text || count <= 0) return false;
    size_t n = 0;
    while (n < static_cast<size_t>(count) && text[n] != '\0') ++n;
    if (n == 0 || n % 4 != 0) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '=')) {
            return false;
        }
    }
    return true;
}

bool IsBase64Text(const char* text) {
    if (!text) return false;
    const size_t n = std::strlen(text);
    // The upper limit keeps the length within an int for the call below.
    if (n == 0 || n % 4 != 0 || n > 0x7fffffff) return false;
    return IsBase64TextN(text, static_cast<int>(n));
}

// The return value is only 1 or 0, so the caller works out the ciphertext length itself: the
// text's length, after the cut, rounded up to the next multiple of 16, with a full extra block
// when it is already one.
int AesEncryptWithIv(const char* text, unsigned char* output, const unsigned char* key, const char* iv) {
    if (!text || !output || !key || !iv) return 0;
    char work[kIvWorkArea + 1 + 16] = {0};
    std::strncpy(work, text, kIvTextLimit);
    unsigned char vector[16] = {0};
    VectorFromText(iv, vector);
    const int padded = Pkcs7PadText(work);
    return CbcCrypt(true, key, vector, reinterpret_cast<unsigned char*>(work), static_cast<size_t>(padded), output)
               ? 1
               : 0;
}

int AesDecryptWithIv(const unsigned char* cipher, int length, unsigned char* output, const unsigned char* key,
                     const char* iv) {
    if (!cipher || !output || !key || !iv || length < 0 || length > kIvWorkArea) return 0;
    unsigned char vector[16] = {0};
    VectorFromText(iv, vector);
    // Nothing to decipher counts as success, and `output` stays as it was.
    if (length == 0) return 1;
    return CbcCrypt(false, key, vector, cipher, static_cast<size_t>(length), output) ? 1 : 0;
}

// Takes the data as a single RSA block. An empty result can mean a failure or an empty plaintext;
// the two look alike to the caller.
std::string RsaPrivateDecrypt(const std::string& data, const std::string& privateKeyPem) {
    PkeyPtr key = LoadPrivateKey(privateKeyPem);
    std::string plain;
    if (!key || !RsaCrypt(key.get(), false, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &plain)) {
        return std::string();
    }
    return plain;
}

std::string RsaPrivateDecryptBlocks(const std::string& data, const std::string& privateKeyPem) {
    PkeyPtr key = LoadPrivateKey(privateKeyPem);
    if (!key) return std::string();
    const size_t piece = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    // Counts as EncryptBlocks does, but ciphertext comes in full blocks: 512 bytes under a
    // 256-byte key make 3 pieces, and the third starts at the end of the data and is dropped.
    const size_t pieces = data.size() / piece + 1;
    std::string joined;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t start = i * piece;
        if (start >= data.size()) break;  // the empty last piece deciphers to nothing
        const size_t n = std::min(piece, data.size() - start);
        std::string plain;
        if (RsaCrypt(key.get(), false, reinterpret_cast<const unsigned char*>(data.data()) + start, n, &plain)) {
            joined += plain;
        }
    }
    return joined;
}

// The data has to fit one RSA piece; longer data needs RsaPublicEncryptBlocks. On failure
// outLength is left as it was, so the empty result is the sign to check.
std::string RsaPublicEncrypt(const std::string& data, int* outLength, const std::string& publicKeyPem) {
    PkeyPtr key = PublicKeyOrConfigured(publicKeyPem);
    std::string cipher;
    if (!key || !RsaCrypt(key.get(), true, reinterpret_cast<const unsigned char*>(data.data()), data.size(), &cipher)) {
        return std::string();
    }
    if (outLength) *outLength = static_cast<int>(cipher.size());
    return cipher;
}

std::string RsaPublicEncryptBlocks(const std::string& data, int* outLength, const std::string& publicKeyPem) {
    std::string cipher;
    if (!EncryptBlocks(data, publicKeyPem, &cipher)) return std::string();
    if (outLength) *outLength = static_cast<int>(cipher.size());
    return cipher;
}

std::string RsaPublicEncryptBlocksAdd(const std::string& data, int* outLength, const std::string& publicKeyPem) {
    std::string cipher;
    if (!EncryptBlocks(data, publicKeyPem, &cipher)) return std::string();
    // Lets a caller sum the sizes of several calls, so *outLength must hold a number before the
    // first one.
    if (outLength) *outLength += static_cast<int>(cipher.size());
    return cipher;
}

// Stores the text without parsing it: a bad key shows only when an encrypting call fails. Each
// such call reads the key again, so a new one takes effect from the next call.
void SetRsaPublicKeyPem(const std::string& pem) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_publicKeyPem = pem;
}

std::string RsaPublicKeyPem() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_publicKeyPem;
}

void SetRsaPrivateKeyPem(const std::string& pem) {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    g_privateKeyPem = pem;
}

std::string RsaPrivateKeyPem() {
    std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_privateKeyPem;
}
