/*
 * Drives the loopback server over HTTP with libcurl. The constructor asks the control port for the
 * server's listeners, and Base later looks up a listener's port in that answer, so the URLs are of
 * use only once Ready() is true. Each object works below a prefix of its own, which Fix puts into
 * routes and Requests uses as a filter, keeping tests apart on a shared server. All traffic goes
 * through the static Fetch, which reports failure as status 0 instead of throwing.
 */
#include "loopback_client.h"

#include "test_env.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <process.h>
#define QV_GETPID _getpid
#else
#include <unistd.h>
#define QV_GETPID getpid
#endif

namespace qvtest {
namespace {

// Length after which the generated content repeats; a change here must be made in the server too,
// or the bytes no longer match.
constexpr int kGenBlock = 65521;  // same generator as the server's gen_block

// call_once lets several threads make their first Fetch at the same time without running the
// global set-up twice.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

// libcurl takes a return value other than the number of bytes offered as an error and aborts the
// transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// libcurl hands over one complete header line per call. "Location: /a\r\n" is stored as
// {"Location", "/a"}; the blank line that ends the headers has no colon and is dropped. Repeated
// names are kept in order of arrival.
size_t AppendHeader(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        reply->headers.clear();  // a new response of a chain
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        reply->headers.emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The process id separates test programs running side by side, and the counter separates objects
// within one program. Characters that could split or end the path become "_": a parameterised test
// "All/Suite.Case/0" gives "All_Suite.Case_0".
std::string MakePrefix() {
    static std::atomic<int> counter{0};
    std::string name = "test";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name = std::string(info->test_suite_name()) + "." + info->name();
    }
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    }
    return "/" + name + "-" + std::to_string(QV_GETPID()) + "-" + std::to_string(++counter) + "/";
}

}  // namespace

std::string HttpReply::Header(const std::string& name) const {
    for (const auto& h : headers) {
        if (Lower(h.first) == Lower(name)) return h.second;
    }
    return std::string();
}

Loopback::Loopback() : port_(LoopbackPort()), prefix_(MakePrefix()) {
    if (port_ <= 0) return;
    HttpReply r = Fetch("GET", "http://127.0.0.1:" + std::to_string(port_) + "/_ctl/info");
    if (r.status != 200) return;
    // With exceptions off, bad JSON gives a discarded value, which is not an object, so ready_
    // stays false.
    info_ = nlohmann::json::parse(r.body, nullptr, false);
    ready_ = info_.is_object();
}

// An unknown listener gives port 0, so the URL is well formed but a request to it fails.
std::string Loopback::Base(const std::string& listener, const std::string& scheme) const {
    int port = 0;
    if (info_.is_object() && info_.contains(listener) && info_[listener].is_number_integer()) {
        port = info_[listener].get<int>();
    }
    return scheme + "://127.0.0.1:" + std::to_string(port);
}

std::string Loopback::Url(const std::string& rel) const { return Base("http", "http") + prefix_ + rel; }
std::string Loopback::HttpsUrl(const std::string& rel) const { return Base("https", "https") + prefix_ + rel; }
std::string Loopback::SelfSignedUrl(const std::string& rel) const {
    return Base("https_self", "https") + prefix_ + rel;
}
std::string Loopback::OtherHostUrl(const std::string& rel) const {
    return Base("https_other", "https") + prefix_ + rel;
}
std::string Loopback::BlackholeUrl(const std::string& rel) const { return Base("blackhole", "http") + prefix_ + rel; }
std::string Loopback::RefusedUrl(const std::string& rel) const { return Base("refused", "http") + prefix_ + rel; }
std::string Loopback::CaFile() const { return ScratchRoot() + "loopback-ca.pem"; }

