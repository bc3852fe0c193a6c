#include "web_protocols.h"

#include <curl/curl.h>

#include <cctype>

namespace tranche {

namespace {

bool HasScheme(const std::string& url, const char* scheme) {
    size_t i = 0;
    for (; scheme[i] != '\0'; ++i) {
        if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

}  // namespace

bool IsHttpsUrl(const std::string& url) { return HasScheme(url, "https://"); }

bool ApplyWebProtocols(CURL* curl, bool https_only) {
    bool ok = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    return curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https") == CURLE_OK && ok;
}

std::string RefusedPlainHttpHost(CURL* curl, int curl_code) {
    // Plain http is refused only as a redirect of an https download; libcurl has taken the refused
    // address as the transfer's own before it refused its protocol.
    char* refused = nullptr;
    if (!curl || curl_code != CURLE_UNSUPPORTED_PROTOCOL ||
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &refused) != CURLE_OK || !refused ||
        !HasScheme(refused, "http://"))
        return std::string();
    std::string host;
    CURLU* url = curl_url();
    char* part = nullptr;
    if (url && curl_url_set(url, CURLUPART_URL, refused, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
        host = part;
    curl_free(part);
    curl_url_cleanup(url);
    return host.empty() ? std::string("?") : host;
}

}  // namespace tranche
