/*
 * Downloads one URL to one file with libcurl, resuming a partial file through an HTTP range
 * request, and separately asks a server for the size of a remote file. Init must come before each
 * transfer, because Run ends a transfer by calling Cleanup, which frees the curl handle. During
 * curl_easy_perform the header callback gathers range facts, the write callback checks the answer
 * against them and stores bytes, and the progress callback reports to the listener. The remembered
 * URL, path and byte count outlive Cleanup, and that is what lets a later Run of the same pair
 * continue.
 */
#include "foundation/curl_download_task.h"

#include <curl/curl.h>

#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>

#include "foundation/file_system.h"
#include "foundation/http_defaults.h"
#include "foundation/path_text.h"
#include "foundation/running_transfers.h"
#include "foundation/string_util.h"
#include "foundation/transfer_cause.h"

namespace {

CURL* Curl(void* handle) { return static_cast<CURL*>(handle); }

// The HTTP error text goes to callers in the Chinese ANSI code page.
std::string ToCodePage936(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only measures and the second fills the buffer. The length is passed
    // explicitly, so n counts no terminator and the string has no stray zero at its end.
    int n = WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The data may come without a terminating zero, as libcurl's header lines do, so the length is
// checked before the comparison reads n bytes.
bool StartsWithNoCase(const char* data, size_t length, const char* prefix) {
    size_t n = std::strlen(prefix);
    return length >= n && _strnicmp(data, prefix, n) == 0;
}

}  // namespace

CurlDownloadTask::CurlDownloadTask() = default;

CurlDownloadTask::~CurlDownloadTask() { Cleanup(); }

// Null weight or base counts as 0, and a weight of 0 silences the percentage reports while OnSpeed
// still runs. The remembered resume state is left alone, so Init does not make the next Run start
// over.
bool CurlDownloadTask::Init(DownloadProgressListener* listener, const double* weight, const int* base) {
    m_listener = listener;
    m_cancelled = false;
    m_errorCode = 0;
    m_httpError = 0;
    m_weight = weight ? *weight : 0.0;
    m_base = base ? *base : 0;
    // A handle left from an earlier use is released here; otherwise the assignment below would
    // leak it.
    if (m_curl || m_resultCode != 0) Cleanup();
    m_curl = curl_easy_init();
    if (!m_curl) return false;
    curl_easy_setopt(Curl(m_curl), CURLOPT_WRITEFUNCTION, &CurlDownloadTask::WriteCallback);
    return true;
}

// Ends a transfer and may be called repeatedly, since each member returns to its empty value. It
// zeroes m_resumeOffset and m_resultCode, so whoever needs those must read them first. Error code,
// error text and remembered values survive it.
void CurlDownloadTask::Cleanup() {
    m_resultCode = 0;
    m_resumeOffset = 0;
    if (m_curl) {
        curl_easy_setopt(Curl(m_curl), CURLOPT_NOPROGRESS, 1L);
        curl_easy_cleanup(Curl(m_curl));
        m_curl = nullptr;
    }
    // The list is freed after the handle because libcurl keeps only a pointer to it and does not
    // copy it.
    curl_slist_free_all(static_cast<curl_slist*>(m_headers));
    m_headers = nullptr;
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

// Blocks until the transfer ends. True means that curl succeeded and the status is below 400;
// otherwise m_errorCode holds a Windows error, a curl code or the HTTP status, depending on the
// step that failed.
bool CurlDownloadTask::Run(const wchar_t* url, const wchar_t* path) {
    if (!m_curl || !url || !path) return false;
    const RunningTransfers::Hold running;
    std::wstring urlText(url), pathText(path);
    // Only an exact match of both URL and path continues the old file. Another pair forgets the
    // byte count, so the file is fetched from its first byte.
    if (urlText != m_rememberedUrl || pathText != m_rememberedPath) {
        m_rememberedUrl = urlText;
        m_rememberedPath = pathText;
        m_rememberedDone = 0;
    } else {
        m_resumeOffset = m_rememberedDone;
    }
    m_url = urlText;
    m_path = pathText;
    std::wstring folder = GetDirectoryFromPath(m_path);
    if (!folder.empty() && !DirectoryExists(folder)) CreateMultipleDirectory(folder);
    // A fresh start removes the old file, so a shorter download cannot leave old bytes behind its
    // end.
    if (m_resumeOffset == 0 && FileExists(m_path)) DeleteFileW(m_path.c_str());

    // OPEN_ALWAYS keeps the contents of an existing file, which resuming needs, and creates the
    // file when it is absent.
    m_file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        m_errorCode = static_cast<int>(GetLastError());
        return false;
    }
    if (m_resumeOffset > 0) {
        LARGE_INTEGER size = {};
        // The size must equal the remembered count exactly: with 1000 bytes remembered, a file of
        // 999 or 1001 bytes is emptied and fetched whole.
        if (!GetFileSizeEx(m_file, &size) || size.QuadPart != m_resumeOffset) {
            // The file changed since the last run: its bytes cannot be trusted, start again.
            SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
            SetEndOfFile(m_file);
            m_resumeOffset = 0;
            m_rememberedDone = 0;
        } else {
            LARGE_INTEGER offset;
            offset.QuadPart = m_resumeOffset;
            if (!SetFilePointerEx(m_file, offset, nullptr, FILE_BEGIN)) {
                m_rememberedDone = 0;
                m_errorCode = static_cast<int>(GetLastError());
                Cleanup();
                return false;
            }
        }
    }

    curl_slist* headers = nullptr;
    for (const auto& entry : HttpDefaults::RequestHeaders()) {
        if (entry.first.empty()) continue;
        // The two parts are joined as they are, so the colon between name and value must already
        // be in one of them.
        std::string line = entry.first + entry.second;
        // A failed append returns null and leaves the list intact, so that header is dropped and
        // the earlier ones stay owned.
        if (curl_slist* grown = curl_slist_append(headers, line.c_str())) headers = grown;
    }
    m_headers = headers;
    CURL* curl = Curl(m_curl);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &CurlDownloadTask::OpenSocketCallback);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    std::string utf8Url = WideToUtf8(m_url);
    curl_easy_setopt(curl, CURLOPT_URL, utf8Url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlDownloadTask::HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 9L);
    curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlDownloadTask::ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // The transfer is given up when it stays below 50 bytes a second for 1000 seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 50L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 1000L);
    if (m_connectLimitSeconds > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_connectLimitSeconds);
    if (m_totalLimitSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_totalLimitSeconds);
    // Keeps libcurl from using signals for its timeouts, which is needed when transfers run on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    HttpDefaults::ApplyWebProtocols(curl, utf8Url);
    HttpDefaults::ApplyTlsVerification(curl);
    char range[32] = {};
    if (m_resumeOffset > 0) {
        // The range is open-ended: an offset of 1000 gives "1000-", meaning everything from byte
        // 1000 to the end.
        std::snprintf(range, sizeof(range), "%llu-", static_cast<unsigned long long>(m_resumeOffset));
        curl_easy_setopt(curl, CURLOPT_RANGE, range);
    }
    // The callbacks build on these values, so they are reset before the transfer starts. A range
    // start of -1 means that no Content-Range has been seen, and it can never equal a real offset.
    m_answerStatus = 0;
    m_answerChecked = false;
    m_discardBody = false;
    m_rangeStart = -1;
    m_written = 0;

