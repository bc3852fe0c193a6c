#pragma once
// The download engine: one file over HTTP(S), fetched in parallel range slices into a temporary
// file beside the target with a resume index, checked and renamed into place.
//
// The launcher exports the public members of Tranche and Event and GetResultString by name, so
// the layout of these classes is part of the launcher's interface: keep it small and stable.
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>

namespace tranche {

enum Result {
    SUCCESSED = 0,
    UNKNOWN_ERROR = 1,
    INVALID_URL = 2,
    INVALID_INDEX_FORMAT = 3,
    INVALID_TARGET_FILE_PATH = 4,
    INVALID_THREAD_NUM = 5,
    INVALID_HASH_POLICY = 6,
    INVALID_SLICE_POLICY = 7,
    INVALID_NETWORK_CONN_TIMEOUT = 8,
    INVALID_NETWORK_READ_TIMEOUT = 9,
    INVALID_FETCH_FILE_INFO_RETRY_TIMES = 10,
    ALREADY_DOWNLOADING = 11,
    CANCELED = 12,
    RENAME_TMP_FILE_FAILED = 13,
    OPEN_INDEX_FILE_FAILED = 14,
    TMP_FILE_EXPIRED = 15,
    INIT_CURL_FAILED = 16,
    INIT_CURL_MULTI_FAILED = 17,
    SET_CURL_OPTION_FAILED = 18,
    ADD_CURL_HANDLE_FAILED = 19,
    CREATE_TARGET_FILE_FAILED = 20,
    CREATE_TMP_FILE_FAILED = 21,
    OPEN_TMP_FILE_FAILED = 22,
    URL_DIFFERENT = 23,
    TMP_FILE_SIZE_ERROR = 24,
    TMP_FILE_CANNOT_RW = 25,
    FLUSH_TMP_FILE_FAILED = 26,
    UPDATE_INDEX_FILE_FAILED = 27,
    SLICE_DOWNLOAD_FAILED = 28,
    HASH_VERIFY_NOT_PASS = 29,
    CALCULATE_HASH_FAILED = 30,
    FETCH_FILE_INFO_FAILED = 31,
    REDIRECT_URL_DIFFERENT = 32,
    NOT_CLEARLY_RESULT = 33,
};

// The name of a result value ("SUCCESSED", ...); "UNKNOWN_RESULT" outside 0 to 33.
const char* GetResultString(int result);

enum class DownloadState : int { Stopped = 0, Downloading = 1, Paused = 2 };
enum class SlicePolicy : int { Auto = 0, FixedSize = 1, FixedNum = 2 };
enum class HashVerifyPolicy : int { AlwaysVerify = 0, OnlyNoFileSize = 1 };
enum class HashType : int { MD5 = 0, CRC32 = 1, SHA1 = 2, SHA256 = 3 };
// Any other value keeps the bytes of every unfinished slice.
enum class UncompletedSliceSavePolicy : int { AlwaysDiscard = 0, SaveExceptFailed = 1 };

// A manual-reset event.
class Event {
public:
    explicit Event(bool setted);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void unset();
    bool isSetted();
    // Waits until the flag is set or millseconds have passed; returns the flag.
    bool wait(int millseconds);

private:
    struct Record;
    Record* record_;
};

using ResultFunctor = std::function<void(Result)>;
using ProgressFunctor = std::function<void(long long total, long long downloaded)>;
using SpeedFunctor = std::function<void(long long byte_per_second)>;
using VerboseFunctor = std::function<void(const std::string&)>;
using HttpHeaders = std::multimap<std::string, std::string>;

// The options of a Tranche. A running download works on its own copy, taken when it starts, so
// a setter called meanwhile never races with it; the stop event is shared between the two.
struct Options {
    bool redirected_url_check_enabled = true;
    bool content_md5_enabled = false;
    bool fetch_file_info_head_method = true;
    int thread_num = 1;
    int disk_cache_size = 20971520;
    int max_download_speed = -1;
    int min_speed = -1;
    int min_speed_duration = 0;
    int tmp_file_expired_time = -1;
    int fetch_file_info_retry_times = 1;
    int network_conn_timeout = 3000;
    int slice_retry_limit = 3;
    SlicePolicy slice_policy = SlicePolicy::Auto;
    long long slice_policy_value = 0;
    HashVerifyPolicy hash_verify_policy = HashVerifyPolicy::AlwaysVerify;
    HashType hash_type = HashType::MD5;
    std::string hash_value;
    ResultFunctor result_functor;
    ProgressFunctor progress_functor;
    SpeedFunctor speed_functor;
    VerboseFunctor verbose_functor;
    std::shared_ptr<Event> internal_stop_event = std::make_shared<Event>(true);
    Event* user_stop_event = nullptr;
    std::string url;
    std::string target_file_path;
    HttpHeaders http_headers;
    std::string proxy;
    UncompletedSliceSavePolicy uncompleted_slice_save_policy = UncompletedSliceSavePolicy::AlwaysDiscard;
    // Where bytes that fail their hash check are left (KeepBytesFailingTheirHash); empty: deleted.
    std::string failed_hash_path;
};

class EntryHandler;
class Tranche;

// What the last failed request of a download met: libcurl's code, the server's status and the TLS
// library's verdict on the certificate chain (0 where nothing was met). A caller names the cause
// of a failed download with it; not exported, so the launcher's export table is unchanged.
struct TransferFailure {
    int curl_code = 0;
    long http_status = 0;
    long tls_verify_result = 0;
};
TransferFailure LastFailure(const Tranche& download);

// Bytes that fail their hash check are moved to path (replacing a file there) instead of being
// deleted, for a caller that compares them with a corrected hash before it downloads again; the
// resume index goes either way, so no later start hands them over as a download. Set before start.
// Not exported, like LastFailure.
Result KeepBytesFailingTheirHash(Tranche& download, const std::string& path);

class Tranche {
public:
    Tranche();
    // Stops a running download and waits for its end.
    ~Tranche();
    Tranche(const Tranche&) = delete;
    Tranche& operator=(const Tranche&) = delete;

