/*
 * Runs one blocking libcurl transfer per call, either a GET or a multipart POST. Both take a fresh
 * handle from a shared setup step, which routes the answer through a capped write callback into
 * the caller's string. That string is appended to, not cleared, so earlier contents stay and count
 * toward the cap.
 */
#include "HttpForm.h"

#include <curl/curl.h>

#include <memory>

#include "TextUtil.h"

namespace httpform {
namespace {
constexpr size_t kBodyCap = 4 * 1024 * 1024;

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t n = size * count;
    // Returning fewer bytes than offered makes libcurl abort the transfer, so the caller gets
    // false, with body keeping the chunks already appended.
    if (body->size() + n > kBodyCap) return 0;  // an answer this large is not one of ours
    body->append(data, n);
    return n;
}

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeFree {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

CURL* NewEasy(const std::string& url, std::string& body, long timeoutSeconds) {
    // The static's initialiser runs global init once, on first use.
    static bool once = (curl_global_init(CURL_GLOBAL_DEFAULT), true);
    (void)once;
    CURL* c = curl_easy_init();
    if (!c) return nullptr;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, timeoutSeconds);
    // Connecting gets at most 10 seconds of the total: 30 gives 10, 5 gives 5.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeoutSeconds < 10 ? timeoutSeconds : 10L);
    return c;
}
}  // namespace

bool Get(const std::string& url, std::string& body, long timeoutSeconds) {
    if (url.empty()) return false;
    std::unique_ptr<CURL, EasyFree> c(NewEasy(url, body, timeoutSeconds));
    return c && curl_easy_perform(c.get()) == CURLE_OK;
}

bool PostForm(const std::string& url, const std::map<std::string, std::string>& textFields,
              const std::map<std::string, std::wstring>& fileFields, std::string& body, long timeoutSeconds) {
    if (url.empty()) return false;
    std::unique_ptr<CURL, EasyFree> c(NewEasy(url, body, timeoutSeconds));
    if (!c) return false;
    // Declared after c, so the form is freed before its handle.
    std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(c.get()));
    for (const auto& f : textFields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, f.first.c_str());
        curl_mime_data(part, f.second.c_str(), f.second.size());
    }
    for (const auto& f : fileFields) {
        std::string bytes = qvapp::ReadFileHead(f.second, 64 * 1024 * 1024);
        // Without a separator, npos + 1 wraps to 0 and the whole string is the name.
        std::wstring name = f.second.substr(f.second.find_last_of(L"\\/") + 1);
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, f.first.c_str());
        // libcurl copies the data, so bytes may go at the end of each pass.
        curl_mime_data(part, bytes.data(), bytes.size());
        curl_mime_filename(part, qvapp::WideToUtf8(name).c_str());
        curl_mime_type(part, "application/octet-stream");
    }
    curl_easy_setopt(c.get(), CURLOPT_MIMEPOST, mime.get());
    return curl_easy_perform(c.get()) == CURLE_OK;
}

}  // namespace httpform
