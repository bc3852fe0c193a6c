#include "entry_handler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "curl_memory.h"
#include "file_util.h"
#include "hash.h"
#include "progress_handler.h"
#include "slice.h"
#include "slice_manager.h"
#include "speed_handler.h"
#include "tranche/tls.h"
#include "verbose.h"
#include "web_protocols.h"

namespace tranche {

namespace {

constexpr auto kIndexInterval = std::chrono::milliseconds(10000);
constexpr int kPauseWaitMs = 50;

struct InfoContext {
    FileInfo* info;
    EntryHandler* handler;
    bool body_seen;
};

// The body of the file-information request is not needed: stop at its first byte, so a GET
// probe of a large file does not fetch the whole file once more.
size_t __WriteBodyCallback(char*, size_t, size_t, void* user) {
    auto* ctx = static_cast<InfoContext*>(user);
    if (ctx) ctx->body_seen = true;
    return 0;
}

// An unparsable length is unknown, never 0: a 0 makes an empty target.
long long ParseContentLength(const std::string& value) {
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i == value.size() || !std::isdigit(static_cast<unsigned char>(value[i]))) return -1;
    long long n = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        int d = value[i] - '0';
        if (n > (9223372036854775807LL - d) / 10) return -1;
        n = n * 10 + d;
    }
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    return i == value.size() ? n : -1;
}

size_t __WriteHeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* ctx = static_cast<InfoContext*>(user);
    if (!ctx || !ctx->info) return static_cast<size_t>(-1);
    const size_t total = size * count;
    try {
        if (total < 2) return total;
        std::string line(data, total);
        FileInfo& info = *ctx->info;
        if (line.compare(0, 5, "HTTP/") == 0) {
            // Each response of a redirect chain stands alone: a "Content-Length: 0" of a 302
            // must not survive into the final answer.
            info.accept_ranges = true;
            info.file_size = -1;
            info.content_md5.clear();
            info.etag.clear();
            info.last_modified.clear();
            return total;
        }
        size_t sep = line.find(": ");
        if (sep == std::string::npos) return total;
        std::string name = line.substr(0, sep);
        for (char& c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        std::string value = line.substr(sep + 2);
        if (value.size() >= 2 && value.compare(value.size() - 2, 2, "\r\n") == 0) {
            value.resize(value.size() - 2);
        } else {
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        }
        if (name == "content-length") {
            info.file_size = ParseContentLength(value);
        } else if (name == "content-md5") {
            info.content_md5 = value;
        } else if (name == "accept-ranges") {
            if (EqualsText(value, "none")) info.accept_ranges = false;
        } else if (name == "etag") {
            info.etag = value;
        } else if (name == "last-modified") {
            info.last_modified = value;
        }
    } catch (...) {
        return 0;
    }
    return total;
}

// Ends the file-information request within milliseconds of a stop.
int InfoProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ctx = static_cast<InfoContext*>(user);
    return ctx && ctx->handler && ctx->handler->StopRequested() ? 1 : 0;
}

}  // namespace

