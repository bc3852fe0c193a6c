#include "prefix_hasher.h"

#include <chrono>

#include "file_util.h"
#include "hash.h"
#include "stop_check.h"

namespace tranche {

namespace {

// Large reads: the file is in the system's cache, and each read under Wine costs a round trip.
constexpr size_t kChunkSize = 1 << 20;
// How often a hash thread that has caught up looks for new bytes. The slices do not signal each
// write: under Wine every signal is a call to the Wine server.
constexpr auto kIdleWait = std::chrono::milliseconds(20);

}  // namespace

PrefixHasher::PrefixHasher(HashType type, const std::string& path, std::function<long long()> prefix)
    : type_(type), path_(path), prefix_(std::move(prefix)), hasher_(Hasher::Create(type)), chunk_(kChunkSize) {
    stream_ = OpenFile(path_, "rb");
    // No stdio buffer: it would read ahead past the prefix and keep bytes not yet written.
    if (stream_) setvbuf(stream_, nullptr, _IONBF, 0);
    if (!hasher_ || !stream_) {
        invalid_ = true;
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

PrefixHasher::~PrefixHasher() {
    EndThread();
    if (stream_) CloseFile(stream_);
}

void PrefixHasher::EndThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PrefixHasher::Invalidate() {
    std::lock_guard<std::mutex> lock(mutex_);
    invalid_ = true;
}

long long PrefixHasher::hashed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hashed_;
}

bool PrefixHasher::HashChunk(long long limit) {
    // Only this object's thread of the moment reads the stream and feeds the hasher; hashed_ is
    // published under the lock for hashed().
    long long at = hashed_;
    if (limit >= 0 && limit <= at) return false;
    size_t want = chunk_.size();
    if (limit >= 0 && static_cast<unsigned long long>(limit - at) < want) want = static_cast<size_t>(limit - at);
    size_t n = fread(chunk_.data(), 1, want, stream_);
    if (n < want) {
        if (ferror(stream_)) read_failed_ = true;
        // A short read at the end of a file that is still growing: read on from here next time.
        clearerr(stream_);
    }
    if (n == 0) return false;
    hasher_->Update(chunk_.data(), n);
    std::lock_guard<std::mutex> lock(mutex_);
    hashed_ = at + static_cast<long long>(n);
    return true;
}

void PrefixHasher::Run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_ || invalid_) return;
        }
        long long limit = prefix_();
        if (HashChunk(limit)) continue;
        if (read_failed_) return;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, kIdleWait, [this] { return stop_; });
    }
}

Result PrefixHasher::Finish(const Options* options, std::string& out) {
    EndThread();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (invalid_) return CALCULATE_HASH_FAILED;
    }
    // The rest of the file, with a stop check after each chunk as in a whole-file hash.
    while (HashChunk(-1)) {
        if (StopEventSet(options)) return CANCELED;
    }
    if (read_failed_) return CALCULATE_HASH_FAILED;
    CloseFile(stream_);
    stream_ = nullptr;
    out = hasher_->FinalHex();
    return SUCCESSED;
}

}  // namespace tranche
