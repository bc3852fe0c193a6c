#pragma once
// The launcher's synchronous HTTP(S) client over libcurl easy handles. Each request creates its
// own handle, runs to completion on the calling thread and destroys it. One object runs one
// request at a time: a second concurrent request fails at once with HttpResult::Failed.
//
// An HTTP error status (404, 500 ...) is a completed transfer: the result is Ok and the response
// holds the server's body (callers that read a service's error body rely on it), unless the client
// is told that only a 2xx answer is one (SetOnlySuccessStatusAnswers). Nothing is retried and
// nothing is logged. A request of an https address follows https redirects only.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/transfer_cause.h"

// Result of every HttpClient request (5 is not used).
namespace HttpResult {
constexpr int Ok = 0;
constexpr int TimedOut = 1;         // CURLE_OPERATION_TIMEDOUT
constexpr int HostNotResolved = 2;  // CURLE_COULDNT_RESOLVE_HOST
constexpr int ConnectFailed = 3;    // CURLE_COULDNT_CONNECT
constexpr int HttpError = 4;        // CURLE_HTTP_RETURNED_ERROR
constexpr int Failed = 6;           // any other failure, a busy client or an empty URL

// What a result means, for log lines ("host not resolved").
const char* Text(int result);
}  // namespace HttpResult

class HttpClient {
public:
    // A response body larger than this ends the transfer with Failed.
    static constexpr size_t kMaxResponseBytes = 102400000;

    HttpClient();
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // GET; follows redirects, asks for gzip or deflate. timeoutSeconds < 0: no limit. The wide
    // text is not read (callers pass an empty one).
    int Get(const std::string& url, std::string& response, const std::wstring& unused, const std::string& cookie,
            int timeoutSeconds);
    // POST of body; a nonzero jsonFlag adds "Content-Type: application/json;charset=utf-8".
    // Bounded by the post time limits of HttpDefaults (connect, stall, whole request). Follows
    // redirects; one that would send the body on (307, 308) only within the address's origin.
    int Post(const std::string& url, const std::string& body, std::string& response, const std::string& cookie,
             int& jsonFlag);
    // multipart/form-data: the text parts (by name), then the file parts (by name; libcurl reads
    // the files). No cookie, no redirects. Bounded by the connect and stall limits of HttpDefaults.
    int PostForm(const std::string& url, const std::map<std::string, std::string>& textFields,
                 const std::map<std::string, std::string>& fileFields, std::string& response);

    // Adds headers whose names are not there yet; an existing name keeps its value.
    void AddHeaders(std::map<std::string, std::string> headers);

    // A limit in seconds on the whole of each later Post and PostForm of this client (0: only the
    // limits of HttpDefaults). Account requests that a player waits for use it.
    void SetTotalTimeLimit(long seconds) { m_totalSeconds = seconds; }

    // What the last request met when it failed or got an HTTP error status ("certificate not
    // trusted (self-signed certificate), curl 60", "HTTP 404"); the result's meaning when the
    // transfer could not be set up; empty after a success. A request refused before it began (a
    // busy client, an empty URL) leaves it as it was.
    std::string LastFailureCause() const;

    // The status of the last request's final answer (0: none came).
    long LastHttpStatus() const;
    // The address the last request's answer came from, after the redirects it followed; empty
    // when it failed.
    std::string LastEffectiveUrl() const;

    // Only a 2xx answer is one: a request whose final status is another fails with
    // HttpResult::HttpError, whatever its body (an error page of a service, or a JSON object
    // that reads as a good answer), and its cause names the status and the start of the body
    // (HTTP 500, answer starting "<its first bytes>"). The body still reaches the caller.
    void SetOnlySuccessStatusAnswers(bool only) { m_onlySuccessStatus = only; }

protected:
    size_t m_responseCap = kMaxResponseBytes;  // tests lower it

private:
    class BusyScope;
    void Reset();
    int PerformGet(int timeoutSeconds);
    int PerformPost();
    int PerformPostForm();
    // Takes the client for one request; false, holding nothing, when one runs or the URL is empty.
    bool Begin(const std::string& url);
    int Finish(int curlCode, std::string& response);
    // Runs the transfer and keeps what it met for LastFailureCause.
    int Perform(void* curl);
    void* BuildHeaderList(bool json) const;  // curl_slist*
    static size_t WriteCallback(char* data, size_t size, size_t count, void* client);

    bool m_busy = false;
    std::string m_response;
    std::string m_cookie;
    std::string m_url;
    std::string m_body;
    int m_json = 0;
    long m_totalSeconds = 0;
    bool m_onlySuccessStatus = false;
    std::map<std::string, std::string> m_headers;
    TransferOutcome m_outcome;
    std::string m_failureCause;
    std::string m_effectiveUrl;
    std::map<std::string, std::string> m_fileFields;
    std::map<std::string, std::string> m_textFields;
    std::shared_ptr<std::mutex> m_mutex;
};

// A bare GET of the URL with a 10 s limit; the raw libcurl code (2 when no handle could be made).
int ProbeUrl(const std::string& url);
