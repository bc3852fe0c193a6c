#include "local_ip_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace {

// Winsock for the length of one lookup.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data;
        ok_ = WSAStartup(MAKEWORD(2, 0), &data) == 0;
    }
    ~WinsockSession() {
        if (ok_) WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

}  // namespace

std::string GetLocalIpAddress() {
    const std::string failed = "Get IP failed.";
    WinsockSession winsock;
    if (!winsock.ok()) return failed;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return failed;
    // gethostbyname, not getaddrinfo: the two order a host's addresses differently (under Wine
    // getaddrinfo puts the loopback address first), and the report carries the first address that
    // gethostbyname gives. Its result lives in this thread's own buffer and is copied at once.
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
        entry->h_addr_list[0] == nullptr)
        return failed;
    in_addr first;
    memcpy(&first, entry->h_addr_list[0], sizeof first);
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &first, text, sizeof text) == nullptr) return failed;
    return text;
}
