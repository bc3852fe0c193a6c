#include "foundation/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "foundation/http_defaults.h"
#include "foundation/url_transport.h"

namespace {

const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/59.0.3071.109 "
    "Safari/537.36 mrv_corv_ex/1.0";

int MapCurlCode(int code) {
    switch (code) {
        case CURLE_OK:
            return HttpResult::Ok;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpResult::TimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
            return HttpResult::HostNotResolved;
        case CURLE_COULDNT_CONNECT:
            return HttpResult::ConnectFailed;
        case CURLE_HTTP_RETURNED_ERROR:
            return HttpResult::HttpError;
        default:
            return HttpResult::Failed;
    }
}

// The first bytes of an answer, on one line, for the cause of an error status: enough to tell a
// proxy's page from the service's own error, never a whole page in the log.
std::string StartOfBody(const std::string& body) {
    const size_t kShown = 120;
    size_t cut = body.size() > kShown ? kShown : body.size();
    while (cut > 0 && cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    std::string start = body.substr(0, cut);
    for (char& c : start)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return cut < body.size() ? start + "..." : start;
}

struct EasyHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_mime* form = nullptr;
    ~EasyHandle() {
        if (curl) curl_easy_cleanup(curl);
        curl_slist_free_all(headers);  // after the handle: it refers to the list until cleaned up
        curl_mime_free(form);
    }
};

}  // namespace

// Sets the busy flag for one request and clears it, with the mutex, on every way out.
class HttpClient::BusyScope {
public:
    explicit BusyScope(HttpClient& client) : m_client(client) { m_client.m_busy = true; }
    ~BusyScope() {
        m_client.m_busy = false;
        m_client.m_mutex->unlock();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    HttpClient& m_client;
};

HttpClient::HttpClient() : m_mutex(std::make_shared<std::mutex>()) { m_headers["User-Agent"] = kUserAgent; }

HttpClient::~HttpClient() {
    std::lock_guard<std::mutex> guard(*m_mutex);
    Reset();
}

void HttpClient::Reset() {
    m_outcome = TransferOutcome();
    m_failureCause.clear();
    m_effectiveUrl.clear();
    m_cookie.clear();
    m_url.clear();
    m_body.clear();
    m_response.clear();
    m_textFields.clear();
    m_fileFields.clear();
}

void HttpClient::AddHeaders(std::map<std::string, std::string> headers) {
    std::lock_guard<std::mutex> guard(*m_mutex);
    for (auto& entry : headers) m_headers.insert(std::move(entry));
}

bool HttpClient::Begin(const std::string& url) {
    if (!m_mutex->try_lock()) return false;
    if (url.empty() || m_busy) {
        m_mutex->unlock();
        return false;
    }
    Reset();
    m_url = url;
    return true;
}

int HttpClient::Finish(int curlCode, std::string& response) {
    // A partial body reaches the caller too; an empty one leaves the caller's text as it was.
    if (!m_response.empty()) response = m_response;
    int result = MapCurlCode(curlCode);
    m_failureCause = TransferCause(m_outcome);
    const long status = m_outcome.httpStatus;
    if (result == HttpResult::Ok && m_onlySuccessStatus && (status < 200 || status > 299)) {
        result = HttpResult::HttpError;
        m_failureCause = "HTTP " + std::to_string(status) + ", answer starting \"" + StartOfBody(m_response) + "\"";
    }
    // A handle that could not be made, or a form part that could not be built, never reached
    // the server: say what the result says.
    if (m_failureCause.empty() && result != HttpResult::Ok) m_failureCause = HttpResult::Text(result);
    return result;
}

int HttpClient::Perform(void* handle) {
    CURL* curl = static_cast<CURL*>(handle);
    const CURLcode code = curl_easy_perform(curl);
    m_outcome.curlCode = code;
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) m_outcome.httpStatus = status;
    long verdict = 0;
    if (curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verdict) == CURLE_OK) m_outcome.tlsVerifyResult = verdict;
    m_outcome.plainHttpRedirectHost = HttpDefaults::RefusedPlainHttpHost(curl, m_url, code);
    char* effective = nullptr;
    if (code == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        m_effectiveUrl = effective;
    return code;
}