// With the prefix "/S.C-12-1/", the path "a.bin" becomes "/S.C-12-1/a.bin" and the location "./b"
// becomes "/S.C-12-1/b". A path that starts with "/" and a location without "./" go to the server
// as written, so absolute redirects stay possible. The steps of a sequence are treated the same
// way, to any depth.
nlohmann::json Loopback::Fix(nlohmann::json route) const {
    if (route.is_object()) {
        if (route.contains("path") && route["path"].is_string()) {
            std::string p = route["path"];
            if (p.empty() || p[0] != '/') route["path"] = prefix_ + p;
        }
        if (route.contains("redirect") && route["redirect"].is_object() &&
            route["redirect"].contains("location") && route["redirect"]["location"].is_string()) {
            std::string loc = route["redirect"]["location"];
            if (loc.rfind("./", 0) == 0) route["redirect"]["location"] = prefix_ + loc.substr(2);
        }
        if (route.contains("sequence") && route["sequence"].is_array()) {
            for (auto& step : route["sequence"]) step = Fix(step);
        }
    }
    return route;
}

bool Loopback::Route(nlohmann::json route) const {
    if (route.is_array()) {
        for (auto& r : route) r = Fix(r);
    } else {
        route = Fix(route);
    }
    HttpReply r = Fetch("POST", Base("http", "http") + "/_ctl/route", route.dump(),
                        {"Content-Type: application/json"});
    return r.status == 200;
}

bool Loopback::SetBody(const std::string& rel, const std::string& bytes) const {
    // Escaping also covers "/", "?" and "&", so a path with a query of its own stays a single
    // parameter value: "/T/a?b" is sent as "%2FT%2Fa%3Fb".
    char* escaped = curl_easy_escape(nullptr, (prefix_ + rel).c_str(), 0);
    std::string path = escaped ? escaped : "";
    curl_free(escaped);
    HttpReply r = Fetch("PUT", Base("http", "http") + "/_ctl/body?path=" + path, bytes,
                        {"Content-Type: application/octet-stream"});
    return r.status == 200;
}

// A failed fetch or an unreadable answer also gives an empty array, so callers cannot tell it from
// no requests.
nlohmann::json Loopback::Requests() const {
    char* escaped = curl_easy_escape(nullptr, prefix_.c_str(), 0);
    std::string p = escaped ? escaped : "";
    curl_free(escaped);
    HttpReply r = Fetch("GET", Base("http", "http") + "/_ctl/requests?prefix=" + p);
    auto value = nlohmann::json::parse(r.body, nullptr, false);
    return value.is_array() ? value : nlohmann::json::array();
}

nlohmann::json Loopback::RequestsOf(const std::string& rel) const {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& r : Requests()) {
        if (r.value("path", std::string()) == prefix_ + rel) out.push_back(r);
    }
    return out;
}

bool Loopback::WaitForRequests(const std::string& rel, size_t count, int limitMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // The count is checked before the clock, so even a limit of 0 asks the server once.
        if (RequestsOf(rel).size() >= count) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Each byte depends only on its position and the seed, so any range can be made without the bytes
// before it. For seed 2 and position 130: 130 * 167 + 1 + 26 = 21737, and the low byte is 233.
// Position 65521 repeats position 0. A len of zero or less gives an empty string.
std::string Loopback::GenBytes(int seed, long long offset, long long len) {
    std::string out;
    if (len <= 0) return out;
    out.resize(static_cast<size_t>(len));
    for (long long i = 0; i < len; ++i) {
        long long j = (offset + i) % kGenBlock;
        out[static_cast<size_t>(i)] = static_cast<char>((j * 167 + (j >> 7) + seed * 13) & 0xff);
    }
    return out;
}

HttpReply Loopback::Fetch(const std::string& method, const std::string& url, const std::string& body,
                          const std::vector<std::string>& headers, const std::string& caFile) {
    EnsureCurl();
    HttpReply reply;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return reply;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, AppendHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
    if (!caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    // NOBODY makes libcurl finish after the headers; with only the method name changed to HEAD it
    // would wait for a body that never comes.
    if (method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        // libcurl keeps the pointer without copying, so body must outlive the transfer. The
        // explicit size lets zero bytes through.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    // An empty Expect removes the header libcurl may add for larger bodies, which would have it
    // wait for a "100 Continue" first.
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    CURLcode rc = curl_easy_perform(c);
    // The handle refers to the list during the transfer, so it is freed only afterwards.
    curl_slist_free_all(list);
    // On failure status stays 0, though body and headers may already hold part of an answer.
    if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

}  // namespace qvtest
