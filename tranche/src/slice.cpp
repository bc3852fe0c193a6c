#include "slice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include "disk_writer.h"
#include "slice_manager.h"
#include "stop_check.h"
#include "target_file.h"
#include "tranche/tls.h"
#include "verbose.h"
#include "web_protocols.h"

namespace tranche {

namespace {

// libcurl's write callback: refusing (returning 0) ends the transfer with a write error.
size_t __SliceWriteBodyCallback(char* data, size_t size, size_t count, void* user) {
    try {
        Slice* slice = static_cast<Slice*>(user);
        size_t total = size * count;
        if (!slice) return 0;
        // One round reads a transfer for as long as its socket has bytes (up to 100 reads): a stop
        // leaves the rest unread instead of waiting for that. A paused transfer keeps its slice's
        // status, so the slice's bytes are kept or dropped as for any stopped transfer.
        if (slice->StopRequested()) return CURL_WRITEFUNC_PAUSE;
        return slice->OnNewData(data, static_cast<long long>(total)) ? total : 0;
    } catch (...) {
        return 0;
    }
}

size_t __SliceWriteHeaderCallback(char* data, size_t size, size_t count, void* user) {
    try {
        Slice* slice = static_cast<Slice*>(user);
        if (slice) slice->OnHeaderLine(data, size * count);
    } catch (...) {
        return 0;
    }
    return size * count;
}

// A receive buffer of 4 MiB at least: with the small buffer a fast local peer starts with, every
// read returns some 64 KiB, and under Wine each read and each readiness check is a call to the
// Wine server (a 256 MiB download made 15000 of them; with this buffer 2500). It also caps the
// window a real system would tune: 4 MiB is 320 Mbit/s per connection at 100 ms.
int SliceSocketOptions(void*, curl_socket_t fd, curlsocktype purpose) {
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
    constexpr int kReceiveBuffer = 4 << 20;
    int current = 0;
    socklen_t length = sizeof(current);
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&current), &length) != 0 ||
        current < kReceiveBuffer) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&kReceiveBuffer), sizeof(kReceiveBuffer));
    }
    return CURL_SOCKOPT_OK;
}

