#pragma once
// One byte range of the file: its transfer handle, its memory cache and its status.
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tranche/tranche.h"

namespace tranche {

class SliceManager;

// Status values of a slice.
enum SliceStatus : int {
    kSliceWaiting = 0,
    kSliceChosen = 1,
    kSliceDownloading = 2,
    kSliceFailed = 3,
    kSliceDone = 4,
    kSliceOpenEndFinished = 5,
};

class Slice {
public:
    // end -1: open end (size unknown or no range support). capacity: bytes already on disk.
    Slice(int index, long long begin, long long end, long long capacity,
          std::shared_ptr<SliceManager> slice_manager);
    virtual ~Slice();
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;

    // followers: waiting slices right after this one whose bytes the same transfer fetches in
    // turn (a one-thread download asks once for a run of slices instead of once per slice).
    Result Start(CURLM* multi, long long disk_cache_size, long long max_speed,
                 std::vector<std::shared_ptr<Slice>> followers = {});
    // Ends the transfer (leaving the multi handle when given) and keeps or drops the bytes by
    // status and the options' policy; FLUSH_TMP_FILE_FAILED when kept bytes could not be written.
    Result Stop(CURLM* multi);
    bool OnNewData(const char* data, long long length);
    // Whether the download's stop event or the caller's is set.
    bool StopRequested() const;
    // The slice of this transfer's run that the bytes were going to when it ended (this one, a
    // follower, or null when every slice of the run is complete).
    Slice* Receiving();
    // The last slice of this transfer's run.
    Slice* RunEnd() { return followers_.empty() ? this : followers_.back().get(); }
    void OnHeaderLine(const char* line, size_t length);
    bool FlushToDisk();
    // Whether the last response was one this slice may take bytes from (also when it had none).
    bool LastResponseAcceptable();
    bool IsDone() const;
    long long Length() const { return end_ - begin_ + 1; }
    void FreeDiskCache();

    int index() const { return index_; }
    long long begin() const { return begin_; }
    long long end() const { return end_; }
    // Bytes of the slice on disk (what the index may record).
    long long capacity() const { return capacity_.load(); }
    long long cache_used() const { return cache_used_.load(); }
    // Bytes of the slice received: on disk, being written, or in the cache.
    long long received() const { return stored_.load() + cache_used_.load(); }
    CURL* curl() const { return curl_; }
    int status() const { return status_; }
    void set_status(int status) { status_ = status; }
    int failed_times() const { return failed_times_; }
    void IncreaseFailedTimes() { ++failed_times_; }

private:
    // A response must cover what was asked for: a ranged request needs a 206 starting at the
    // requested offset, or a 200 only when the request was for the whole file from its start.
    bool ResponseAcceptable();
    long long WriteAt(long long offset, const char* data, long long length);
    // Stores bytes of this slice (cache or file); the caller holds lock_.
    bool StoreLocked(const char* data, long long length);
    // Bytes past this slice's end go to the followers, each filled in turn; a filled slice is
    // written out, marked done and hands its cache on to the next.
    bool CarryOn(const char* data, long long length);
    bool FlushLocked();
    // Writes length bytes at the end of what is stored, on this thread.
    bool WriteThroughLocked(const char* data, long long length);
    // Hands the cache's bytes to the writer thread and, with refill, goes on in another buffer
    // (writes them here when no buffer can be had); false when an earlier write failed. Waits
    // first until the writer is idle: one write at a time bounds the memory in flight.
    bool HandOffLocked(bool refill);
    // Waits until this slice's bytes handed to the writer are on disk; false when one of those
    // writes failed.
    bool WaitForWrite();
    // Counts bytes now on disk; a slice whose last byte is on disk is recorded by the next index.
    void NoteWritten(long long written);
    void ReleaseTransfer(CURLM* multi);

    const int index_;
    const long long begin_;
    const long long end_;
    std::atomic<long long> capacity_;
    // capacity_ plus the bytes the writer thread is writing.
    std::atomic<long long> stored_;
    CURL* curl_ = nullptr;
    curl_slist* header_chunk_ = nullptr;
    long long cache_size_ = 0;
    std::atomic<long long> cache_used_{0};
    std::unique_ptr<char[]> cache_buffer_;
    // Writes of this slice under way; changed under the writer's lock when one ends.
    std::atomic<int> writes_in_flight_{0};
    // Set by the writer when a write of this slice failed; read once none is under way.
    bool write_failed_ = false;
    int status_ = kSliceWaiting;
    int failed_times_ = 0;
    std::shared_ptr<SliceManager> slice_manager_;
    std::mutex lock_;
    std::vector<std::shared_ptr<Slice>> followers_;
    long long transfer_end_ = -1;

    // What the current response said about itself (reset at each status line of a redirect chain).
    long long request_offset_ = 0;
    long response_status_ = 0;
    long long response_range_begin_ = -1;
    long long response_range_end_ = -1;
    bool response_checked_ = false;
    bool response_ok_ = false;
};

}  // namespace tranche
