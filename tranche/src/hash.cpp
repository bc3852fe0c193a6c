/*
 * Computes MD5, CRC32, SHA1 and SHA256 digests over data fed in pieces. Hasher::Create picks the
 * implementation, the caller passes the bytes through Update in order, and FinalHex closes the run
 * and returns the digest as text.
 */
#include "hash.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

#include "csha1.h"

namespace tranche {

// The high half of each byte comes first: 0x3f gives "3f".
std::string ToHex(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {

// If no context could be allocated, Update does nothing and FinalHex returns an empty string.
// FinalHex ends the digest, so call it once, after the last Update.
class EvpHasher : public Hasher {
public:
    explicit EvpHasher(const EVP_MD* md) : ctx_(EVP_MD_CTX_new()) {
        if (ctx_) EVP_DigestInit_ex(ctx_, md, nullptr);
    }
    ~EvpHasher() override { EVP_MD_CTX_free(ctx_); }
    void Update(const void* data, size_t length) override {
        if (ctx_ && length) EVP_DigestUpdate(ctx_, data, length);
    }
    std::string FinalHex() override {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (!ctx_ || EVP_DigestFinal_ex(ctx_, digest, &n) != 1) return std::string();
        return ToHex(digest, n);
    }

private:
    EVP_MD_CTX* ctx_;
};

class Crc32Hasher : public Hasher {
public:
    void Update(const void* data, size_t length) override {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        while (length > 0) {
            // zlib takes the length as uInt, which can be narrower than size_t, so large input
            // goes in pieces of at most 1 GiB: 2.5 GiB becomes 1, 1 and 0.5.
            uInt n = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
            crc_ = crc32(crc_, p, n);
            p += n;
            length -= n;
        }
    }
    std::string FinalHex() override {
        char text[16];
        // Padded to eight digits, so 0x1a2b gives "00001a2b"; uLong may be wider than 32 bits,
        // hence the mask.
        snprintf(text, sizeof(text), "%08lx", static_cast<unsigned long>(crc_ & 0xffffffffUL));
        return text;
    }

private:
    // With Z_NULL, crc32 returns its starting value, so no input gives "00000000".
    uLong crc_ = crc32(0L, Z_NULL, 0);
};

class Sha1Hasher : public Hasher {
public:
    void Update(const void* data, size_t length) override {
        sha1_.Update(static_cast<const unsigned char*>(data), length);
    }
    std::string FinalHex() override {
        sha1_.Final();
        return sha1_.ReportHash();
    }

private:
    CSHA1 sha1_;
};

}  // namespace

std::unique_ptr<Hasher> Hasher::Create(HashType type) {
    switch (type) {
        case HashType::MD5:
            return std::make_unique<EvpHasher>(EVP_md5());
        case HashType::CRC32:
            return std::make_unique<Crc32Hasher>();
        case HashType::SHA1:
            return std::make_unique<Sha1Hasher>();
        case HashType::SHA256:
            return std::make_unique<EvpHasher>(EVP_sha256());
    }
    // Reached only for a value outside the four cases above.
    return nullptr;
}

}  // namespace tranche
