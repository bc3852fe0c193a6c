/*
 * Reads scheme and host out of an address by text alone, with no name lookup.
 * IsPlainHttpOffLoopback first settles the scheme, then takes the host from HostOfWebUrl and
 * compares it with the loopback spellings.
 */
#include "url_transport.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// 127.x.y.z written as four decimal numbers of 0 to 255.
bool IsLoopbackV4(const std::string& host) {
    int parts = 0;
    size_t at = 0;
    while (at <= host.size()) {
        const size_t dot = host.find('.', at);
        const std::string part = host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        // At most three digits also keeps std::stoi from overflowing.
        if (part.empty() || part.size() > 3) return false;
        for (char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        if (std::stoi(part) > 255 || (parts == 0 && part != "127")) return false;
        ++parts;
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    // "127.1" ends with two parts and is not accepted.
    return parts == 4;
}

}  // namespace

bool IsHttpsUrl(const std::string& url) { return Lower(url.substr(0, 8)) == "https://"; }

bool IsPlainHttpUrl(const std::string& url) { return Lower(url.substr(0, 7)) == "http://"; }

std::string HostOfWebUrl(const std::string& url) {
    const std::string text = Lower(url);
    const size_t begin = IsHttpsUrl(text) ? 8 : IsPlainHttpUrl(text) ? 7 : std::string::npos;
    if (begin == std::string::npos) return std::string();
    // The authority ends at the first "/", "?" or "#"; with none, the count runs past the end and
    // substr takes the rest.
    std::string authority = text.substr(begin, text.find_first_of("/?#", begin) - begin);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        // Without a closing bracket, npos + 1 is 0 and the host comes out empty.
        host = authority.substr(0, authority.find(']') + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (!host.empty() && host.back() == '.') host.pop_back();  // "localhost." is the same name
    return host;
}

bool IsPlainHttpOffLoopback(const std::string& url) {
    if (!IsPlainHttpUrl(url)) return false;
    const std::string host = HostOfWebUrl(url);
    return !(host == "localhost" || host == "[::1]" || IsLoopbackV4(host));
}