std::string HttpClient::LastEffectiveUrl() const {
    std::lock_guard<std::mutex> guard(*m_mutex);
    return m_effectiveUrl;
}

long HttpClient::LastHttpStatus() const {
    std::lock_guard<std::mutex> guard(*m_mutex);
    return m_outcome.httpStatus;
}

std::string HttpClient::LastFailureCause() const {
    std::lock_guard<std::mutex> guard(*m_mutex);
    return m_failureCause;
}

const char* HttpResult::Text(int result) {
    switch (result) {
        case HttpResult::Ok: return "done";
        case HttpResult::TimedOut: return "timed out";
        case HttpResult::HostNotResolved: return "host not resolved";
        case HttpResult::ConnectFailed: return "could not connect";
        case HttpResult::HttpError: return "HTTP error status";
        default: return "failed without an answer";
    }
}

int HttpClient::Get(const std::string& url, std::string& response, const std::wstring&, const std::string& cookie,
                    int timeoutSeconds) {
    if (!Begin(url)) return HttpResult::Failed;
    BusyScope busy(*this);
    m_cookie = cookie;
    return Finish(PerformGet(timeoutSeconds), response);
}

int HttpClient::Post(const std::string& url, const std::string& body, std::string& response,
                     const std::string& cookie, int& jsonFlag) {
    if (!Begin(url)) return HttpResult::Failed;
    BusyScope busy(*this);
    m_body = body;
    m_cookie = cookie;
    m_json = jsonFlag;
    return Finish(PerformPost(), response);
}

int HttpClient::PostForm(const std::string& url, const std::map<std::string, std::string>& textFields,
                         const std::map<std::string, std::string>& fileFields, std::string& response) {
    if (!Begin(url)) return HttpResult::Failed;
    BusyScope busy(*this);
    m_textFields = textFields;
    m_fileFields = fileFields;
    return Finish(PerformPostForm(), response);
}

void* HttpClient::BuildHeaderList(bool json) const {
    curl_slist* list = nullptr;
    for (const auto& entry : m_headers) {
        if (entry.first.empty()) continue;
        std::string line = entry.first + ": " + entry.second;
        if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
    }
    if (json) {
        if (curl_slist* grown = curl_slist_append(list, "Content-Type: application/json;charset=utf-8")) list = grown;
    }
    return list;
}

namespace {

// Posts carry reports that are sent at exit on the caller's thread: a collection endpoint that
// drops connections, or accepts and never answers, must not hold the launcher for libcurl's
// 300-second connect default, or for ever.
void ApplyPostTimeLimits(CURL* curl, bool wholeRequest) {
    HttpDefaults::PostTimeLimits limits = HttpDefaults::GetPostTimeLimits();
    if (limits.connectSeconds > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    if (limits.stallSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    }
    if (wholeRequest && limits.totalSeconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, limits.totalSeconds);
}

}  // namespace

namespace {

bool StartsWithNoCase(const char* data, size_t n, const char* head) {
    size_t i = 0;
    for (; head[i] != '\0'; ++i) {
        if (i >= n || std::tolower(static_cast<unsigned char>(data[i])) != head[i]) return false;
    }
    return true;
}

// The address a redirect's Location names, resolved against the address that answered; empty when
// it cannot be read.
std::string ResolveLocation(const std::string& base, const std::string& location) {
    std::string resolved;
    CURLU* url = curl_url();
    if (!url) return resolved;
    char* full = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK && full) {
        resolved = full;
        curl_free(full);
    }
    curl_url_cleanup(url);
    return resolved;
}

// Scheme, host and port of an address, as libcurl reads them; empty when it cannot be read.
std::string OriginOf(const std::string& address) {
    std::string origin;
    CURLU* url = curl_url();
    if (!url) return origin;
    char* part[3] = {nullptr, nullptr, nullptr};
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &part[0], 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &part[1], 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &part[2], CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = std::string(part[0]) + "://" + part[1] + ":" + part[2];
        for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (char* p : part) curl_free(p);
    curl_url_cleanup(url);
    return origin;
}

// A post that the server redirects with 307 or 308 would be sent again, body and all, to the new
// address (a password to whoever the redirect names): it is followed only within the same
// origin. 301, 302 and 303 make libcurl ask the new address without the body, and a redirect from
// https to plain http is refused whatever its status. Reads the header lines of each answer and
// ends the transfer at the end of a refused redirect's headers.
struct PostRedirectWatch {
    CURL* curl = nullptr;
    long status = 0;
    std::string location;
    std::string plainHttpHost;
    std::string bodyHost;

