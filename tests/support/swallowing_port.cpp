#include "swallowing_port.h"

namespace qvtest {

SwallowingPort::SwallowingPort() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    m_winsock = true;
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    // A queue of one (or so) connection: fill it with a few of our own; those beyond it wait too.
    for (int i = 0; i < 4; ++i) {
        SOCKET filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (filler == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        ioctlsocket(filler, FIONBIO, &nonBlocking);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        m_fillers.push_back(filler);
    }
    Sleep(200);  // the first ones' handshakes complete and fill the queue
    m_port = ntohs(address.sin_port);
}

SwallowingPort::~SwallowingPort() {
    for (SOCKET s : m_fillers) closesocket(s);
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    if (m_winsock) WSACleanup();
}

std::string SwallowingPort::Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/qr.png"; }

}  // namespace qvtest
