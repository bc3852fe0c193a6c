#pragma once
// A raw TCP connection to a port on the local machine (a partner hall or client). Bytes only: no
// framing, heartbeat, time-out or reconnection is added here.
#include <string>

#include "foundation/link_client_base.h"

class TcpLinkClient : public LinkClientBase {
public:
    explicit TcpLinkClient(std::shared_ptr<DispatcherTables> tables = DispatcherTables::Process());

    // Connects to localhost:port; path is not used. Callbacks run on the calling thread. True when
    // the attempt is under way; false when it cannot start (no callback will come). A refused port
    // later gives the closed callback alone.
    bool Connect(const std::wstring& path, const std::wstring& port, LinkConnectedCallback connected,
                 LinkReceivedCallback received, LinkClosedCallback closed);
    // Queues the bytes; they go out on the poll thread. False without a connection, and for one
    // message larger than may wait unsent (linkkit::kMaxUnsentBytes): that one is refused and
    // logged, the link stays. A peer that leaves more than that unread is closed.
    bool Send(const std::string& data);
};
