#pragma once
// A loopback port that swallows connects: a listening socket whose queue of connections is already
// full (with connections of its own that it never accepts), so the system drops every further
// connect's first packet and the connect waits until its caller's limit. Stands for an address
// that never answers, without leaving the machine.
#include <winsock2.h>

#include <string>
#include <vector>

namespace qvtest {

class SwallowingPort {
  public:
    SwallowingPort();
    ~SwallowingPort();
    SwallowingPort(const SwallowingPort&) = delete;
    SwallowingPort& operator=(const SwallowingPort&) = delete;

    bool Ready() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }
    // http://127.0.0.1:PORT/qr.png
    std::string Url() const;

  private:
    SOCKET m_listener = INVALID_SOCKET;
    std::vector<SOCKET> m_fillers;
    unsigned short m_port = 0;
    bool m_winsock = false;
};

}  // namespace qvtest
