#pragma once
// What every HTTP request of the launcher shares, set once by the application object at start-up:
// the default request headers of file downloads and where TLS trust anchors come from.
//
// TLS peer and host verification are always on. The trust anchors are the Windows certificate
// store unless a CA bundle file is configured (the tests point it at their own test CA).
#include <map>
#include <string>

class HttpDefaults {
public:
    // Header prefix ("User-Agent: ", "Expect:") to value; each line is the key followed by its value.
    static void SetRequestHeaders(const std::map<std::string, std::string>& headers);
    static std::map<std::string, std::string> RequestHeaders();

    // A PEM file of trusted CA certificates (UTF-8 path); empty: the system's store.
    static void SetCaBundlePath(const std::string& path);
    static std::string CaBundlePath();

    // Time limits of posts (seconds): connecting, a transfer that moves no byte, and the whole
    // request (0: none). Posts of small bodies use all three, form uploads the first two.
    struct PostTimeLimits {
        long connectSeconds = 10;
        long stallSeconds = 30;
        long totalSeconds = 60;
    };
    static void SetPostTimeLimits(const PostTimeLimits& limits);
    static PostTimeLimits GetPostTimeLimits();

    // Sets peer and host verification and the trust anchors on a libcurl easy handle.
    static void ApplyTlsVerification(void* curl);
    // Keeps a libcurl easy handle, and the redirects it follows, to http and https. Addresses come
    // from service answers, the game and pages; libcurl would otherwise read file:// (a network
    // share on Windows, which offers the player's credentials to its host) and other protocols.
    // A request of an https address follows https redirects only: a load balancer's or a CDN's
    // rule that sends it on to http:// would hand its answer (the packages' MD5s) and a post's
    // body to anyone on the path.
    static void ApplyWebProtocols(void* curl, const std::string& url);
    // The host of the plain http address that a transfer of the https address asked refused to be
    // redirected to (libcurl's code curlCode, its handle curl); empty for every other outcome.
    static std::string RefusedPlainHttpHost(void* curl, const std::string& asked, int curlCode);
};
