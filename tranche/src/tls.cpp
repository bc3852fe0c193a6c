/*
 * Holds one process-wide CA file path behind a mutex and makes a curl handle check both
 * certificate and host name. A new path reaches only handles set up afterwards.
 */
#include "tranche/tls.h"

#include <curl/curl.h>

#include <mutex>

namespace tranche {

namespace {

std::mutex g_mutex;
std::string g_ca_file;

}  // namespace

void SetTlsCaFile(const std::string& pem_path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ca_file = pem_path;
}

std::string TlsCaFile() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_ca_file;
}

bool ApplyTlsVerification(CURL* curl) {
    bool ok = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // With ok on the right, each option is still set after an earlier one was refused.
    ok = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK && ok;
#ifdef _WIN32
    // Our libcurl is built over OpenSSL without a bundle: trust the Windows certificate store.
    ok = curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)) == CURLE_OK && ok;
#endif
    std::string ca = TlsCaFile();
    // libcurl copies the string, so the local may go.
    if (!ca.empty()) ok = curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK && ok;
    return ok;
}

}  // namespace tranche
