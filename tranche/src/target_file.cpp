/*
 * Keeps one stream open on a path and lets several threads write through it at their own offsets.
 * Create or Open must succeed before Write stores anything, and Close ends that. position_ mirrors
 * where the stream stands, so code that moves the stream must restore it or update the field. The
 * lock is recursive because RenameTo calls Close while holding it.
 */
#include "target_file.h"

#include <vector>

#include "file_util.h"
#include "hash.h"
#include "stop_check.h"

namespace tranche {

TargetFile::TargetFile(const std::string& path) : path_(path) {}

TargetFile::~TargetFile() { Close(); }

bool TargetFile::Create(long long size) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (stream_) return false;
    if (size < 0) size = 0;
    if (!CreateFixedSizeFile(path_, size)) return false;
    stream_ = OpenFile(path_, "rb+");
    position_ = 0;
    return stream_ != nullptr;
}

bool TargetFile::Open() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (stream_) return false;
    stream_ = OpenFile(path_, "rb+");
    position_ = 0;
    return stream_ != nullptr;
}

void TargetFile::Close() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!stream_) return;
    fflush(stream_);
    CloseFile(stream_);
    stream_ = nullptr;
}

long long TargetFile::Write(long long offset, const void* data, long long length) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!stream_ || !data || length <= 0 || offset < 0) return 0;
    // A write that continues the last one needs no seek: after 100 bytes at offset 0, position_ is
    // 100 and a write at 100 goes straight on.
    if (offset != position_) {
        if (SeekFile(stream_, offset, SEEK_SET) != 0) return 0;
        position_ = offset;
    }
    size_t written = fwrite(data, 1, static_cast<size_t>(length), stream_);
    fflush(stream_);
    position_ += static_cast<long long>(written);
    return static_cast<long long>(written);
}

long long TargetFile::Size() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!stream_) return GetFileSize(path_);
    long long size = GetStreamSize(stream_);
    // Measuring can move the stream, and Write skips its seek when the offset equals position_.
    SeekFile(stream_, position_, SEEK_SET);
    return size;
}

bool TargetFile::RenameTo(const std::string& new_path) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    // Windows generally refuses to rename an open file. The stream stays closed even if the rename
    // fails, and path_ keeps the old name.
    Close();
    return RenameFile(path_, new_path);
}

Result TargetFile::CalcHash(const Options* options, std::string& out) {
    return Hash(options ? options->hash_type : HashType::MD5, options, out);
}

Result TargetFile::CalcMd5(const Options* options, std::string& out) {
    return Hash(HashType::MD5, options, out);
}

// Holds the lock throughout, so writes wait until the hash is done. out changes only on success.
Result TargetFile::Hash(HashType type, const Options* options, std::string& out) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    std::unique_ptr<Hasher> hasher = Hasher::Create(type);
    if (!hasher) return CALCULATE_HASH_FAILED;
    FILE* f = stream_;
    bool own = false;
    if (f) {
        if (SeekFile(f, 0, SEEK_SET) != 0) return CALCULATE_HASH_FAILED;
    } else {
        f = OpenFile(path_, "rb");
        if (!f) return CALCULATE_HASH_FAILED;
        own = true;
    }
    // Chunks of 1 MiB: few reads (each one a round trip under Wine), and a stop, checked once per
    // chunk, still takes effect within milliseconds.
    std::vector<char> chunk(1 << 20);
    Result result = SUCCESSED;
    size_t n;
    // An empty file never enters the loop and gives the hash of no bytes.
    while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        if (StopEventSet(options)) {
            result = CANCELED;
            break;
        }
        hasher->Update(chunk.data(), n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partly read
    // file yields no hash.
    if (result == SUCCESSED && ferror(f)) result = CALCULATE_HASH_FAILED;
    if (own) {
        CloseFile(f);
    } else {
        // The reads moved the shared stream, and the next Write compares its offset with this.
        position_ = TellFile(f);
    }
    if (result == SUCCESSED) out = hasher->FinalHex();
    return result;
}

}  // namespace tranche
