/*
 * Implements the public download object. Setters store adjusted values in an Options object it
 * owns; start checks its arguments, adds the addresses and callbacks, and passes the options to a
 * new entry handler, whose shared future carries the result. Pause, resume, stop and the state
 * queries go to that handler, and without one they do nothing or return a default. One handler
 * serves one download, and start refuses a second while the first is unfinished.
 */
#include "tranche/tranche.h"

#include <curl/curl.h>

#include <atomic>

#include "curl_memory.h"
#include "entry_handler.h"
#include "file_util.h"

namespace tranche {

namespace {

std::atomic<bool> g_global_inited{false};

// Cuts spaces only, not tabs or line ends. "  a b " has its first other character at 2 and its
// last at 4, so 4 - 2 + 1 = 3 characters remain: "a b". Text of spaces alone gives an empty
// string.
std::string TrimBlanks(const std::string& text) {
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(' ');
    return text.substr(b, e - b + 1);
}

// The callback runs before the future becomes ready, so whoever waits on the future finds the
// callback finished. The future comes from std::async: dropping its last copy blocks until the
// task is done, so a caller who ignores the result of start still waits for the callback.
std::shared_future<Result> Refuse(Result code, ResultFunctor callback) {
    // A refusal reaches the caller as every other result does: through the future and the
    // callback, from another thread.
    return std::async(std::launch::async,
                      [code, callback]() {
                          if (callback) {
                              try {
                                  callback(code);
                              } catch (...) {
                              }
                          }
                          return code;
                      })
        .share();
}

}  // namespace

Tranche::Tranche() : options_(new Options) {}

Tranche::~Tranche() {
    if (entry_handler_) {
        entry_handler_->Stop();
        // The task reads nothing of ours, but a caller may rely on the download having ended.
        // From inside the result callback the task is ending already: waiting there would wait
        // on itself.
        if (!entry_handler_->OnTaskThread()) {
            std::shared_future<Result> f = entry_handler_->GetFutureResult();
            // Waiting on a future without shared state is undefined, hence the valid() check.
            if (f.valid()) f.wait();
        }
    }
    entry_handler_.reset();
    delete options_;
}

void Tranche::GlobalInit() {
    bool expected = false;
    // Only the first call gets through. libcurl takes the memory functions at its first
    // initialisation only, so this must come before any other use of libcurl in the process.
    if (g_global_inited.compare_exchange_strong(expected, true)) {
        curl_global_init_mem(CURL_GLOBAL_ALL, CurlMalloc, CurlFree, CurlRealloc, CurlStrdup, CurlCalloc);
    }
}

void Tranche::GlobalUnInit() {
    curl_global_cleanup();
    // Drained last: what libcurl frees during its cleanup goes through CurlFree, which can keep
    // large blocks in the pool.
    CurlDrainPool();
}

bool Tranche::IsBusy() const {
    // Busy until the task has delivered its result, not only until stop() was called: the task
    // still runs after a stop.
    return entry_handler_ && (entry_handler_->GetState() != DownloadState::Stopped || !entry_handler_->Ended());
}

// Zero and below become 1, but more than 100 is refused and the old number stays.
Result Tranche::setThreadNum(int thread_num) {
    if (IsBusy()) return ALREADY_DOWNLOADING;
    if (thread_num > 100) return INVALID_THREAD_NUM;
    options_->thread_num = thread_num <= 0 ? 1 : thread_num;
    return SUCCESSED;
}
int Tranche::threadNum() const { return options_->thread_num; }

Result Tranche::setDiskCacheSize(int cache_size) {
    if (IsBusy()) return ALREADY_DOWNLOADING;
    options_->disk_cache_size = cache_size < 0 ? 0 : cache_size;
    return SUCCESSED;
}
int Tranche::diskCacheSize() const { return options_->disk_cache_size; }

// Zero and below are stored as -1, so maxDownloadSpeed() returns -1 after a call with 0.
Result Tranche::setMaxDownloadSpeed(int byte_per_seconds) {
    if (IsBusy()) return ALREADY_DOWNLOADING;
    options_->max_download_speed = byte_per_seconds <= 0 ? -1 : byte_per_seconds;
    return SUCCESSED;
}
int Tranche::maxDownloadSpeed() const { return options_->max_download_speed; }

// Only the speed is adjusted; the duration is stored as given, even beside a speed of -1.
Result Tranche::setMinDownloadSpeed(int byte_per_seconds, int duration) {
    if (IsBusy()) return ALREADY_DOWNLOADING;
    options_->min_speed = byte_per_seconds <= 0 ? -1 : byte_per_seconds;
    options_->min_speed_duration = duration;
    return SUCCESSED;
}
int Tranche::minDownloadSpeed() const { return options_->min_speed; }
int Tranche::minDownloadSpeedDuration() const { return options_->min_speed_duration; }

// The three values belong together and change under one busy check. The form of hash_value is not
// checked here.
Result Tranche::setHashVerifyPolicy(HashVerifyPolicy policy, HashType hash_type, const std::string& hash_value) {
    if (IsBusy()) return ALREADY_DOWNLOADING;
    options_->hash_verify_policy = policy;
    options_->hash_type = hash_type;
    options_->hash_value = hash_value;
    return SUCCESSED;
}
void Tranche::hashVerifyPolicy(HashVerifyPolicy& policy, HashType& hash_type, std::string& hash_value) const {
    policy = options_->hash_verify_policy;
    hash_type = options_->hash_type;
    hash_value = options_->hash_value;
}

// The meaning of policy_value depends on the policy. Without a positive value FixedSize gets
// 10485760 bytes (10 MiB) and FixedNum gets one slice; Auto ignores the value and stores 0. An
// unknown policy returns before anything is stored, so the old pair stays whole.
Result Tranche::setSlicePolicy(SlicePolicy policy, long long policy_value) {
    switch (policy) {
        case SlicePolicy::FixedSize:
            options_->slice_policy_value = policy_value <= 0 ? 10485760 : policy_value;
            break;
        case SlicePolicy::FixedNum:
            options_->slice_policy_value = policy_value <= 0 ? 1 : policy_value;
            break;
        case SlicePolicy::Auto:
            options_->slice_policy_value = 0;
            break;
        default:
            return INVALID_SLICE_POLICY;
    }
    // Set after the switch, so that policy and value change only for a known policy.
    options_->slice_policy = policy;
    return SUCCESSED;
}
void Tranche::slicePolicy(SlicePolicy& policy, long long& policy_value) const {
    policy = options_->slice_policy;
    policy_value = options_->slice_policy_value;
}

Result Tranche::setNetworkConnectionTimeout(int milliseconds) {
    // Zero or a negative time falls back to 3000 ms.
    options_->network_conn_timeout = milliseconds <= 0 ? 3000 : milliseconds;
    return SUCCESSED;
}
int Tranche::networkConnectionTimeout() const { return options_->network_conn_timeout; }

Result Tranche::setFetchFileInfoRetryTimes(int retry_times) {
    // At least one, whatever the caller passes.
    options_->fetch_file_info_retry_times = retry_times <= 0 ? 1 : retry_times;
    return SUCCESSED;
}
int Tranche::fetchFileInfoRetryTimes() const { return options_->fetch_file_info_retry_times; }

Result Tranche::setTmpFileExpiredTime(int seconds) {
    options_->tmp_file_expired_time = seconds;
    return SUCCESSED;
}
int Tranche::tmpFileExpiredTime() const { return options_->tmp_file_expired_time; }

Result Tranche::setContentMd5Enabled(bool enabled) {
    options_->content_md5_enabled = enabled;
    return SUCCESSED;
}
bool Tranche::contentMd5Enabled() const { return options_->content_md5_enabled; }

Result Tranche::setFetchFileInfoHeadMethod(bool head_method) {
    options_->fetch_file_info_head_method = head_method;
    return SUCCESSED;
}
bool Tranche::fetchFileInfoHeadMethod() const { return options_->fetch_file_info_head_method; }

Result Tranche::setRedirectedUrlCheckEnabled(bool enabled) {
    options_->redirected_url_check_enabled = enabled;
    return SUCCESSED;
}
bool Tranche::redirectedUrlCheckEnabled() const { return options_->redirected_url_check_enabled; }

Result Tranche::setProxy(const std::string& proxy) {
    options_->proxy = proxy;
    return SUCCESSED;
}
std::string Tranche::proxy() const { return options_->proxy; }

Result Tranche::setHttpHeaders(const HttpHeaders& headers) {
    options_->http_headers = headers;
    return SUCCESSED;
}
HttpHeaders Tranche::httpHeaders() const { return options_->http_headers; }

Result Tranche::setUncompletedSliceSavePolicy(UncompletedSliceSavePolicy policy) {
    options_->uncompleted_slice_save_policy = policy;
    return SUCCESSED;
}
UncompletedSliceSavePolicy Tranche::uncompletedSliceSavePolicy() const {
    return options_->uncompleted_slice_save_policy;
}

Result Tranche::setStopEvent(Event* stop_event) {
    // Only the pointer is kept, so the event must outlive every download that uses it.
    options_->user_stop_event = stop_event;
    return SUCCESSED;
}
Event* Tranche::stopEvent() const { return options_->user_stop_event; }

void Tranche::setVerboseOutput(VerboseFunctor verbose_functor) { options_->verbose_functor = std::move(verbose_functor); }

std::string Tranche::url() const { return options_->url; }
std::string Tranche::targetFilePath() const { return options_->target_file_path; }

DownloadState Tranche::state() const {
    return entry_handler_ ? entry_handler_->GetState() : DownloadState::Stopped;
}

// -1 means that no download was started yet; a size of 0 stays distinct from that.
long long Tranche::originFileSize() const { return entry_handler_ ? entry_handler_->GetOriginFileSize() : -1; }

TransferFailure LastFailure(const Tranche& download) {
    return download.entry_handler_ ? download.entry_handler_->LastFailure() : TransferFailure();
}

Result KeepBytesFailingTheirHash(Tranche& download, const std::string& path) {
    if (download.IsBusy()) return ALREADY_DOWNLOADING;
    // Stored unchecked; the handler gets it with the other options at the next start.
    download.options_->failed_hash_path = path;
    return SUCCESSED;
}

// Before the first accepted start this returns a future without shared state, so check valid()
// before waiting. A refused start does not change it: it still belongs to the previous download.
std::shared_future<Result> Tranche::futureResult() const {
    return entry_handler_ ? entry_handler_->GetFutureResult() : std::shared_future<Result>();
}

// Every check comes before the first change to options_ or the handler, so a refused call leaves a
// running download and its callbacks untouched. The refusal goes to the callback passed in this
// call, not to the one of the running download.
std::shared_future<Result> Tranche::start(const std::string& url, const std::string& target_file_path,
                                          ResultFunctor result_functor, ProgressFunctor progress_functor,
                                          SpeedFunctor speed_functor) {
    try {
        if (IsBusy()) return Refuse(ALREADY_DOWNLOADING, std::move(result_functor));
        if (url.empty()) return Refuse(INVALID_URL, std::move(result_functor));
        std::string absolute;
        if (!CheckTargetFilePath(target_file_path, absolute)) {
            return Refuse(INVALID_TARGET_FILE_PATH, std::move(result_functor));
        }
        options_->url = TrimBlanks(url);
        options_->target_file_path = absolute;
        options_->result_functor = std::move(result_functor);
        options_->progress_functor = std::move(progress_functor);
        options_->speed_functor = std::move(speed_functor);
        // IsBusy was false, so the old handler's task has already delivered its result and
        // dropping it cuts nothing short.
        entry_handler_.reset();
        entry_handler_ = std::make_shared<EntryHandler>();
        return entry_handler_->Start(*options_);
    } catch (...) {
        // Out of threads or memory: the caller still gets a result rather than an exception.
        std::promise<Result> p;
        // A promise filled here needs no new thread, which may be the very thing that just failed.
        p.set_value(UNKNOWN_ERROR);
        return p.get_future().share();
    }
}

void Tranche::pause() {
    if (entry_handler_) entry_handler_->Pause();
}

void Tranche::resume() {
    if (entry_handler_) entry_handler_->Resume();
}

void Tranche::stop() {
    // The task can still be running on return; wait on the future to know that it has ended.
    if (entry_handler_) entry_handler_->Stop();
}

}  // namespace tranche