    static void GlobalInit();
    static void GlobalUnInit();

    Result setThreadNum(int thread_num);
    int threadNum() const;
    Result setDiskCacheSize(int cache_size);
    int diskCacheSize() const;
    Result setMaxDownloadSpeed(int byte_per_seconds);
    int maxDownloadSpeed() const;
    Result setMinDownloadSpeed(int byte_per_seconds, int duration);
    int minDownloadSpeed() const;
    int minDownloadSpeedDuration() const;
    Result setHashVerifyPolicy(HashVerifyPolicy policy, HashType hash_type, const std::string& hash_value);
    void hashVerifyPolicy(HashVerifyPolicy& policy, HashType& hash_type, std::string& hash_value) const;
    Result setSlicePolicy(SlicePolicy policy, long long policy_value);
    void slicePolicy(SlicePolicy& policy, long long& policy_value) const;
    Result setNetworkConnectionTimeout(int milliseconds);
    int networkConnectionTimeout() const;
    Result setFetchFileInfoRetryTimes(int retry_times);
    int fetchFileInfoRetryTimes() const;
    Result setTmpFileExpiredTime(int seconds);
    int tmpFileExpiredTime() const;
    Result setContentMd5Enabled(bool enabled);
    bool contentMd5Enabled() const;
    Result setFetchFileInfoHeadMethod(bool head_method);
    bool fetchFileInfoHeadMethod() const;
    Result setRedirectedUrlCheckEnabled(bool enabled);
    bool redirectedUrlCheckEnabled() const;
    Result setProxy(const std::string& proxy);
    std::string proxy() const;
    Result setHttpHeaders(const HttpHeaders& headers);
    HttpHeaders httpHeaders() const;
    Result setUncompletedSliceSavePolicy(UncompletedSliceSavePolicy policy);
    UncompletedSliceSavePolicy uncompletedSliceSavePolicy() const;
    Result setStopEvent(Event* stop_event);
    Event* stopEvent() const;
    void setVerboseOutput(VerboseFunctor verbose_functor);

    std::string url() const;
    std::string targetFilePath() const;
    DownloadState state() const;
    long long originFileSize() const;
    std::shared_future<Result> futureResult() const;

    std::shared_future<Result> start(const std::string& url, const std::string& target_file_path,
                                     ResultFunctor result_functor, ProgressFunctor progress_functor,
                                     SpeedFunctor speed_functor);
    void pause();
    void resume();
    void stop();

private:
    friend TransferFailure LastFailure(const Tranche& download);
    friend Result KeepBytesFailingTheirHash(Tranche& download, const std::string& path);

// Bytes that fail their hash check are moved to path (replacing a file there) instead of being
// deleted, for a caller that compares them with a corrected hash before it downloads again; the
// resume index goes either way, so no later start hands them over as a download. Set before start.
// Not exported, like LastFailure.
Result KeepBytesFailingTheirHash(Tranche& download, const std::string& path);
    bool IsBusy() const;

    Options* options_;
    std::shared_ptr<EntryHandler> entry_handler_;
};

}  // namespace tranche