    m_startTick = GetTickCount();
    CURLcode code = curl_easy_perform(curl);
    m_resultCode = code;
    if (code != CURLE_OK) {
        m_errorCode = code;
        TransferOutcome refused;
        // This asks the curl handle about the failed transfer, so it has to come before Cleanup
        // frees the handle.
        refused.plainHttpRedirectHost = HttpDefaults::RefusedPlainHttpHost(curl, utf8Url, code);
        m_errorText = refused.plainHttpRedirectHost.empty() ? curl_easy_strerror(code) : TransferCause(refused);
        Cleanup();
        return false;
    }
    long status = 0;
    CURLcode query = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_resultCode = query;
    if (query != CURLE_OK || status < 400) {
        Cleanup();
        return true;
    }
    m_errorCode = static_cast<int>(status);
    m_httpError = 1;
    // Built before Cleanup, which would turn the offset into 0. A 404 while resuming at 1000 gives
    // "(404) Range: 1000- " after the Chinese words.
    std::wstring text = L"下载服务器出错.(" + std::to_wstring(status) + L") Range: " +
                        std::to_wstring(static_cast<unsigned long long>(m_resumeOffset)) + L"- ";
    m_errorText = ToCodePage936(text);
    Cleanup();
    return false;
}

// A server that ignores Range answers 200 with the whole file: writing it at the offset would
// corrupt the file, so the file starts again from 0.
bool CurlDownloadTask::RestartFromZero() {
    // SetEndOfFile cuts the file at the current pointer, so the pointer has to move to 0 first.
    if (SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(m_file)) {
        return false;
    }
    // The next write position is taken as m_resumeOffset plus m_written, so both must drop to 0
    // together with the file.
    m_resumeOffset = 0;
    m_rememberedDone = 0;
    m_written = 0;
    return true;
}