// libcurl reads a socket into a buffer of this size. Under Wine every read is four calls to the
// Wine server (the read, its result, and the zero-time poll libcurl makes after each read to see
// whether to read again), which cost more than the copy itself: larger reads make fewer of them.
// libcurl allocates the buffer afresh for every transfer and frees it at the transfer's end, and
// the first touch of each of its pages costs too, so a short transfer (10 MiB slices) keeps 1 MiB;
// a long one reads up to its cache half, at most the socket's receive buffer.
long ReadBufferSize(long long cache_half, long long transfer_length) {
    constexpr long long kLeast = 1 << 20;
    constexpr long long kMost = 4 << 20;  // the receive buffer SliceSocketOptions asks for
    long long size = cache_half;
    if (transfer_length >= 0) size = std::min(size, transfer_length / 32);
    return static_cast<long>(std::min(kMost, std::max(kLeast, size)));
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

Slice::Slice(int index, long long begin, long long end, long long capacity,
             std::shared_ptr<SliceManager> slice_manager)
    : index_(index),
      begin_(begin),
      end_(end),
      capacity_(capacity),
      stored_(capacity),
      slice_manager_(std::move(slice_manager)) {
    if (end_ != -1 && capacity == Length()) status_ = kSliceDone;
}

Slice::~Slice() {
    ReleaseTransfer(nullptr);
    WaitForWrite();  // the writer's job refers to this slice
    FreeDiskCache();
}

bool Slice::StopRequested() const { return StopEventSet(slice_manager_ ? slice_manager_->options() : nullptr); }

bool Slice::IsDone() const {
    return end_ != -1 && received() == Length();
}

void Slice::FreeDiskCache() {
    std::lock_guard<std::mutex> lock(lock_);
    if (cache_buffer_ && slice_manager_) slice_manager_->ReturnCache(std::move(cache_buffer_), cache_size_);
    cache_buffer_.reset();
    cache_size_ = 0;
    cache_used_ = 0;
}

void Slice::ReleaseTransfer(CURLM* multi) {
    followers_.clear();
    if (!curl_) return;
    if (multi) {
        CURLMcode mc = curl_multi_remove_handle(multi, curl_);
        if (mc != CURLM_OK && static_cast<int>(mc) != -1 && slice_manager_ && slice_manager_->options()) {
            FormatVerbose(slice_manager_->options()->verbose_functor,
                          "curl_multi_remove_handle failed: %ld(%s).\n", static_cast<long>(mc),
                          curl_multi_strerror(mc));
        }
    }
    if (header_chunk_) {
        curl_slist_free_all(header_chunk_);
        header_chunk_ = nullptr;
    }
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
}

Result Slice::Start(CURLM* multi, long long disk_cache_size, long long max_speed,
                    std::vector<std::shared_ptr<Slice>> followers) {
    if (!slice_manager_ || !slice_manager_->options()) return UNKNOWN_ERROR;
    const Options* options = slice_manager_->options();
    const VerboseFunctor& log = options->verbose_functor;

    status_ = kSliceDownloading;
    followers_.clear();
    if (end_ != -1) followers_ = std::move(followers);
    transfer_end_ = RunEnd()->end();
    WaitForWrite();
    {
        std::lock_guard<std::mutex> lock(lock_);
        cache_used_ = 0;
        if (cache_buffer_) slice_manager_->ReturnCache(std::move(cache_buffer_), cache_size_);
        // Half of the share: the other half is the buffer the writer thread empties meanwhile.
        cache_size_ = disk_cache_size > 0 ? disk_cache_size / 2 : 0;
        if (cache_size_ > 0) {
            cache_buffer_ = slice_manager_->TakeCache(cache_size_);
            if (!cache_buffer_) cache_size_ = 0;  // bytes then go straight to the file
        }
    }

    curl_ = curl_easy_init();
    if (!curl_) {
        FormatVerbose(log, "curl_easy_init failed.\n");
        FreeDiskCache();
        status_ = kSliceFailed;
        return INIT_CURL_FAILED;
    }
    CURLcode rc;
    if ((rc = curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L) failed, return: %ld.\n", static_cast<long>(rc));
    std::string redirect_url = slice_manager_->RedirectUrl();
    const std::string& url = redirect_url.length() > 0 ? redirect_url : options->url;
    if ((rc = curl_easy_setopt(curl_, CURLOPT_URL, url.c_str())) != CURLE_OK)
        FormatVerbose(log,
                      "curl_easy_setopt(curl_, CURLOPT_URL, (redirect_url.length() > 0 ? redirect_url.c_str() : "
                      "url.c_str())) failed, return: %ld.\n",
                      static_cast<long>(rc));
    if (!options->proxy.empty()) {
        if ((rc = curl_easy_setopt(curl_, CURLOPT_PROXY, options->proxy.c_str())) != CURLE_OK)
            FormatVerbose(log,
                          "curl_easy_setopt(curl_, CURLOPT_PROXY, slice_manager_->options()->proxy.c_str()) "
                          "failed, return: %ld.\n",
                          static_cast<long>(rc));
    }
    if ((rc = curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L) failed, return: %ld.\n", static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L) failed, return: %ld.\n",
                      static_cast<long>(rc));
    if (!ApplyWebProtocols(curl_, IsHttpsUrl(options->url) || IsHttpsUrl(url)))
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR) failed.\n");
    // The package is run or unpacked later: its server must prove who it is.
    if (!ApplyTlsVerification(curl_))
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L) failed.\n");
    if (options->min_speed == -1) {
        if ((rc = curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 0L)) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 0L) failed, return: %ld.\n",
                          static_cast<long>(rc));
        if ((rc = curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 0L)) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, 0L) failed, return: %ld.\n",
                          static_cast<long>(rc));
    } else {
        if ((rc = curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options->min_speed))) != CURLE_OK)
            FormatVerbose(log,
                          "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, slice_manager_->options()->min_speed) "
                          "failed, return: %ld.\n",
                          static_cast<long>(rc));
        if ((rc = curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options->min_speed_duration))) !=
            CURLE_OK)
            FormatVerbose(log,
                          "curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, "
                          "slice_manager_->options()->min_speed_duration) failed, return: %ld.\n",
                          static_cast<long>(rc));
    }
    if ((rc = curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 1L) failed, return: %ld.\n", static_cast<long>(rc));
    if (max_speed > 0) {
        if ((rc = curl_easy_setopt(curl_, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(max_speed))) != CURLE_OK)
            FormatVerbose(log,
                          "curl_easy_setopt(curl_, CURLOPT_MAX_RECV_SPEED_LARGE, (curl_off_t)max_speed) failed, "
                          "return: %ld.\n",
                          static_cast<long>(rc));
    }
    if ((rc = curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 0L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 0L) failed, return: %ld.\n", static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, __SliceWriteBodyCallback)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, __SliceWriteBodyCallback) failed, return: %ld.\n",
                      static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this) failed, return: %ld.\n", static_cast<long>(rc));
    // Larger reads mean fewer write callbacks, cache copies and (under Wine) server calls per GiB.
    const long long transfer_length = end_ != -1 ? transfer_end_ - (begin_ + capacity_.load()) + 1 : -1;
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, ReadBufferSize(cache_size_, transfer_length));
    curl_easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, SliceSocketOptions);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, __SliceWriteHeaderCallback);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    if (!options->http_headers.empty()) {
        for (const auto& h : options->http_headers) {
            curl_slist* next = curl_slist_append(header_chunk_, (h.first + ": " + h.second).c_str());
            if (next) header_chunk_ = next;
        }
        if ((rc = curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, header_chunk_)) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, header_chunk_) failed, return: %ld.\n",
                          static_cast<long>(rc));
    }

    stored_ = capacity_.load();
    request_offset_ = begin_ + capacity_.load();
    response_status_ = 0;
    response_range_begin_ = response_range_end_ = -1;
    response_checked_ = false;
    response_ok_ = false;
    if (end_ != -1) {
        char range[64];
        snprintf(range, sizeof(range), "%lld-%lld", request_offset_, transfer_end_);
        FormatVerbose(log, "Slice<%d>, Range: %s.\n", index_, range);
        if ((rc = curl_easy_setopt(curl_, CURLOPT_RANGE, range)) != CURLE_OK) {
            FormatVerbose(log, "CURLOPT_RANGE failed: %ld(%s).\n", static_cast<long>(rc), curl_easy_strerror(rc));
            ReleaseTransfer(nullptr);
            FreeDiskCache();
            status_ = kSliceFailed;
            return SET_CURL_OPTION_FAILED;
        }
    } else {
        rc = curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(request_offset_));
        FormatVerbose(log, "Slice<%d>, Range: %lld-INFINITE.\n", index_, request_offset_);
        if (rc != CURLE_OK) {
            FormatVerbose(log, "CURLOPT_RESUME_FROM_LARGE failed: %ld(%s).\n", static_cast<long>(rc),
                          curl_easy_strerror(rc));
            ReleaseTransfer(nullptr);
            FreeDiskCache();
            status_ = kSliceFailed;
            return SET_CURL_OPTION_FAILED;
        }
    }

    CURLMcode mc = curl_multi_add_handle(multi, curl_);
    if (mc != CURLM_OK) {
        FormatVerbose(log, "curl_multi_add_handle failed: %ld(%s).\n", static_cast<long>(mc), curl_multi_strerror(mc));
        ReleaseTransfer(nullptr);
        FreeDiskCache();
        status_ = kSliceFailed;
        return ADD_CURL_HANDLE_FAILED;
    }
    return SUCCESSED;
}