    static size_t OnHeader(char* data, size_t size, size_t count, void* userdata) {
        const size_t n = size * count;
        auto* watch = static_cast<PostRedirectWatch*>(userdata);
        if (!watch || !data) return n;
        // Runs inside libcurl: nothing may throw out of here.
        try {
            return watch->Read(std::string(data, n)) ? n : 0;
        } catch (...) {
            return 0;
        }
    }

    // False when the transfer is to end here.
    bool Read(std::string line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (StartsWithNoCase(line.data(), line.size(), "http/")) {
            // A new answer (a redirect's, or a 100 Continue).
            const size_t blank = line.find(' ');
            status = blank == std::string::npos ? 0 : std::strtol(line.c_str() + blank + 1, nullptr, 10);
            location.clear();
            return true;
        }
        if (StartsWithNoCase(line.data(), line.size(), "location:")) {
            location = line.substr(9);
            location.erase(0, location.find_first_not_of(" \t"));
            return true;
        }
        if (!line.empty() || location.empty() || status < 300 || status > 399) return true;
        char* current = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
        const std::string next = ResolveLocation(current, location);
        if (IsHttpsUrl(current) && !IsHttpsUrl(next)) {
            plainHttpHost = IsPlainHttpUrl(next) ? HostOfWebUrl(next) : std::string();
            if (!plainHttpHost.empty()) return false;
        }
        if (status != 307 && status != 308) return true;
        const std::string origin = OriginOf(current);
        if (!origin.empty() && origin == OriginOf(next)) return true;
        bodyHost = HostOfWebUrl(next);
        if (bodyHost.empty()) bodyHost = "an address that is not http or https";
        return false;
    }
};

}  // namespace

int HttpClient::PerformGet(int timeoutSeconds) {
    EasyHandle h;
    if (!h.curl) return 2;  // as libcurl's CURLE_FAILED_INIT: result Failed
    h.headers = static_cast<curl_slist*>(BuildHeaderList(false));
    if (h.headers) curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.curl, CURLOPT_URL, m_url.c_str());
    HttpDefaults::ApplyWebProtocols(h.curl, m_url);
    HttpDefaults::ApplyTlsVerification(h.curl);
    if (!m_cookie.empty()) curl_easy_setopt(h.curl, CURLOPT_COOKIE, m_cookie.c_str());
    curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &HttpClient::WriteCallback);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h.curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    if (timeoutSeconds >= 0) curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    return Perform(h.curl);
}

