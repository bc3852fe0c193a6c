#include "web_protocols.h"

#include <curl/curl.h>

namespace tranche {

bool ApplyWebProtocols(CURL* curl) {
    bool ok = curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    return curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK && ok;
}

}  // namespace tranche
