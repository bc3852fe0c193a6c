#pragma once
// Our small networking kit: client connections over TCP and WebSocket on Winsock, driven by a poll
// loop on one thread.
//
// One Manager owns its connections. Poll runs on one thread at a time and calls the event handlers
// there, without holding the manager's lock. Send, WebSocketSend and Wakeup may be called from any
// thread: they only queue bytes and wake the poll, which does all socket I/O, so the connection is
// never used by two threads at once.
#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace linkkit {

enum LinkEvent : int {
    kEventConnect = 3,     // TCP connection is up
    kEventRead = 5,        // TCP bytes: every byte received since the last read event
    kEventClose = 7,       // the connection closed, failed to connect or failed its handshake
    kEventWsOpen = 10,     // WebSocket handshake accepted
    kEventWsMessage = 11,  // one WebSocket text, binary or continuation frame
    kEventWsDropped = 12,  // a frame above the limit is being dropped; data: its payload size, decimal
};

using ConnectionId = uint32_t;  // 0 is never a connection

// data: the bytes of kEventRead and kEventWsMessage, empty for the other events; the handler may
// take them.
using EventHandler = std::function<void(ConnectionId id, int event, std::string& data)>;
// Asked before each poll whether the connection's socket may be read; false leaves the bytes in
// the socket, so TCP slows the peer down until the reader has caught up.
using ReadGate = std::function<bool()>;

// A peer that has left more than this unread (bytes still unsent on our side) when the next
// message is queued is taken as a peer that does not read: the link is closed (with its close
// event) instead of holding ever more bytes. One message larger than this is refused by itself and
// the link stays; any other is taken, so an honest peer never loses the link to a message that
// meets a moment's backlog.
constexpr size_t kMaxUnsentBytes = 4u * 1024u * 1024u;
// A TCP connect that has not completed after this long ends as a failed connect.
constexpr unsigned kConnectTimeLimitMs = 10000;
// A WebSocket upgrade not answered this long after the connect began ends as a failed connect: the
// partner windows wait as long for their link.
constexpr unsigned kHandshakeTimeLimitMs = 60000;
// A close (our close frame, or our answer to the peer's) that has not gone out after this long
// ends the connection anyway.
constexpr unsigned kCloseTimeLimitMs = 10000;
// Bytes handed to send() at once: a bound that also keeps the int argument of send() exact.
constexpr size_t kMaxSendAtOnce = 256u * 1024u;
// Bytes read by one read event at most, whatever the receive buffer size asked for.
constexpr size_t kMaxReceiveSize = 1024u * 1024u;

class Manager {
public:
    Manager();
    ~Manager();  // Release
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Starts Winsock and the wake-up socket. False when either fails.
    bool Init();
    // Closes every connection; their handlers get no event. Must not run while another thread polls.
    void Release();

    // "localhost:1234", "tcp://127.0.0.1:1234". Returns 0 only when no connection object could be
    // made; a bad address or a refused port gives a close event from a later poll.
    ConnectionId ConnectTcp(const std::string& address, EventHandler handler);
    // "http://localhost:1234/path" or "ws://...": TCP connect, then the RFC 6455 upgrade for the path.
    ConnectionId ConnectWebSocket(const std::string& url, EventHandler handler);

    // Bytes read by one read event at most. Default 65,536; at most kMaxReceiveSize.
    void SetReceiveBufferSize(ConnectionId id, size_t bytes);
    // WebSocket: the largest frame payload taken; a larger one closes the link with status 1009,
    // or, with dropLarger, is read past without being kept (kEventWsDropped) and the link stays.
    // Default kMaxFramePayload.
    void SetMaxMessageSize(ConnectionId id, size_t bytes, bool dropLarger = false);
    // The connection's socket is read only while the gate says so (and always when it has none).
    void SetReadGate(ConnectionId id, ReadGate gate);
    // Closes the connection at once and forgets it; its handler gets no event.
    void Abort(ConnectionId id);

    // Waits at most timeoutMs for socket activity or a Wakeup, does the I/O and calls the handlers.
    void Poll(int timeoutMs);
    // Ends the current or next Poll wait at once.
    void Wakeup();

    // Queues bytes on the connection. False without such an open connection.
    bool Send(ConnectionId id, const void* data, size_t length);
    // Queues one WebSocket frame (text opcode 1 unless given). Frames queued while the handshake
    // runs go out after it. False without such a WebSocket connection.
    bool WebSocketSend(ConnectionId id, const std::string& payload, int opcode = 1);
    // WebSocket: open and not closing. TCP: connected and not closed.
    bool IsOpen(ConnectionId id) const;

private:
    enum class State { kFailed, kConnecting, kHandshaking, kOpen, kClosing };
    struct Connection {
        SOCKET sock = INVALID_SOCKET;
        State state = State::kConnecting;
        bool websocket = false;
        std::string host, port, path, key;
        std::string in;           // received and not yet handed on
        std::string out;          // bytes to write
        size_t outSent = 0;       // bytes at the front of out already written
        std::string wsHeld;       // WebSocket frames queued before the handshake completed
        std::string pong;         // the one pong waiting to go out (a newer ping replaces it)
        bool pongPending = false;
        size_t receiveSize = 65536;
        size_t maxMessage = 0;    // WebSocket; 0: kMaxFramePayload
        bool dropLarger = false;  // a larger frame is dropped, not the link
        uint64_t dropLeft = 0;    // payload bytes of the frame being dropped still to come
        unsigned long long startedMs = 0;  // when the connect, or the close, began
        EventHandler handler;
        ReadGate readGate;
    };
    struct PendingEvent {
        EventHandler handler;
        ConnectionId id;
        int event;
        std::string data;
    };

    ConnectionId Open(const std::string& host, const std::string& port, bool websocket, const std::string& path,
                      EventHandler handler);
    void CloseLocked(ConnectionId id, std::vector<PendingEvent>* events);
    void ReadLocked(ConnectionId id, Connection& c, std::vector<PendingEvent>* events);
    void ParseFramesLocked(ConnectionId id, Connection& c, std::vector<PendingEvent>* events);
    void WriteLocked(ConnectionId id, Connection& c, std::vector<PendingEvent>* events);
    // Queues a close frame with the status and stops taking frames; the link closes once it is written.
    void FailWebSocketLocked(Connection& c, unsigned status);
    // Appends bytes to write. False for bytes larger than kMaxUnsentBytes (the link stays), and
    // when the peer has left more than that unread (the connection is marked for closing).
    bool QueueOutLocked(Connection& c, const std::string& bytes);

    // Poll's events beyond this many are not kept for the next round.
    static constexpr size_t kKeptEvents = 65536;

    mutable std::mutex m_lock;
    std::map<ConnectionId, Connection> m_connections;
    std::vector<PendingEvent> m_polled;  // Poll's events of the round (Poll's thread only)
    std::string m_readBuffer;            // one read's bytes (under m_lock)
    ConnectionId m_nextId = 1;
    SOCKET m_wake = INVALID_SOCKET;
    bool m_winsock = false;
};

}  // namespace linkkit
