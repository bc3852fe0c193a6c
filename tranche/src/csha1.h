#pragma once
// SHA-1 (FIPS 180-4): any number of updates, then Final and a report of the digest.
#include <cstddef>
#include <memory>
#include <string>

namespace tranche {

class CSHA1 {
public:
    CSHA1();
    ~CSHA1();
    CSHA1(const CSHA1&) = delete;
    CSHA1& operator=(const CSHA1&) = delete;

    void Reset();
    void Update(const unsigned char* data, size_t length);
    // Hashes a whole file in blocks of 8000 bytes; false when it cannot be read.
    bool HashFile(const std::string& path);
    void Final();
    // "%02x" per byte, run together.
    std::string ReportHash() const;
    // Each byte's value in decimal, run together.
    std::string ReportHashDecimal() const;
    // The 20 raw bytes; false before Final.
    bool GetHash(unsigned char* out20) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tranche
