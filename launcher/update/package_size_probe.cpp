/*
 * Asks the server for a package's headers alone and turns the outcome into a length, keeping a
 * failed request (0) apart from a length not announced (-1).
 */
#include "package_size_probe.h"

#include <curl/curl.h>

#include <memory>

#include "foundation/http_defaults.h"

namespace GAMELAUNCHER {

int64_t ProbePackageSize(const std::string& url, int timeoutSeconds) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl || url.empty()) return 0;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 10L);
    // This limits the whole request, connecting included. Zero would mean no limit to curl, so 0
    // and negative values become 30 seconds.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds > 0 ? timeoutSeconds : 30));
    HttpDefaults::ApplyTlsVerification(curl.get());
    if (curl_easy_perform(curl.get()) != CURLE_OK) return 0;
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // curl reports success for a 404 too, and the length would then be the error page's.
    if (status < 200 || status >= 300) return 0;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
    return length < 0 ? -1 : static_cast<int64_t>(length);
}

}  // namespace GAMELAUNCHER
