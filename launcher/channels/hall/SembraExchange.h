#pragma once
// The login connector of the maker's own halls: a one-time login code from the hall (or from the
// desktop client's URL protocol) is exchanged for the player's web cookie. Both hall editions ask
// the same way and read the same answer; they differ in how the cookie text is written and in
// what counts as success, which stays in each channel.
#include <string>

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

class SembraExchange {
  public:
    // What the connector's "data" held, for the channels' success rules.
    struct CookieFacts {
        bool auth = false;          // "auth" was a text
        bool account = false;       // "account" was a text
        bool emptyAccount = false;  // ... and an empty one
    };

    // The request's address: the connector's address, "?code=" and the code form-encoded (the
    // code comes from the command line, or from a link any web page can open: an "&" or "#" in it
    // must not add or cut query members).
    static std::string Address(const std::string& connector, const std::string& code);
    // The connector may stall: past this a request counts as failed and the start goes on without
    // a cookie.
    static constexpr int kTimeLimitSeconds = 30;

    // One GET of the address, verified TLS for https, bounded by the time limit. True when an
    // answer came (any status); its body in body.
    static bool Fetch(const std::string& address, std::string& body, int timeLimitSeconds);
    // The "data" object of an answer; false when the body is no JSON object or "data" no object.
    static bool ReadData(const std::string& body, Json::Value& data);
    // Appends the cookie parts of "data" in their order (nickname form-encoded, username, auth with
    // a ";" after each, then account without one), each name followed by assign ("=" or " =");
    // only members that are texts count.
    static CookieFacts AppendCookie(const Json::Value& data, const char* assign, std::string& cookie);
    // The answer as the log may show it: the texts of the members that carry the login masked.
    static std::string MaskedForLog(const std::string& body);
};

}  // namespace GAMELAUNCHER
