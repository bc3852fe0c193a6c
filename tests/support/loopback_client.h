#pragma once
// Test-side client of the loopback server (tests/server/loopback_server.py): scripts routes under
// a path prefix of the calling test's own, reads back the requests the server recorded there,
// and reproduces the server's generated file content.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace qvtest {

struct HttpReply {
    long status = 0;  // 0 when the request failed before an answer
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string Header(const std::string& name) const;  // first match, any case; "" if none
};

class Loopback {
public:
    Loopback();

    // True when the fixture gave a port and the server answered its info request.
    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    // The prefix of this object, e.g. "/Suite.Case-1234-1/"; every route path is placed below it.
    const std::string& Prefix() const { return prefix_; }

    // URLs of a path below the prefix on each listener.
    std::string Url(const std::string& rel) const;
    std::string HttpsUrl(const std::string& rel) const;        // certificate of the test CA
    std::string SelfSignedUrl(const std::string& rel) const;   // self-signed certificate
    std::string OtherHostUrl(const std::string& rel) const;    // test CA's certificate for another host
    std::string BlackholeUrl(const std::string& rel) const;    // connect never completes
    std::string RefusedUrl(const std::string& rel) const;      // nothing listens
    // The test CA's PEM file as this process sees it (d:\loopback-ca.pem under Wine).
    std::string CaFile() const;

    // Registers a route (or a JSON array of routes). A "path" without a leading "/" is taken
    // relative to the prefix; so is a redirect "location" that begins with "./".
    bool Route(nlohmann::json route) const;
    // Body of route rel as raw bytes (a plain 200 file unless the route says more).
    bool SetBody(const std::string& rel, const std::string& bytes) const;
    // The requests the server recorded below the prefix, oldest first.
    nlohmann::json Requests() const;
    // Only those whose path (with query) is exactly prefix + rel.
    nlohmann::json RequestsOf(const std::string& rel) const;
    // Waits until the server has recorded at least count requests of rel (it records a request as
    // it arrives, before any delay or stall of its answer), at most limitMs; true when it has.
    bool WaitForRequests(const std::string& rel, size_t count, int limitMs) const;

    // Bytes of a route's "gen": {"size", "seed"} content from offset, len bytes.
    static std::string GenBytes(int seed, long long offset, long long len);

    // A plain request with libcurl (no redirects followed, TLS verified with caFile if given).
    static HttpReply Fetch(const std::string& method, const std::string& url,
                           const std::string& body = std::string(),
                           const std::vector<std::string>& headers = {},
                           const std::string& caFile = std::string());

private:
    std::string Base(const std::string& listener, const std::string& scheme) const;
    nlohmann::json Fix(nlohmann::json route) const;

    bool ready_ = false;
    int port_ = 0;
    std::string prefix_;
    nlohmann::json info_;
};

}  // namespace qvtest