std::string FileIdentity(const FileInfo& info) {
    std::string text;
    if (!info.etag.empty()) {
        text = "ETag: " + info.etag;
    } else if (!info.last_modified.empty()) {
        text = "Last-Modified: " + info.last_modified;
    }
    std::string out;
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::vector<std::shared_ptr<Slice>> EntryHandler::RunFor(const SliceManager& manager, const Slice& slice) const {
    // One thread fetches the slices one after another anyway: one request for the whole run
    // spares a request, a new transfer and a slow start per slice. The slices stay the units of
    // the index and of the retries.
    if (options_.thread_num > 1) return {};
    return manager.WaitingRunAfter(slice);
}

EntryHandler::EntryHandler() = default;

EntryHandler::~EntryHandler() = default;

std::shared_future<Result> EntryHandler::Start(const Options& options) {
    options_ = options;
    // Set up here, on the caller's thread, so that a stop right after the start is never
    // undone by the task starting late.
    options_.internal_stop_event->unset();
    pause_ = false;
    stop_ = false;
    state_ = DownloadState::Downloading;
    std::shared_ptr<EntryHandler> self = shared_from_this();
    future_ = std::async(std::launch::async,
                         [self]() mutable {
                             // The task keeps its handler alive until it has ended, but must not
                             // keep it alive from inside the future it belongs to.
                             std::shared_ptr<EntryHandler> me = std::move(self);
                             return me->Run();
                         })
                  .share();
    return future_;
}

bool EntryHandler::Ended() const {
    return !future_.valid() || future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::shared_ptr<SliceManager> EntryHandler::Manager() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slice_manager_;
}

void EntryHandler::Pause() {
    if (!Manager()) return;
    pause_ = true;
    state_ = DownloadState::Paused;
}

void EntryHandler::Resume() {
    if (!Manager()) return;
    pause_ = false;
    state_ = DownloadState::Downloading;
    WakeUp();
}

void EntryHandler::Stop() {
    stop_ = true;
    options_.internal_stop_event->set();
    state_ = DownloadState::Stopped;
    WakeUp();
}

void EntryHandler::WakeUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
}

long long EntryHandler::GetOriginFileSize() const {
    std::shared_ptr<SliceManager> manager = Manager();
    return manager ? manager->FileSize() : -1;
}

TransferFailure EntryHandler::LastFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_failure_;
}

void EntryHandler::RecordFailure(CURL* curl, CURLcode rc, long http_status) {
    TransferFailure failure;
    failure.curl_code = static_cast<int>(rc);
    failure.http_status = http_status;
    long verdict = 0;
    if (curl && curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verdict) == CURLE_OK)
        failure.tls_verify_result = verdict;
    if (curl && http_status == 0) {
        long status = 0;
        if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) failure.http_status = status;
    }
    failure.plain_http_redirect_host = RefusedPlainHttpHost(curl, rc);
    if (!failure.plain_http_redirect_host.empty())
        FormatVerbose(options_.verbose_functor, "Redirected to a plain http address: %s, refused.\n",
                      failure.plain_http_redirect_host.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    last_failure_ = failure;
}

bool EntryHandler::StopRequested() const {
    if (stop_.load()) return true;
    return options_.user_stop_event && options_.user_stop_event->isSetted();
}

Result EntryHandler::Run() {
    task_thread_ = std::this_thread::get_id();
    Result result;
    try {
        result = Process();
    } catch (...) {
        result = UNKNOWN_ERROR;
    }
    state_ = DownloadState::Stopped;
    options_.internal_stop_event->set();
    speed_handler_.reset();
    progress_handler_.reset();
    std::shared_ptr<SliceManager> manager;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manager.swap(slice_manager_);
    }
    if (manager) manager->Reset();
    manager.reset();
    if (options_.result_functor) {
        try {
            options_.result_functor(result);
        } catch (...) {
            // The caller's callback must not end the process from this thread.
        }
    }
    return result;
}

