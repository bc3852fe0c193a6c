#include "local_ip_address.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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
    // getaddrinfo in place of gethostbyname: the same first IPv4 address, without the per-thread
    // static result that gethostbyname shares between callers.
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return failed;
    std::string address = failed;
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (ipv4 != nullptr && inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr) {
        address = text;
    }
    freeaddrinfo(found);
    return address;
}
