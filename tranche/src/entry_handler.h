#pragma once
// One started download: asks the server about the file, lets the slice manager resume or cut
// slices, drives the slices on one libcurl multi handle and finishes (verify, rename).
#include <curl/curl.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tranche/tranche.h"

namespace tranche {

class SliceManager;
class Slice;
class ProgressHandler;
class SpeedHandler;

// The easy handle of the file-information request, cleaned up with its owner.
class ScopedCurl {
public:
    ScopedCurl() : curl_(curl_easy_init()) {}
    ~ScopedCurl() {
        if (curl_) curl_easy_cleanup(curl_);
    }
    ScopedCurl(const ScopedCurl&) = delete;
    ScopedCurl& operator=(const ScopedCurl&) = delete;
    CURL* get() const { return curl_; }

private:
    CURL* curl_;
};

// What the file-information request learnt; the header callback fills it.
struct FileInfo {
    bool accept_ranges = true;
    long long file_size = -1;
    std::string content_md5;
    std::string redirect_url;
    std::string etag;
    std::string last_modified;
};

// What names the server's file besides its size: "ETag: " and its ETag, else "Last-Modified: "
// and its date, else empty. Bytes outside printable ASCII are written as \xNN, so the text is
// always one the resume index can hold.
std::string FileIdentity(const FileInfo& info);

class EntryHandler : public std::enable_shared_from_this<EntryHandler> {
public:
    EntryHandler();
    virtual ~EntryHandler();

    // Takes its own copy of the options and runs the download on a thread of its own.
    std::shared_future<Result> Start(const Options& options);
    void Pause();
    void Resume();
    void Stop();
    DownloadState GetState() const { return state_.load(); }
    long long GetOriginFileSize() const;
    std::shared_future<Result> GetFutureResult() const { return future_; }
    // True once the task has delivered its result (the future is ready).
    bool Ended() const;
    bool OnTaskThread() const { return std::this_thread::get_id() == task_thread_.load(); }

    // What the last failed request met (all 0 when none failed).
    TransferFailure LastFailure() const;

    // Used by the file-information request's callbacks.
    bool StopRequested() const;

private:
    Result Run();
    Result Process();
    bool FetchFileInfo(const std::string& url, FileInfo& file_info);
    // Takes the finished transfers; true when one of them completed its slice.
    bool HandleDoneTransfers(CURLM* multi);
    // The slice an idle thread fetches next: a waiting one, else a failed one with tries left, else
    // an open-ended one that ended short of the file (null when there is none).
    std::shared_ptr<Slice> NextSliceToStart(SliceManager& manager);
    // Keeps what a failed request met, for LastFailure.
    void RecordFailure(CURL* curl, CURLcode rc, long http_status);
    void WakeUp();
    // The slices that the transfer of slice fetches after it (none with more than one thread).
    std::vector<std::shared_ptr<Slice>> RunFor(const SliceManager& manager, const Slice& slice) const;
    std::shared_ptr<SliceManager> Manager() const;

    std::shared_future<Result> future_;
    Options options_;
    std::shared_ptr<SliceManager> slice_manager_;
    std::shared_ptr<ProgressHandler> progress_handler_;
    std::shared_ptr<SpeedHandler> speed_handler_;
    CURLM* multi_ = nullptr;
    std::shared_ptr<ScopedCurl> info_curl_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pause_{false};
    std::atomic<DownloadState> state_{DownloadState::Stopped};
    std::atomic<std::thread::id> task_thread_{};
    // Guards slice_manager_, multi_ and last_failure_ for the caller's thread (state queries,
    // wake-ups, the cause of a failure).
    mutable std::mutex mutex_;
    TransferFailure last_failure_;
};

}  // namespace tranche