// libcurl calls this once per header line and aborts the transfer unless the full size is
// returned, so lines of no interest return n too.
size_t CurlDownloadTask::HeaderCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* task = static_cast<CurlDownloadTask*>(userdata);
    size_t n = size * count;
    if (!task || !data) return n;
    if (StartsWithNoCase(data, n, "HTTP/")) {
        // A new answer (after a redirect, or a 100 Continue) starts its own checks.
        task->m_answerChecked = false;
        task->m_discardBody = false;
        task->m_rangeStart = -1;
    } else if (StartsWithNoCase(data, n, "Content-Range:")) {
        // The copy adds the terminating zero that sscanf needs; 14 is the length of
        // "Content-Range:". From "Content-Range: bytes 1000-1999/2000" the start read is 1000.
        std::string value(data + 14, n - 14);
        unsigned long long start = 0;
        if (std::sscanf(value.c_str(), " bytes %llu-", &start) == 1) task->m_rangeStart = static_cast<int64_t>(start);
    }
    return n;
}

// Returning anything other than n makes libcurl stop with a write error, and that is how each
// refusal below ends the run.
size_t CurlDownloadTask::WriteCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* task = static_cast<CurlDownloadTask*>(userdata);
    size_t n = size * count;
    if (!task || task->m_file == INVALID_HANDLE_VALUE) return 0;
    // A cancel ends the transfer at its next bytes: nothing more reaches the file.
    if (task->m_cancelled) return 0;
    // The checks run once per answer, at its first body bytes, when the status and headers are
    // known and nothing of the body has been written.
    if (!task->m_answerChecked) {
        task->m_answerChecked = true;
        long status = 0;
        curl_easy_getinfo(Curl(task->m_curl), CURLINFO_RESPONSE_CODE, &status);
        task->m_answerStatus = status;
        if (status >= 400) {
            // An error page is not the file: keep what the file already holds.
            task->m_discardBody = true;
        } else if (task->m_resumeOffset > 0) {
            if (status == 200) {
                if (!task->RestartFromZero()) return 0;
            } else if (status == 206 && task->m_rangeStart != task->m_resumeOffset) {
                return 0;  // bytes from another offset would land in the wrong place
            }
        }
    }
    if (task->m_discardBody) return n;
    // An answer larger than the caller allows fails the run (a server that sends without end).
    if (task->m_maxBytes > 0 && static_cast<uint64_t>(task->m_resumeOffset + task->m_written) + n >
                                    static_cast<uint64_t>(task->m_maxBytes)) {
        return 0;
    }
    DWORD written = 0;
    if (n > 0 && !WriteFile(task->m_file, data, static_cast<DWORD>(n), &written, nullptr)) return 0;
    // What reached the file is where a later run continues, even when the transfer breaks before
    // the next progress report.
    task->m_written += written;
    task->m_rememberedDone = task->m_resumeOffset + task->m_written;
    // A short write returns less than n, which stops the transfer, while the bytes that did reach
    // the file are already counted.
    return written;
}

