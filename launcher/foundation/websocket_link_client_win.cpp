#include "foundation/websocket_link_client.h"

#include "foundation/string_util.h"
#include "websocket_codec.h"

WebSocketLinkClient::WebSocketLinkClient(std::shared_ptr<DispatcherTables> tables)
    : LinkClientBase(true, std::move(tables)) {}

bool WebSocketLinkClient::Connect(const std::wstring& path, const std::wstring& port,
                                  LinkConnectedCallback connected, LinkReceivedCallback received,
                                  LinkClosedCallback closed) {
    TakeCallbacks(std::move(connected), std::move(received), std::move(closed));
    // The partner's path (a lobby id) is one segment of the request line: percent-encoded, it can
    // add no path, query, header or line of its own.
    std::string url =
        "http://localhost:" + WideToUtf8(port) + "/websocket/" + UrlEncodeRfc3986(WideToUtf8(path));
    DebugTrace(L"[gamews]connect: %hs", url.c_str());
    if (!m_manager.Init()) return false;
    linkkit::ConnectionId id = m_manager.ConnectWebSocket(url, Handler());
    if (id == 0) return false;
    m_connection = id;
    if (m_maxMessage != 0) m_manager.SetMaxMessageSize(id, m_maxMessage, m_dropLarger);
    return StartWorker();
}

bool WebSocketLinkClient::SendText(const std::string& text) {
    linkkit::ConnectionId id = m_connection;
    if (id == 0) return false;
    // One message larger than may wait unsent is refused alone; the link stays for the next.
    if (linkkit::ClientFrameLength(text.size()) > linkkit::kMaxUnsentBytes) {
        LogRefusedSend(text.size());
        return false;
    }
    if (!m_manager.WebSocketSend(id, text, linkkit::kWsText)) return false;
    DebugTrace(L"[palvogamews]Send(len=%u): %hs", static_cast<unsigned>(linkkit::ClientFrameLength(text.size())),
               TraceExcerpt(text).c_str());
    return true;
}