int HttpClient::PerformPost() {
    EasyHandle h;
    if (!h.curl) return 2;
    h.headers = static_cast<curl_slist*>(BuildHeaderList(m_json != 0));
    if (h.headers) curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(h.curl, CURLOPT_POST, 1L);
    curl_easy_setopt(h.curl, CURLOPT_URL, m_url.c_str());
    HttpDefaults::ApplyWebProtocols(h.curl, m_url);
    HttpDefaults::ApplyTlsVerification(h.curl);
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, m_body.c_str());
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
    curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &HttpClient::WriteCallback);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    if (!m_cookie.empty()) curl_easy_setopt(h.curl, CURLOPT_COOKIE, m_cookie.c_str());
    ApplyPostTimeLimits(h.curl, true);
    if (m_totalSeconds > 0) curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, m_totalSeconds);
    PostRedirectWatch watch;
    watch.curl = h.curl;
    curl_easy_setopt(h.curl, CURLOPT_HEADERFUNCTION, &PostRedirectWatch::OnHeader);
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, &watch);
    const int code = Perform(h.curl);
    if (!watch.plainHttpHost.empty()) m_outcome.plainHttpRedirectHost = watch.plainHttpHost;
    m_outcome.bodyRedirectHost = watch.bodyHost;
    return code;
}

int HttpClient::PerformPostForm() {
    EasyHandle h;
    if (!h.curl) return 2;
    h.form = curl_mime_init(h.curl);
    if (!h.form) return CURLE_OUT_OF_MEMORY;
    // A part that cannot be built ends the request: out of memory, or a file that cannot be read.
    for (const auto& field : m_textFields) {
        curl_mimepart* part = curl_mime_addpart(h.form);
        if (!part) return CURLE_OUT_OF_MEMORY;
        CURLcode code = curl_mime_name(part, field.first.c_str());
        if (code == CURLE_OK) code = curl_mime_data(part, field.second.data(), field.second.size());
        if (code != CURLE_OK) return code;
    }
    h.headers = static_cast<curl_slist*>(BuildHeaderList(false));
    if (h.headers) curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, h.headers);
    for (const auto& field : m_fileFields) {
        curl_mimepart* part = curl_mime_addpart(h.form);
        if (!part) return CURLE_OUT_OF_MEMORY;
        CURLcode code = curl_mime_name(part, field.first.c_str());
        if (code == CURLE_OK) code = curl_mime_filedata(part, field.second.c_str());
        if (code != CURLE_OK) return code;
    }
    curl_easy_setopt(h.curl, CURLOPT_MIMEPOST, h.form);
    curl_easy_setopt(h.curl, CURLOPT_URL, m_url.c_str());
    HttpDefaults::ApplyWebProtocols(h.curl, m_url);
    HttpDefaults::ApplyTlsVerification(h.curl);
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION, &HttpClient::WriteCallback);
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    // An upload of game logs may be long: no total limit, only the connect and stall limits.
    ApplyPostTimeLimits(h.curl, false);
    if (m_totalSeconds > 0) curl_easy_setopt(h.curl, CURLOPT_TIMEOUT, m_totalSeconds);
    return Perform(h.curl);
}

size_t HttpClient::WriteCallback(char* data, size_t size, size_t count, void* userdata) {
    // Runs inside libcurl: nothing may throw out of here, so a failed append refuses the bytes.
    auto* client = static_cast<HttpClient*>(userdata);
    if (!client) return 0;
    if (size != 0 && count > std::numeric_limits<uint32_t>::max() / size) return 0;
    size_t n = size * count;
    if (n > 0 && !data) return 0;
    size_t cap = client->m_responseCap;
    if (n > cap || client->m_response.size() > cap - n) return 0;
    try {
        client->m_response.append(data, n);
    } catch (...) {
        return 0;
    }
    return n;
}

int ProbeUrl(const std::string& url) {
    EasyHandle h;
    if (!h.curl) return 2;
    curl_easy_setopt(h.curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h.curl, CURLOPT_URL, url.c_str());
    HttpDefaults::ApplyWebProtocols(h.curl, url);
    HttpDefaults::ApplyTlsVerification(h.curl);
    curl_easy_setopt(h.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(h.curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(h.curl, CURLOPT_NOSIGNAL, 1L);
    // The body is of no interest; libcurl's default would print it to stdout.
    curl_easy_setopt(h.curl, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    return curl_easy_perform(h.curl);
}
