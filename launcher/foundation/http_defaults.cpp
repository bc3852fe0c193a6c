/*
 * Holds the HTTP settings shared by the whole process in one mutex-guarded object and writes TLS
 * and protocol rules onto libcurl easy handles. Getters return copies made under the lock, so a
 * later setter reaches only handles configured after it. The two Apply functions belong before the
 * transfer; RefusedPlainHttpHost belongs after it, while the handle still exists, because it reads
 * the handle's final address.
 */
#include "foundation/http_defaults.h"

#include <curl/curl.h>

#include <mutex>

#include "foundation/url_transport.h"

namespace {

struct Defaults {
    std::mutex lock;
    std::map<std::string, std::string> headers;
    std::string caBundle;
    HttpDefaults::PostTimeLimits postLimits;
};

// Built on first use, so code that runs during static initialization can call the setters too.
Defaults& Shared() {
    static Defaults defaults;
    return defaults;
}

}  // namespace

void HttpDefaults::SetRequestHeaders(const std::map<std::string, std::string>& headers) {
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().headers = headers;
}

std::map<std::string, std::string> HttpDefaults::RequestHeaders() {
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().headers;
}

void HttpDefaults::SetCaBundlePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().caBundle = path;
}

std::string HttpDefaults::CaBundlePath() {
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().caBundle;
}

void HttpDefaults::SetPostTimeLimits(const PostTimeLimits& limits) {
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().postLimits = limits;
}

HttpDefaults::PostTimeLimits HttpDefaults::GetPostTimeLimits() {
    std::lock_guard<std::mutex> guard(Shared().lock);
    return Shared().postLimits;
}

void HttpDefaults::ApplyTlsVerification(void* handle) {
    CURL* curl = static_cast<CURL*>(handle);
    if (!curl) return;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // CaBundlePath takes the non-recursive lock itself, so this function must not hold it here.
    std::string bundle = CaBundlePath();
    if (!bundle.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, bundle.c_str());  // libcurl copies the text
    } else {
#ifdef _WIN32
        // Our libcurl carries no bundle of its own: trust what Windows trusts.
        curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    }
}

void HttpDefaults::ApplyWebProtocols(void* handle, const std::string& url) {
    CURL* curl = static_cast<CURL*>(handle);
    if (!curl) return;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttpsUrl(url) ? "https" : "http,https");
}

std::string HttpDefaults::RefusedPlainHttpHost(void* handle, const std::string& asked, int curlCode) {
    CURL* curl = static_cast<CURL*>(handle);
    if (!curl || curlCode != CURLE_UNSUPPORTED_PROTOCOL || !IsHttpsUrl(asked)) return std::string();
    // libcurl has taken the refused address as the transfer's own before it refused its protocol.
    char* refused = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &refused) != CURLE_OK || !refused) return std::string();
    // A redirect to another scheme, such as ftp, ends with the same code and gives an empty host.
    return IsPlainHttpUrl(refused) ? HostOfWebUrl(refused) : std::string();
}