int CurlDownloadTask::ProgressCallback(void* userdata, long long downloadTotal, long long downloaded, long long,
                                       long long) {
    auto* task = static_cast<CurlDownloadTask*>(userdata);
    // Called about once a second also while the connect waits: a cancel ends that wait too.
    if (task && task->m_cancelled) return 1;
    // libcurl gives a total of 0 while the size is unknown, so such a download sends no progress
    // or speed.
    if (!task || !task->m_curl || downloadTotal <= 0 || downloaded <= 0) return 0;
    long status = 0;
    task->m_resultCode = curl_easy_getinfo(Curl(task->m_curl), CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return 0;
    // libcurl counts only this transfer, so the resumed part is added. With offset 1000, total
    // 4000 and 500 received, the listener sees 1500 of 5000. m_receivedReal stays without the
    // offset.
    task->m_totalReal = static_cast<double>(task->m_resumeOffset + downloadTotal);
    task->m_receivedReal = static_cast<double>(downloaded);
    task->m_total = task->m_resumeOffset + downloadTotal;
    task->m_done = task->m_resumeOffset + downloaded;
    task->m_rememberedDone = task->m_done;
    task->m_rememberedTotal = task->m_total;
    curl_off_t speed = 0;
    curl_easy_getinfo(Curl(task->m_curl), CURLINFO_SPEED_DOWNLOAD_T, &speed);
    DWORD now = GetTickCount();
    // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to
    // 0x00000100 gives 512. The speed shown is therefore renewed at most every 500 ms.
    if (now - task->m_sampleTick >= 500) {
        task->m_sampleTick = now;
        task->m_speed = static_cast<double>(speed);
        task->ReportProgress(task->m_done, task->m_total, task->m_speed, true);
    }
    // This unforced call passes on a changed value between samples; right after a forced report it
    // finds the same value and stays silent.
    task->ReportProgress(task->m_done, task->m_total, task->m_speed, false);
    if (task->m_listener) {
        double current = static_cast<double>(speed);
        task->m_listener->OnSpeed(&current);
    }
    return 0;
}

void CurlDownloadTask::ReportProgress(int64_t done, int64_t total, double speed, bool force) {
    if (m_totalReal <= 0) {
        int flag = 1;
        if (m_listener) m_listener->OnProgress(0, &flag);
        return;
    }
    if (m_weight <= 0) return;
    // Maps this download onto its share of a larger bar. 1500 of 5000 is 30 percent; a weight of
    // 0.5 makes it 15, and a base of 40 reports 55.
    int percent = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
    if (percent > 100) percent = 100;
    int value = static_cast<int>(std::floor(percent * m_weight));
    if (value != m_lastValue || force) {
        if (m_listener) {
            int flag = 1;
            int forceFlag = force ? 1 : 0;
            m_listener->OnProgress(value + m_base, &flag);
            m_listener->OnProgressDetail(value + m_base, done, total, speed, &forceFlag);
        }
        m_lastValue = value;
    }
}

// libcurl asks here for each socket it needs, and CURL_SOCKET_BAD makes that connection attempt
// fail.
SOCKET CurlDownloadTask::OpenSocketCallback(void* userdata, int, void* address) {
    auto* task = static_cast<CurlDownloadTask*>(userdata);
    auto* addr = static_cast<curl_sockaddr*>(address);
    // A cancelled transfer opens no socket (a cancel that came before it, or between two tries).
    if (task && task->m_cancelled) return CURL_SOCKET_BAD;
    return socket(addr->family, addr->socktype, addr->protocol);
}

// The flag only: a shutdown from this thread raced the transfer's own close of its socket and hit
// a closed number, or the next download's socket that the system gave that number (a burst of
// notices brought Wine's socket service down that way).
void CurlDownloadTask::Cancel() { m_cancelled = true; }

// Makes the next Run continue a file already on disk, for example one left by an earlier process.
// Call it before Run with the same URL and path; bad input or an empty file changes nothing.
void CurlDownloadTask::PrepareResume(const wchar_t* url, const wchar_t* path, int64_t expectedTotal) {
    if (!url || !path) return;
    int64_t size = FileExists(path) ? static_cast<int64_t>(GetFileSize64(path)) : 0;
    if (size <= 0) return;
    // A file larger than the expected total cannot be a beginning of it. An expected total of 0
    // means unknown and skips this test.
    if (expectedTotal > 0 && expectedTotal < size) return;
    m_rememberedUrl = url;
    m_rememberedPath = path;
    m_rememberedTotal = expectedTotal;
    m_rememberedDone = size;
}

// The comparisons are strict: 1536 gives "1.50KB/s", but exactly 1024 still gives "1024.00byte/s".
std::string CurlDownloadTask::GetSpeedText() {
    const char* unit = "byte";
    if (m_speed > 1073741824.0) {
        m_speed /= 1073741824.0;
        unit = "G";
    } else if (m_speed > 1048576.0) {
        m_speed /= 1048576.0;
        unit = "M";
    } else if (m_speed > 1024.0) {
        m_speed /= 1024.0;
        unit = "KB";
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f%s/s", m_speed, unit);
    return text;
}

// Returns 0 when the request fails or the final status is outside 200 to 299, and -1 when the
// server answers well but states no length. Callers must tell these two apart.
double GetRemoteFileSize(const char* url, int timeoutSeconds) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl || !url || !*url) return 0;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url);
    // Asks for the headers only, so the file itself is not transferred.
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION,
                     +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds > 0 ? timeoutSeconds : 30));
    HttpDefaults::ApplyWebProtocols(curl.get(), url);
    HttpDefaults::ApplyTlsVerification(curl.get());
    if (curl_easy_perform(curl.get()) != CURLE_OK) return 0;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) return 0;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length < 0 ? -1.0 : static_cast<double>(length);
}