void Slice::OnHeaderLine(const char* data, size_t length) {
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A new response of a redirect chain: nothing of the previous one counts.
        response_status_ = 0;
        response_range_begin_ = response_range_end_ = -1;
        size_t sp = line.find(' ');
        if (sp != std::string::npos) response_status_ = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        return;
    }
    if (StartsWithNoCase(line, "content-range:")) {
        long long a = -1, b = -1;
        const char* p = line.c_str() + 14;
        while (*p == ' ') ++p;
        if (std::sscanf(p, "bytes %lld-%lld", &a, &b) == 2) {
            response_range_begin_ = a;
            response_range_end_ = b;
        }
    }
}

bool Slice::ResponseAcceptable() {
    const long long file_size = slice_manager_ ? slice_manager_->FileSize() : -1;
    if (response_status_ == 206) {
        if (response_range_begin_ != request_offset_) return false;
        if (end_ != -1 && (response_range_end_ < response_range_begin_ || response_range_end_ > transfer_end_)) {
            return false;
        }
        return true;
    }
    if (response_status_ == 200) {
        // A server that ignores Range answers 200 with the whole file: that is only the bytes
        // asked for when the request was for the whole file from its first byte.
        if (request_offset_ != 0) return false;
        return end_ == -1 || (file_size > 0 && transfer_end_ == file_size - 1);
    }
    return false;
}

