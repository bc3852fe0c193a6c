/*
 * Opens a TCP connection to a localhost port through the manager inherited from LinkClientBase,
 * and keeps its id for Send; id 0 stands for no connection.
 */
#include "foundation/tcp_link_client.h"

#include "foundation/string_util.h"

TcpLinkClient::TcpLinkClient(std::shared_ptr<DispatcherTables> tables) : LinkClientBase(false, std::move(tables)) {}

bool TcpLinkClient::Connect(const std::wstring&, const std::wstring& port, LinkConnectedCallback connected,
                            LinkReceivedCallback received, LinkClosedCallback closed) {
    // The callbacks are handed over before connecting, so they are in place before the handler can
    // report an event.
    TakeCallbacks(std::move(connected), std::move(received), std::move(closed));
    std::string address = "localhost:" + WideToUtf8(port);
    if (!m_manager.Init()) return false;
    linkkit::ConnectionId id = m_manager.ConnectTcp(address, Handler());
    if (id == 0) return false;
    m_connection = id;
    m_manager.SetReceiveBufferSize(id, 65536);
    return StartWorker();
}

bool TcpLinkClient::Send(const std::string& data) {
    // Works on one copy, so the id tested is also the id used.
    linkkit::ConnectionId id = m_connection;
    if (id == 0) return false;
    // One message larger than may wait unsent is refused alone; the link stays for the next.
    if (data.size() > linkkit::kMaxUnsentBytes) {
        LogRefusedSend(data.size());
        return false;
    }
    return m_manager.Send(id, data.data(), data.size());
}
