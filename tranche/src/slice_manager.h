#pragma once
// What one download knows about the file on disk: its slices, the temporary data file and the
// resume index beside the target.
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tranche/tranche.h"

namespace tranche {

class DiskWriter;
class PrefixHasher;
class Slice;
class TargetFile;

// The first bytes of every resume index.
constexpr char kIndexMarker[] = "TRANCHE:SLICE-FILE-INDEX(2.0)";
constexpr size_t kIndexMarkerLength = 29;

class SliceManager : public std::enable_shared_from_this<SliceManager> {
public:
    SliceManager(const Options* options, const std::string& redirect_url);
    virtual ~SliceManager();

    Result LoadIndex(long long file_size, const std::string& content_md5);
    void SetFileSize(long long file_size) { file_size_ = file_size; }
    void SetContentMd5(const std::string& md5) { content_md5_ = md5; }
    // What names the server's file besides its size (its ETag, else its Last-Modified; empty when
    // it sent neither). Set before LoadIndex: an index of another file is not resumed.
    void SetFileIdentity(const std::string& identity) { file_identity_ = identity; }
    Result MakeSlices(bool accept_ranges);
    Result CheckResult(bool check_hash);
    Result Finish(bool verify, CURLM* multi);
    bool FlushCaches();
    bool WriteIndex();
    std::shared_ptr<Slice> SliceByHandle(CURL* curl) const;
    std::shared_ptr<Slice> FirstSliceWithStatus(int status) const;
    int CountWaitingSlices() const;
    long long TotalDownloaded() const;
    long long FileSize() const { return file_size_.load(); }
    const Options* options() const { return options_; }
    std::string RedirectUrl() const { return redirect_url_; }
    std::shared_ptr<TargetFile> TempFile() const { return temp_file_; }
    const std::vector<std::shared_ptr<Slice>>& slices() const { return slices_; }
    std::string IndexFilePath() const { return index_file_path_; }
    void Reset();
    void DumpSlices();
    // Removes the temporary file and the index: their bytes must never become the target.
    void DiscardFiles();
    // Bytes that failed their hash check moved to where the caller keeps them, the index removed;
    // false when no place was asked or the move failed (then nothing was changed).
    bool KeepFailedBytes();
    // Starts hashing the file's finished prefix while the transfer runs, when a hash check
    // will follow; the final check then reads only the rest.
    void StartPrefixHash();
    // Bytes from offset 0 that are on disk without a gap (the slices in file order).
    long long ContiguousPrefix() const;
    // A slice dropped bytes it had written: they will be written again.
    void OnBytesDropped();
    // The waiting slices that directly follow first in the file, up to the first one that is
    // not waiting or already holds bytes: what one transfer can fetch after first.
    std::vector<std::shared_ptr<Slice>> WaitingRunAfter(const Slice& first) const;
    // A slice of a running transfer's run completed (its bytes are on disk).
    void NoteSliceCompleted() { slice_completed_ = true; }
    bool TakeSliceCompleted() { return slice_completed_.exchange(false); }
    // A disk cache of size bytes for a starting slice: one an ended slice gave back when there is
    // one of that size, else a new one (null when memory is short). Reusing them spares each
    // slice an allocation and the first touch of every page of it. The caches taken and the
    // spares kept stay within the disk cache size: spares of another size are dropped first.
    std::unique_ptr<char[]> TakeCache(long long size);
    void ReturnCache(std::unique_ptr<char[]> buffer, long long size);
    long long SpareCacheBytes();
    // The thread that writes the slices' full caches while their transfers go on.
    DiskWriter& Writer() { return *writer_; }

private:
    long long SpareBytesLocked() const;

    std::string redirect_url_;
    std::atomic<long long> file_size_{0};
    std::string content_md5_;
    std::string file_identity_;
    std::string index_file_path_;
    // Declared before the slices: a slice that ends waits for its writes on it.
    std::unique_ptr<DiskWriter> writer_;
    std::vector<std::shared_ptr<Slice>> slices_;
    std::shared_ptr<TargetFile> temp_file_;
    std::unique_ptr<PrefixHasher> prefix_hasher_;
    std::atomic<bool> slice_completed_{false};
    struct SpareCache {
        std::unique_ptr<char[]> buffer;
        long long size;
    };
    std::mutex spare_caches_lock_;
    std::vector<SpareCache> spare_caches_;
    // Bytes of the caches taken and not yet given back.
    long long cache_in_use_ = 0;
    const Options* options_;
};

// ASCII letters compared without case; other bytes exactly.
bool EqualsText(const std::string& a, const std::string& b);

}  // namespace tranche