bool EntryHandler::FetchFileInfo(const std::string& url, FileInfo& file_info) {
    const VerboseFunctor& log = options_.verbose_functor;
    if (!info_curl_) {
        info_curl_ = std::make_shared<ScopedCurl>();
    } else if (info_curl_->get()) {
        curl_easy_reset(info_curl_->get());
    }
    CURL* curl = info_curl_->get();
    if (!curl) {
        FormatVerbose(log, "curl_easy_init failed.\n");
        return false;
    }
    InfoContext ctx{&file_info, this, false};
    CURLcode rc;
    if ((rc = curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L) failed, return: %ld.\n", static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) failed, return: %ld.\n", static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl, CURLOPT_URL, url.c_str())) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) failed, return: %ld.\n", static_cast<long>(rc));
    if (options_.fetch_file_info_head_method) {
        if ((rc = curl_easy_setopt(curl, CURLOPT_NOBODY, 1L)) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) failed, return: %ld.\n", static_cast<long>(rc));
    } else {
        if ((rc = curl_easy_setopt(curl, CURLOPT_NOBODY, 0L)) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_NOBODY, 0L) failed, return: %ld.\n", static_cast<long>(rc));
    }
    if ((rc = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) failed, return: %ld.\n",
                      static_cast<long>(rc));
    if (!ApplyWebProtocols(curl, IsHttpsUrl(url)))
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR) failed.\n");
    if (!ApplyTlsVerification(curl)) FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) failed.\n");
    if ((rc = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.network_conn_timeout))) !=
        CURLE_OK)
        FormatVerbose(log,
                      "curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options_->network_conn_timeout) failed, "
                      "return: %ld.\n",
                      static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, __WriteBodyCallback)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, __WriteBodyCallback) failed, return: %ld.\n",
                      static_cast<long>(rc));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ctx);
    if ((rc = curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, __WriteHeaderCallback)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, __WriteHeaderCallback) failed, return: %ld.\n",
                      static_cast<long>(rc));
    if ((rc = curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ctx)) != CURLE_OK)
        FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_HEADERDATA, (void*)&fileInfo) failed, return: %ld.\n",
                      static_cast<long>(rc));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, InfoProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ctx);
    if (!options_.proxy.empty()) {
        if ((rc = curl_easy_setopt(curl, CURLOPT_PROXY, options_.proxy.c_str())) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_PROXY, options_->proxy.c_str()) failed, return: %ld.\n",
                          static_cast<long>(rc));
    }
    curl_slist* headers = nullptr;
    if (!options_.http_headers.empty()) {
        for (const auto& h : options_.http_headers) {
            curl_slist* next = curl_slist_append(headers, (h.first + ": " + h.second).c_str());
            if (next) headers = next;
        }
        if ((rc = curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers)) != CURLE_OK)
            FormatVerbose(log, "curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerChunk) failed, return: %ld.\n",
                          static_cast<long>(rc));
    }
    rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // The body callback ends a GET probe at its first byte: that write error is ours, not a failure.
    if (rc == CURLE_WRITE_ERROR && ctx.body_seen) rc = CURLE_OK;
    if (rc != CURLE_OK) {
        FormatVerbose(log, "curl_easy_perform failed, CURLcode: %ld(%s).\n", static_cast<long>(rc), curl_easy_strerror(rc));
        RecordFailure(curl, rc, 0);
        return false;
    }
    char* effective = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
        file_info.redirect_url = effective;
    }
    long code = 0;
    if ((rc = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code)) != CURLE_OK) {
        FormatVerbose(log, "Get CURLINFO_RESPONSE_CODE failed, CURLcode: %ld(%s).\n", static_cast<long>(rc),
                      curl_easy_strerror(rc));
        return false;
    }
    if (code == 200 || code == 350) return true;
    FormatVerbose(log, "HTTP response code error, code: %ld.\n", code);
    RecordFailure(curl, CURLE_OK, code);
    return false;
}

bool EntryHandler::HandleDoneTransfers(CURLM* multi) {
    std::shared_ptr<SliceManager> manager = slice_manager_;
    if (!manager) return false;
    bool completed = false;
    int left = 0;
    CURLMsg* msg;
    while ((msg = curl_multi_info_read(multi, &left)) != nullptr) {
        if (msg->msg != CURLMSG_DONE) continue;
        std::shared_ptr<Slice> lead = manager->SliceByHandle(msg->easy_handle);
        if (!lead) continue;
        // A transfer that fetched a run of slices: those before the one it was filling are
        // complete; the outcome below is that slice's (the last one when all are complete).
        Slice* slice = lead->Receiving();
        if (!slice) slice = lead->RunEnd();
        if (slice != lead.get()) lead->set_status(kSliceDone);
        CURLcode rc = msg->data.result;
        if (rc != CURLE_OK) {
            FormatVerbose(options_.verbose_functor, "Slice<%d> download failed %ld(%s).\n", slice->index(),
                          static_cast<long>(rc), curl_easy_strerror(rc));
            RecordFailure(msg->easy_handle, rc, 0);
            slice->set_status(kSliceFailed);
            slice->IncreaseFailedTimes();
        } else if (!lead->LastResponseAcceptable()) {
            FormatVerbose(options_.verbose_functor, "Slice<%d> download failed: the response did not cover its range.\n",
                          slice->index());
            // An error status is the cause; a 200 or 206 that bent the range has none to tell.
            RecordFailure(msg->easy_handle, CURLE_OK, 0);
            slice->set_status(kSliceFailed);
            slice->IncreaseFailedTimes();
        } else if (slice->IsDone()) {
            slice->set_status(kSliceDone);
            completed = true;
        } else if (slice->end() == -1) {
            slice->set_status(kSliceOpenEndFinished);
        } else {
            slice->set_status(kSliceFailed);
            slice->IncreaseFailedTimes();
        }
        lead->Stop(multi);
        if (slice != lead.get()) slice->Stop(nullptr);
    }
    return completed;
}