bool Slice::LastResponseAcceptable() {
    std::lock_guard<std::mutex> lock(lock_);
    return response_checked_ ? response_ok_ : ResponseAcceptable();
}

long long Slice::WriteAt(long long offset, const char* data, long long length) {
    std::shared_ptr<TargetFile> file = slice_manager_ ? slice_manager_->TempFile() : nullptr;
    if (!file) return 0;
    return file->Write(offset, data, length);
}

bool Slice::OnNewData(const char* data, long long length) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!data || length <= 0) return false;
        if (!slice_manager_ || !slice_manager_->TempFile()) return false;
        if (!response_checked_) {
            response_checked_ = true;
            response_ok_ = ResponseAcceptable();
            if (!response_ok_ && slice_manager_->options()) {
                FormatVerbose(slice_manager_->options()->verbose_functor,
                              "Slice<%d> refused the response: HTTP %ld, bytes %lld-%lld for offset %lld.\n", index_,
                              response_status_, response_range_begin_, response_range_end_, request_offset_);
            }
        }
        if (!response_ok_) return false;
        long long own = length;
        if (end_ != -1) {
            const long long room = Length() - received();
            // Bytes beyond the slice's end belong to the next slice: never write them here.
            if (room < length) {
                if (followers_.empty()) return false;
                own = room;
            }
        }
        if (own > 0 && !StoreLocked(data, own)) return false;
        if (own == length) return true;
        data += own;
        length -= own;
    }
    return CarryOn(data, length);
}

bool Slice::CarryOn(const char* data, long long length) {
    Slice* previous = this;
    for (const auto& next : followers_) {
        if (length <= 0) break;
        const long long room = next->Length() - next->received();
        if (room <= 0) {
            previous = next.get();
            continue;
        }
        if (next->status_ != kSliceDownloading) {
            // The previous slice is complete: its bytes go to the writer (which records the
            // slice once they are on disk), and the next one goes on in the cache.
            std::unique_ptr<char[]> buffer;
            long long size;
            {
                std::lock_guard<std::mutex> lock(previous->lock_);
                if (!previous->HandOffLocked(true)) return false;
                buffer = std::move(previous->cache_buffer_);
                size = previous->cache_size_;
                previous->cache_size_ = 0;
            }
            previous->status_ = kSliceDone;
            std::lock_guard<std::mutex> lock(next->lock_);
            next->cache_buffer_ = std::move(buffer);
            next->cache_size_ = next->cache_buffer_ ? size : 0;
            next->cache_used_ = 0;
            next->status_ = kSliceDownloading;
        }
        const long long n = room < length ? room : length;
        {
            std::lock_guard<std::mutex> lock(next->lock_);
            if (!next->StoreLocked(data, n)) return false;
        }
        data += n;
        length -= n;
        previous = next.get();
    }
    // More bytes than the run asked for.
    return length == 0;
}

Slice* Slice::Receiving() {
    if (!IsDone()) return this;
    for (const auto& f : followers_) {
        if (!f->IsDone()) return f.get();
    }
    return nullptr;
}

bool Slice::StoreLocked(const char* data, long long length) {
    if (!cache_buffer_ || cache_size_ <= 0) return WriteThroughLocked(data, length);
    // Fill the cache to its end, hand it over, and go on in the other buffer.
    while (length > 0) {
        const long long room = cache_size_ - cache_used_.load();
        if (room <= 0) {
            if (!HandOffLocked(true)) return false;
            if (!cache_buffer_) return WriteThroughLocked(data, length);
            continue;
        }
        const long long n = room < length ? room : length;
        std::memcpy(cache_buffer_.get() + cache_used_.load(), data, static_cast<size_t>(n));
        cache_used_ += n;
        data += n;
        length -= n;
    }
    return true;
}

void Slice::NoteWritten(long long written) {
    capacity_ += written;
    if (end_ != -1 && capacity_.load() == Length() && slice_manager_) slice_manager_->NoteSliceCompleted();
}

bool Slice::WriteThroughLocked(const char* data, long long length) {
    if (!WaitForWrite()) return false;
    long long written = WriteAt(begin_ + capacity_.load(), data, length);
    if (written < length && slice_manager_->options()) {
        FormatVerbose(slice_manager_->options()->verbose_functor,
                      "Warning: only write a part of buffer to file: %lld/%lld.\n", written, length);
    }
    stored_ += written;
    NoteWritten(written);
    return written == length;
}

