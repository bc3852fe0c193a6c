#pragma once
// A WebSocket connection to a port on the local machine, under the path "/websocket/" followed
// by the partner's path. Each text, binary or continuation frame the partner sends arrives as one
// received callback; nothing else (framing of messages, heartbeat, reconnection) is added.
#include <string>

#include "foundation/link_client_base.h"

class WebSocketLinkClient : public LinkClientBase {
public:
    explicit WebSocketLinkClient(std::shared_ptr<DispatcherTables> tables = DispatcherTables::Process());

    // Connects to ws://localhost:port/websocket/<path>, the path percent-encoded. Callbacks run on
    // the calling thread. False when the attempt cannot start (no callback will come); a refused
    // port, or an upgrade answered with anything but 101, later gives the closed callback alone.
    bool Connect(const std::wstring& path, const std::wstring& port, LinkConnectedCallback connected,
                 LinkReceivedCallback received, LinkClosedCallback closed);
    // Sends one text frame (held until the handshake is done). False without a connection, and
    // for one frame larger than may wait unsent: that one is refused and logged, the link stays.
    bool SendText(const std::string& text);
    // The largest frame taken from the partner, set before Connect; a larger one closes the link
    // with status 1009 (the closed callback follows), or, with dropLarger, is read past, logged
    // with its size and never delivered, and the link stays. Default: the link kit's limit (16 MiB).
    void SetMaxMessageSize(size_t bytes, bool dropLarger = false) {
        m_maxMessage = bytes;
        m_dropLarger = dropLarger;
    }

private:
    size_t m_maxMessage = 0;
    bool m_dropLarger = false;
};
