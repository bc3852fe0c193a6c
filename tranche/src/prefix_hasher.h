#pragma once
// Hashes the temporary file's contiguous prefix on a thread of its own while the slices fill it,
// so that the final check only reads what arrived last instead of the whole file once more.
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tranche/tranche.h"

namespace tranche {

class Hasher;

class PrefixHasher {
public:
    // prefix: how many bytes from offset 0 are on disk and final (called from the hash thread).
    PrefixHasher(HashType type, const std::string& path, std::function<long long()> prefix);
    ~PrefixHasher();
    PrefixHasher(const PrefixHasher&) = delete;
    PrefixHasher& operator=(const PrefixHasher&) = delete;

    HashType type() const { return type_; }
    // Bytes already hashed may be written again (a slice dropped what it had received): the hash
    // of the prefix no longer stands for the file, and Finish refuses.
    void Invalidate();
    // Ends the thread and hashes the rest of the file up to its end on the calling thread.
    // CANCELED when a stop event is set meanwhile; CALCULATE_HASH_FAILED when the prefix hash
    // was invalidated or the file cannot be read (the caller then hashes the whole file).
    Result Finish(const Options* options, std::string& out);
    long long hashed() const;

private:
    void Run();
    // Reads and hashes at most one chunk below limit; false when nothing could be read.
    bool HashChunk(long long limit);
    void EndThread();

    const HashType type_;
    const std::string path_;
    const std::function<long long()> prefix_;
    std::unique_ptr<Hasher> hasher_;
    FILE* stream_ = nullptr;
    std::vector<char> chunk_;
    long long hashed_ = 0;
    bool read_failed_ = false;
    bool invalid_ = false;
    bool stop_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

}  // namespace tranche