std::shared_ptr<Slice> EntryHandler::NextSliceToStart(SliceManager& manager) {
    const VerboseFunctor& log = options_.verbose_functor;
    std::shared_ptr<Slice> chosen = manager.FirstSliceWithStatus(kSliceWaiting);
    if (chosen) return chosen;
    std::shared_ptr<Slice> failed = manager.FirstSliceWithStatus(kSliceFailed);
    if (failed) {
        if (failed->failed_times() >= options_.slice_retry_limit) return nullptr;
        FormatVerbose(log, "Re-download slice<%d>.\n", failed->index());
        return failed;
    }
    if (manager.FirstSliceWithStatus(kSliceDownloading)) return nullptr;
    std::shared_ptr<Slice> open = manager.FirstSliceWithStatus(kSliceOpenEndFinished);
    if (!open) return nullptr;
    if (manager.FileSize() == -1 || manager.CheckResult(false) == SUCCESSED) {
        open->set_status(kSliceDone);
        return nullptr;
    }
    FormatVerbose(log, "Re-download slice<%d>.\n", open->index());
    return open;
}

Result EntryHandler::Process() {
    const VerboseFunctor& log = options_.verbose_functor;
    FormatVerbose(log, "URL: %s.\n", options_.url.c_str());
    FormatVerbose(log, "Thread number: %d.\n", options_.thread_num);
    FormatVerbose(log, "Disk Cache Size: %ld.\n", static_cast<long>(options_.disk_cache_size));
    FormatVerbose(log, "Target file path: %s.\n", options_.target_file_path.c_str());
    FormatVerbose(log, "Fetching file size...\n");

    FileInfo info;
    bool fetched = false;
    for (int failures = 0;;) {
        if (FetchFileInfo(options_.url, info)) {
            fetched = true;
            break;
        }
        FormatVerbose(log, "Fetching file size failed, retry...\n");
        // A stopped download makes no further requests.
        if (StopRequested()) return CANCELED;
        if (++failures > options_.fetch_file_info_retry_times) break;
    }
    if (!fetched) {
        FormatVerbose(log, "Fetch file size failed.\n");
        return FETCH_FILE_INFO_FAILED;
    }
    FormatVerbose(log, "File size: %lld.\n", info.file_size);
    if (StopRequested()) return CANCELED;

    if (info.file_size == 0) {
        // An expected hash is checked for an empty file too: a server that wrongly reports an
        // empty file must not turn into a "successful" empty package.
        bool verify = options_.hash_verify_policy == HashVerifyPolicy::AlwaysVerify;
        std::string expected;
        HashType type = options_.hash_type;
        if (!options_.hash_value.empty()) {
            expected = options_.hash_value;
        } else if (options_.content_md5_enabled && !info.content_md5.empty()) {
            expected = info.content_md5;
            type = HashType::MD5;
        }
        if (verify && !expected.empty()) {
            std::unique_ptr<Hasher> hasher = Hasher::Create(type);
            if (!hasher) return CALCULATE_HASH_FAILED;
            std::string hash = hasher->FinalHex();
            FormatVerbose(log, "Temp file hash: %s.\n", hash.c_str());
            if (!EqualsText(hash, expected)) {
                FormatVerbose(log, "Hash check not pass.\n");
                return HASH_VERIFY_NOT_PASS;
            }
        }
        return CreateFixedSizeFile(options_.target_file_path, 0) ? SUCCESSED : CREATE_TARGET_FILE_FAILED;
    }

    FormatVerbose(log, "Content MD5: %s.\n", info.content_md5.c_str());
    FormatVerbose(log, "Redirect URL: %s.\n", info.redirect_url.c_str());
    auto manager = std::make_shared<SliceManager>(&options_, info.redirect_url);
    manager->SetFileIdentity(FileIdentity(info));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slice_manager_ = manager;
    }
    if (manager->LoadIndex(info.file_size, info.content_md5) != SUCCESSED) {
        manager->SetFileSize(info.file_size);
        manager->SetContentMd5(info.content_md5);
        Result r = manager->MakeSlices(info.accept_ranges);
        if (r != SUCCESSED) return r;
    }
    if (manager->CheckResult(false) == SUCCESSED) {
        FormatVerbose(log, "All of slices have been downloaded.\n");
        // Said before the check, which reports nothing and takes as long as the file is big: a
        // caller that watches for progress must not take it for a stalled download.
        ProgressHandler::Report(&options_, *manager);
        // Verify here too: the bytes on disk may be those of an attempt whose hash check failed.
        return manager->Finish(true, nullptr);
    }

    struct MultiHolder {
        CURLM* multi;
        ~MultiHolder() {
            if (multi) curl_multi_cleanup(multi);
        }
    } holder{curl_multi_init()};
    CURLM* multi = holder.multi;
    if (!multi) {
        FormatVerbose(log, "curl_multi_init failed.\n");
        return INIT_CURL_MULTI_FAILED;
    }
    struct MultiPublisher {
        EntryHandler* self;
        ~MultiPublisher() {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->multi_ = nullptr;
        }
    } publisher{this};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        multi_ = multi;
    }

    const int thread_num = std::max(1, options_.thread_num);
    int k = std::min(thread_num, manager->CountWaitingSlices());
    long long cache_share = options_.disk_cache_size;
    long long speed_share = options_.max_download_speed;
    if (k > 0) {
        cache_share = options_.disk_cache_size / k;
        speed_share = options_.max_download_speed == -1 ? -1 : options_.max_download_speed / k;
    }
    FormatVerbose(log, "Disk cache per slice: %lld.\n", cache_share);
    FormatVerbose(log, "Max speed per slice: %lld.\n", speed_share);

    int started = 0;
    for (int i = 0; i < thread_num; ++i) {
        std::shared_ptr<Slice> slice = manager->FirstSliceWithStatus(kSliceWaiting);
        if (!slice) break;
        slice->set_status(kSliceChosen);
        Result r = slice->Start(multi, cache_share, speed_share, RunFor(*manager, *slice));
        if (r != SUCCESSED) {
            FormatVerbose(log, "Slice<%d> start downloading failed: %s.\n", slice->index(), GetResultString(r));
            for (const auto& s : manager->slices()) {
                if (s->curl()) s->Stop(multi);
            }
            return r;
        }
        FormatVerbose(log, "Slice<%d> start downloading.\n", slice->index());
        ++started;
    }
    if (started == 0) {
        FormatVerbose(log, "No available slice.\n");
        return UNKNOWN_ERROR;
    }

    if (options_.progress_functor) progress_handler_ = std::make_shared<ProgressHandler>(&options_, manager);
    if (options_.speed_functor) {
        speed_handler_ = std::make_shared<SpeedHandler>(manager->TotalDownloaded(), &options_, manager);
    }

    manager->StartPrefixHash();

    int running = 0;
    curl_multi_perform(multi, &running);
    FormatVerbose(log, "Start downloading.\n");
    // A steady clock: the C runtime's clock() counts processor time on POSIX systems, where the
    // index would then almost never be written.
    auto last_flush = std::chrono::steady_clock::now();
    bool received = false;

    for (;;) {
        while (pause_.load()) {
            if (options_.internal_stop_event->wait(kPauseWaitMs)) break;
            if (options_.user_stop_event && options_.user_stop_event->isSetted()) break;
        }
        if (options_.internal_stop_event->isSetted() ||
            (options_.user_stop_event && options_.user_stop_event->isSetted())) {
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now - last_flush >= kIndexInterval) {
            manager->FlushCaches();
            manager->WriteIndex();
            last_flush = now;
        }
        // Sleep until a socket is ready or libcurl has a timer due, at most 100 ms, so the caller's
        // stop event and the index interval are seen in time. A stop wakes the poll at once.
        // While bytes keep coming, read on without the wait: under Wine each wait is several calls
        // to the Wine server, and the sockets of a fast transfer are ready again anyway.
        if (!received) {
            long timeout = -1;
            curl_multi_timeout(multi, &timeout);
            int wait_ms = timeout < 0 ? 100 : static_cast<int>(std::min(timeout, 100L));
            CURLMcode mc = curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
            if (mc != CURLM_OK) {
                FormatVerbose(log, "curl_multi_poll failed, code: %ld(%s).\n", static_cast<long>(mc),
                              curl_multi_strerror(mc));
                break;
            }
        }
        if (pause_.load()) {
            received = false;
            continue;
        }
        const long long before = manager->TotalDownloaded();
        curl_multi_perform(multi, &running);
        received = manager->TotalDownloaded() != before;

        if (manager->TakeSliceCompleted()) {
            // A slice whose bytes reached the disk is recorded at once: a download killed now
            // refetches at most what arrived since (the caches), not up to ten seconds of every
            // slice. The caches are not written out here: that would hold up every transfer.
            manager->WriteIndex();
        }
        bool started_now = false;
        if (running < thread_num) {
            if (HandleDoneTransfers(multi)) manager->NoteSliceCompleted();
            // Transfers that end with no slice waiting have no successor to take their receive
            // buffers: kept, they would sit beside the caches until the download's end, up to the
            // pool's limit above the disk cache.
            const int waiting = manager->CountWaitingSlices();
            if (waiting == 0) CurlDrainPool();
            // Every idle thread gets its next slice in this round: with one start per round the
            // others stayed idle while a round read and wrote a whole slice of the busy ones. The
            // transfers of the round share the disk cache and the speed limit as equals.
            const int idle = thread_num - running;
            const int sharing = running + std::min(idle, std::max(1, waiting));
            for (int n = 0; n < idle; ++n) {
                std::shared_ptr<Slice> chosen = NextSliceToStart(*manager);
                if (!chosen) break;
                chosen->set_status(kSliceChosen);
                started_now = true;
                Result r = chosen->Start(multi, options_.disk_cache_size / sharing,
                                         options_.max_download_speed == -1 ? -1 : options_.max_download_speed / sharing,
                                         RunFor(*manager, *chosen));
                if (r != SUCCESSED) {
                    // A start that fails counts against the slice's tries, or a slice that can
                    // never start would be chosen again in every round, for ever.
                    FormatVerbose(log, "Slice<%d> start downloading failed: %s.\n", chosen->index(), GetResultString(r));
                    chosen->set_status(kSliceFailed);
                    chosen->IncreaseFailedTimes();
                    break;
                }
                FormatVerbose(log, "Slice<%d> start downloading.\n", chosen->index());
            }
            if (started_now && running == 0) curl_multi_perform(multi, &running);
        }
        if (running <= 0 && !started_now && !pause_.load()) break;
    }

    FormatVerbose(log, "Downloading end.\n");
    Result result = manager->Finish(true, multi);
    CurlDrainPool();
    if (result == SUCCESSED) {
        FormatVerbose(log, "All success!\n");
        return SUCCESSED;
    }
    if (StopRequested()) return CANCELED;
    return result;
}

}  // namespace tranche
