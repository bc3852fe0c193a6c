#pragma once
// Downloads one URL into one file over a single libcurl easy handle, synchronously on the calling
// thread. Running the same task again for the same URL and path continues from the bytes that
// arrived before, as long as the file on disk still has exactly that size.
//
// Sends the application's default request headers (HttpDefaults), follows up to 9 redirects,
// gives up below 50 bytes/s for 1,000 s (and past the time limits a caller sets), and fails on an
// HTTP status of 400 or more.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

// Optional receiver of a download's progress; nothing in the launcher implements it today.
class DownloadProgressListener {
public:
    virtual ~DownloadProgressListener() = default;
    virtual void OnProgressDetail(int value, int64_t done, int64_t total, double speed, int* force) = 0;
    virtual void OnProgress(int value, int* flag) = 0;
    virtual void OnSpeed(double* speed) = 0;
};

class CurlDownloadTask {
public:
    CurlDownloadTask();
    virtual ~CurlDownloadTask();
    CurlDownloadTask(const CurlDownloadTask&) = delete;
    CurlDownloadTask& operator=(const CurlDownloadTask&) = delete;

    // Prepares a run, clearing an earlier Cancel: false when no libcurl handle could be made.
    // weight (share of a larger progress bar) and base (added to every progress value) may be null.
    bool Init(DownloadProgressListener* listener, const double* weight, const int* base);
    // True when the transfer completed with a status below 400.
    bool Run(const wchar_t* url, const wchar_t* path);
    // Makes the prepared or running transfer fail at its next look at the flag: its next body
    // bytes, its next progress report (about once a second, also while a connect waits) or a
    // socket about to open. Only the flag is set: the transfer's socket belongs to its own thread,
    // which may close it (and the system give its number to another download) at any moment.
    // The one operation meant for another thread.
    void Cancel();
    // Limits of the next runs, in seconds (0: none): for the connect, and for the whole transfer.
    void SetTimeLimits(long connectSeconds, long totalSeconds) {
        m_connectLimitSeconds = connectSeconds;
        m_totalLimitSeconds = totalSeconds;
    }
    // The largest file a run may write (0: no limit); a larger answer makes the run fail. Set
    // before Run.
    void SetMaxBytes(int64_t bytes) { m_maxBytes = bytes; }
    // Lets the next Run of url and path continue at the end of the existing file, when its size
    // is above 0 and expectedTotal is 0 or less or at least that size.
    void PrepareResume(const wchar_t* url, const wchar_t* path, int64_t expectedTotal);
    // The last sampled speed as "%.2f%s/s" ("1.50M/s"); the stored speed becomes the divided value.
    std::string GetSpeedText();

    int GetResultCode() const { return m_resultCode; }
    int GetErrorCode() const { return m_errorCode; }
    // Description of the last failure, in the Chinese ANSI code page (936) for HTTP errors.
    const std::string& GetErrorText() const { return m_errorText; }
    int GetHttpErrorFlag() const { return m_httpError; }
    int64_t GetDone() const { return m_done; }
    int64_t GetTotal() const { return m_total; }
    double GetSpeed() const { return m_speed; }

private:
    void Cleanup();
    void ReportProgress(int64_t done, int64_t total, double speed, bool force);
    bool RestartFromZero();
    static size_t WriteCallback(char* data, size_t size, size_t count, void* task);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* task);
    static int ProgressCallback(void* task, long long downloadTotal, long long downloaded, long long, long long);
    static SOCKET OpenSocketCallback(void* task, int purpose, void* address);

    int m_resultCode = 0;
    double m_totalReal = 0;
    double m_receivedReal = 0;
    double m_speed = 0;
    DWORD m_startTick = 0;
    DWORD m_sampleTick = 0;
    int m_lastValue = 0;
    int64_t m_total = 0;
    int64_t m_done = 0;
    int64_t m_resumeOffset = 0;
    std::wstring m_url;
    std::wstring m_path;
    int m_errorCode = 0;
    std::string m_errorText;
    int m_httpError = 0;
    double m_weight = 0;
    int m_base = 0;
    int64_t m_rememberedDone = 0;
    int64_t m_rememberedTotal = 0;
    std::wstring m_rememberedUrl;
    std::wstring m_rememberedPath;
    std::atomic<bool> m_cancelled{false};
    long m_connectLimitSeconds = 0;
    long m_totalLimitSeconds = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    void* m_curl = nullptr;     // CURL*
    void* m_headers = nullptr;  // curl_slist* of the current run
    DownloadProgressListener* m_listener = nullptr;

    // State of the answer being received: its status and whether its body may reach the file.
    long m_answerStatus = 0;
    bool m_answerChecked = false;
    bool m_discardBody = false;
    int64_t m_rangeStart = -1;  // start of the answer's Content-Range, -1 without one
    int64_t m_written = 0;      // body bytes of this run that reached the file
    int64_t m_maxBytes = 0;     // see SetMaxBytes
};

// The server's content length for the URL from a HEAD request (redirects followed, TLS verified);
// -1 when the server sends none, 0 when the request fails or its status is not 2xx. The request
// has a time limit: the update asks it before its download's stall watchdog exists, so a server
// that never answers would otherwise hold the update at "Checking..." for good.
double GetRemoteFileSize(const char* url, int timeoutSeconds = 30);
