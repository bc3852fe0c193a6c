#pragma once
// Incremental digests of the final file check: MD5, CRC-32 (IEEE, as zlib), SHA-1 and SHA-256,
// each reported as lowercase hex.
#include <cstddef>
#include <memory>
#include <string>

#include "tranche/tranche.h"

namespace tranche {

class Hasher {
public:
    // Null for an unknown type.
    static std::unique_ptr<Hasher> Create(HashType type);
    virtual ~Hasher() = default;
    virtual void Update(const void* data, size_t length) = 0;
    // The digest as lowercase hex; the hasher is finished afterwards.
    virtual std::string FinalHex() = 0;
};

std::string ToHex(const unsigned char* bytes, size_t length);

}  // namespace tranche
