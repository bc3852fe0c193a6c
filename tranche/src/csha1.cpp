/*
 * Feeds bytes to OpenSSL's SHA-1 and keeps the digest for the reports: Reset starts a hash, Update
 * and HashFile add to it, and Final closes it to further bytes until the next Reset.
 */
#include "csha1.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>

#include "file_util.h"
#include "hash.h"

namespace tranche {

struct CSHA1::State {
    EVP_MD_CTX* ctx = nullptr;
    unsigned char digest[20] = {};
    bool finished = false;
};

CSHA1::CSHA1() : state_(new State) { Reset(); }

// State has no destructor of its own, so the context must go before unique_ptr deletes the struct.
CSHA1::~CSHA1() { EVP_MD_CTX_free(state_->ctx); }

void CSHA1::Reset() {
    if (!state_->ctx) state_->ctx = EVP_MD_CTX_new();
    if (state_->ctx) EVP_DigestInit_ex(state_->ctx, EVP_sha1(), nullptr);
    state_->finished = false;
    std::memset(state_->digest, 0, sizeof(state_->digest));
}

void CSHA1::Update(const unsigned char* data, size_t length) {
    if (state_->ctx && !state_->finished && length) EVP_DigestUpdate(state_->ctx, data, length);
}

bool CSHA1::HashFile(const std::string& path) {
    FILE* f = OpenFile(path, "rb");
    if (!f) return false;
    unsigned char block[8000];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), f)) > 0) Update(block, n);
    // Asked before the close, which ends the stream; after a read error the earlier blocks stay in
    // the hash.
    bool ok = !ferror(f);
    CloseFile(f);
    return ok;
}

void CSHA1::Final() {
    if (state_->finished || !state_->ctx) return;
    unsigned int n = 0;
    EVP_DigestFinal_ex(state_->ctx, state_->digest, &n);
    state_->finished = true;
}

std::string CSHA1::ReportHash() const { return ToHex(state_->digest, sizeof(state_->digest)); }

std::string CSHA1::ReportHashDecimal() const {
    std::string out;
    // No padding or separator: bytes 1, 23 and bytes 12, 3 both give "123".
    for (unsigned char b : state_->digest) out += std::to_string(static_cast<unsigned int>(b));
    return out;
}

bool CSHA1::GetHash(unsigned char* out20) const {
    // Without a context Final leaves finished false, so this fails too.
    if (!state_->finished || !out20) return false;
    std::memcpy(out20, state_->digest, sizeof(state_->digest));
    return true;
}

}  // namespace tranche