bool Slice::WaitForWrite() {
    if (!slice_manager_) return true;
    slice_manager_->Writer().Wait([this] { return writes_in_flight_.load() == 0; });
    // No write of this slice is under way now: the writer touches the flag no more until the next.
    if (!write_failed_) return true;
    write_failed_ = false;
    stored_ = capacity_.load();
    return false;
}

bool Slice::HandOffLocked(bool refill) {
    if (!slice_manager_) return FlushLocked();
    slice_manager_->Writer().WaitIdle();
    if (!WaitForWrite()) return false;
    const long long used = cache_used_.load();
    if (!cache_buffer_ || used <= 0) return true;
    std::unique_ptr<char[]> other;
    if (refill) {
        other = slice_manager_->TakeCache(cache_size_);
        if (!other) return FlushLocked();
    }
    struct Job {
        std::unique_ptr<char[]> buffer;
        long long size, offset, length, written;
    };
    auto job = std::make_shared<Job>(Job{std::move(cache_buffer_), cache_size_, begin_ + capacity_.load(), used, 0});
    cache_buffer_ = std::move(other);
    stored_ += used;
    cache_used_ = 0;
    ++writes_in_flight_;
    slice_manager_->Writer().Post([this, job] { job->written = WriteAt(job->offset, job->buffer.get(), job->length); },
                [this, job] {
                    if (job->written < job->length) {
                        write_failed_ = true;
                        if (slice_manager_->options()) {
                            FormatVerbose(slice_manager_->options()->verbose_functor,
                                          "Slice[%d] write to disk failed: %lld/%lld.\n", index_, job->written,
                                          job->length);
                        }
                    }
                    NoteWritten(job->written);
                    --writes_in_flight_;
                    slice_manager_->ReturnCache(std::move(job->buffer), job->size);
                });
    return true;
}

bool Slice::FlushToDisk() {
    std::lock_guard<std::mutex> lock(lock_);
    return FlushLocked();
}

bool Slice::FlushLocked() {
    if (!WaitForWrite()) return false;
    if (!cache_buffer_) return true;
    long long used = cache_used_.exchange(0);
    if (used <= 0) return true;
    long long written = WriteAt(begin_ + capacity_.load(), cache_buffer_.get(), used);
    stored_ += written;
    NoteWritten(written);
    if (written == used) return true;
    if (slice_manager_ && slice_manager_->options()) {
        FormatVerbose(slice_manager_->options()->verbose_functor, "Slice[%d] flush to disk failed: %lld/%lld.\n", index_,
                      written, used);
    }
    return false;
}

Result Slice::Stop(CURLM* multi) {
    ReleaseTransfer(multi);
    UncompletedSliceSavePolicy policy = UncompletedSliceSavePolicy::AlwaysDiscard;
    if (slice_manager_ && slice_manager_->options()) policy = slice_manager_->options()->uncompleted_slice_save_policy;
    bool keep = true;
    if (status_ == kSliceDownloading) {
        keep = policy != UncompletedSliceSavePolicy::AlwaysDiscard;
    } else if (status_ == kSliceFailed) {
        keep = policy != UncompletedSliceSavePolicy::AlwaysDiscard && policy != UncompletedSliceSavePolicy::SaveExceptFailed;
    }
    Result result = SUCCESSED;
    if (keep) {
        bool ok;
        {
            // A complete slice's last bytes go to the writer like the rest, so the next slice
            // starts at once; a failed write shows at the final flush of every slice.
            std::lock_guard<std::mutex> lock(lock_);
            ok = IsDone() ? HandOffLocked(false) : FlushLocked();
        }
        if (!ok) result = FLUSH_TMP_FILE_FAILED;
    } else {
        bool had_bytes;
        WaitForWrite();
        {
            std::lock_guard<std::mutex> lock(lock_);
            had_bytes = capacity_.exchange(0) > 0;
            stored_ = 0;
            cache_used_ = 0;
        }
        // Bytes on disk are fetched and written again: what was hashed of them may not stand.
        if (had_bytes && slice_manager_) slice_manager_->OnBytesDropped();
    }
    FreeDiskCache();
    return result;
}

}  // namespace tranche
