/*
 * Runs non-blocking client sockets through a small state machine under one lock. Open starts a
 * connect and leaves any failure in the state, so Poll can report it later as a close event. Poll
 * builds the select sets, waits without the lock, then retakes it to finish connects, read, parse
 * and write. What happens meanwhile is collected as events, and the handlers run after the lock is
 * released. Senders on other threads only append to a connection's buffers and wake the wait. Init
 * has to succeed before a connect call returns an id, and the methods ending in Locked expect
 * m_lock to be held.
 */
#include "link_manager.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "websocket_codec.h"

namespace linkkit {
namespace {

// Takes decimal digits only, so signs and spaces are refused. The limit of five characters keeps
// the value at 99999 or less, so it cannot overflow before the range check: "00080" gives 80,
// "65536" and "0" are refused.
bool ParsePort(const std::string& text, unsigned short* port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    *port = static_cast<unsigned short>(value);
    return true;
}

// localhost is answered here, without a name query; other names go to the resolver.
bool ResolveIpv4(const std::string& host, in_addr* address) {
    // An empty host counts as localhost, so ":1234" connects to the loopback address.
    if (host == "localhost" || host.empty()) {
        address->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    if (inet_pton(AF_INET, host.c_str(), address) == 1) return true;
    // Asking for AF_INET only is what makes the cast to sockaddr_in below valid. The first address
    // found is the one used.
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// Splits at the last colon. Without a colon the port comes back empty, which ParsePort refuses, so
// an address without a port ends in a close event.
void SplitHostPort(const std::string& hostPort, std::string* host, std::string* port) {
    size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        *host = hostPort;
        port->clear();
    } else {
        *host = hostPort.substr(0, colon);
        *port = hostPort.substr(colon + 1);
    }
}

// A close frame carries its status as two bytes, high byte first: 1009 is 0x03F1 and gives 0x03,
// 0xF1.
std::string CloseStatusPayload(unsigned status) {
    std::string payload;
    payload.push_back(static_cast<char>((status >> 8) & 0xFF));
    payload.push_back(static_cast<char>(status & 0xFF));
    return payload;
}

// Tells "try again later" from a real failure. It reads the thread's last Winsock error, so it
// must come directly after the failed call, before another socket call can change that error.
bool WouldBlock() {
    int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR;
}

}  // namespace

Manager::Manager() = default;

Manager::~Manager() { Release(); }

bool Manager::Init() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A second Init after a successful one changes nothing, so WSAStartup stays paired with the
    // single WSACleanup in Release.
    if (m_winsock) return true;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    m_winsock = true;
    // The wake-up is a UDP socket connected to itself: a byte sent to it ends select at once.
    m_wake = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in self = {};
    // The port is left at 0 so that the system picks a free one. getsockname then reads it back
    // into self, and connect uses it to aim the socket at itself.
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(self);
    u_long nonBlocking = 1;
    if (m_wake == INVALID_SOCKET || bind(m_wake, reinterpret_cast<sockaddr*>(&self), sizeof(self)) != 0 ||
        getsockname(m_wake, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        connect(m_wake, reinterpret_cast<sockaddr*>(&self), sizeof(self)) != 0 ||
        ioctlsocket(m_wake, FIONBIO, &nonBlocking) != 0) {
        // Undo everything on failure, the socket before WSACleanup, so that m_winsock stays false,
        // Open keeps returning 0 and Init can be tried again.
        if (m_wake != INVALID_SOCKET) closesocket(m_wake);
        m_wake = INVALID_SOCKET;
        WSACleanup();
        m_winsock = false;
        return false;
    }
    return true;
}

// Can run twice, as it does when the owner calls it before the destructor: closed sockets are
// reset and m_winsock guards the cleanup. Bytes still queued are dropped.
void Manager::Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_connections) {
        if (entry.second.sock != INVALID_SOCKET) closesocket(entry.second.sock);
    }
    m_connections.clear();
    if (m_wake != INVALID_SOCKET) closesocket(m_wake);
    m_wake = INVALID_SOCKET;
    if (m_winsock) WSACleanup();
    m_winsock = false;
}

ConnectionId Manager::ConnectTcp(const std::string& address, EventHandler handler) {
    std::string rest = address;
    // compare looks at no more characters than the string has, so an address shorter than the
    // prefix simply does not match.
    if (rest.compare(0, 6, "tcp://") == 0) rest = rest.substr(6);
    std::string host, port;
    SplitHostPort(rest, &host, &port);
    return Open(host, port, false, std::string(), std::move(handler));
}

ConnectionId Manager::ConnectWebSocket(const std::string& url, EventHandler handler) {
    std::string rest = url;
    for (const char* scheme : {"http://", "ws://"}) {
        size_t n = std::strlen(scheme);
        if (rest.compare(0, n, scheme) == 0) {
            rest = rest.substr(n);
            break;
        }
    }
    size_t slash = rest.find('/');
    std::string hostPort = slash == std::string::npos ? rest : rest.substr(0, slash);
    std::string path = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    std::string host, port;
    SplitHostPort(hostPort, &host, &port);
    return Open(host, port, true, path, std::move(handler));
}

ConnectionId Manager::Open(const std::string& host, const std::string& port, bool websocket,
                           const std::string& path, EventHandler handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_winsock) return 0;
    ConnectionId id = m_nextId++;
    // Skips 0 when the counter wraps, because callers read 0 as no connection.
    if (m_nextId == 0) m_nextId = 1;
    Connection& c = m_connections[id];
    c.websocket = websocket;
    c.host = host;
    c.port = port;
    c.path = path;
    c.handler = std::move(handler);
    c.startedMs = GetTickCount64();
    c.state = State::kFailed;  // until the connect is under way; a failure closes on the next poll

    unsigned short portNumber = 0;
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    // The entry is already in the map with its handler, so returning the id here still leads to a
    // close event: the next poll finds kFailed and closes it. The same holds for the failures
    // below.
    if (!ParsePort(port, &portNumber) || !ResolveIpv4(host, &target.sin_addr)) return id;
    target.sin_port = htons(portNumber);
    c.sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (c.sock == INVALID_SOCKET) return id;
    u_long nonBlocking = 1;
    ioctlsocket(c.sock, FIONBIO, &nonBlocking);
    // Turns off Nagle's delay, so a small message goes out without waiting for the acknowledgement
    // of earlier bytes.
    BOOL noDelay = TRUE;
    setsockopt(c.sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
    // A non-blocking connect normally reports WSAEWOULDBLOCK while it is under way. Poll learns
    // the outcome from select.
    if (connect(c.sock, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0 && !WouldBlock()) return id;
    c.state = State::kConnecting;
    // The key is kept because the server's answer is checked against it in ReadLocked.
    if (websocket) c.key = MakeWebSocketKey();
    return id;
}

void Manager::SetReceiveBufferSize(ConnectionId id, size_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(id);
    // A size of 0 is ignored. The upper limit also keeps the int cast in ReadLocked exact.
    if (it != m_connections.end() && bytes > 0) it->second.receiveSize = std::min(bytes, kMaxReceiveSize);
}

void Manager::SetMaxMessageSize(ConnectionId id, size_t bytes, bool dropLarger) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    it->second.maxMessage = bytes;
    it->second.dropLarger = dropLarger;
}

// Poll calls the gate while holding m_lock, which is not recursive, so a gate must not call back
// into this Manager. An empty gate lifts the restriction.
void Manager::SetReadGate(ConnectionId id, ReadGate gate) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(id);
    if (it != m_connections.end()) it->second.readGate = std::move(gate);
}

void Manager::Abort(ConnectionId id) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    if (it->second.sock != INVALID_SOCKET) closesocket(it->second.sock);
    m_connections.erase(it);
}

// For a WebSocket, bytes is the encoded frame, so its header and masking key count towards the
// limit too. The backlog is measured before the new bytes are added: with exactly 4 MiB unsent,
// one more message of up to 4 MiB is still taken, so this path can hold 8 MiB.
bool Manager::QueueOutLocked(Connection& c, const std::string& bytes) {
    if (bytes.size() > kMaxUnsentBytes) return false;
    const size_t unsent = c.out.size() - c.outSent + c.wsHeld.size();
    if (unsent > kMaxUnsentBytes) {
        // The peer does not read what it is sent: close the link rather than hold ever more; the
        // next poll delivers the close.
        c.state = State::kFailed;
        return false;
    }
    // Until the upgrade is accepted, out may hold only the upgrade request, so frames wait in
    // wsHeld. TCP bytes queued during the connect go straight to out and are written once it
    // completes.
    if (c.state != State::kOpen && c.websocket) {
        c.wsHeld += bytes;
        return true;
    }
    // What was written goes from the front once it is at least half of the buffer: linear overall.
    if (c.outSent > 0 && c.outSent >= c.out.size() / 2) {
        c.out.erase(0, c.outSent);
        c.outSent = 0;
    }
    c.out += bytes;
    return true;
}

// The close frame goes behind whatever is already in out, so a frame that is partly written is
// finished first. Restarting startedMs gives the close its own time limit.
void Manager::FailWebSocketLocked(Connection& c, unsigned status) {
    c.in.clear();
    c.pongPending = false;
    c.out += EncodeClientFrame(kWsClose, CloseStatusPayload(status));
    c.state = State::kClosing;
    c.startedMs = GetTickCount64();
}

// Takes no lock, so it can be called with m_lock held, as the refusal paths of Send and
// WebSocketSend do. A byte sent while nobody waits stays in the socket and ends the next wait.
void Manager::Wakeup() {
    SOCKET wake = m_wake;
    if (wake != INVALID_SOCKET) send(wake, "w", 1, 0);
}

bool Manager::Send(ConnectionId id, const void* data, size_t length) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_connections.find(id);
        if (it == m_connections.end()) return false;
        Connection& c = it->second;
        if (c.state == State::kFailed || c.state == State::kClosing) return false;
        // A refusal may have marked the connection as failed, so the poll is woken to deliver the
        // close event promptly.
        if (!QueueOutLocked(c, std::string(static_cast<const char*>(data), length))) {
            Wakeup();
            return false;
        }
    }
    // Sent after the guard's scope has ended, so the poll thread does not wake up only to wait for
    // this lock.
    Wakeup();
    return true;
}

bool Manager::WebSocketSend(ConnectionId id, const std::string& payload, int opcode) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_connections.find(id);
        if (it == m_connections.end() || !it->second.websocket) return false;
        Connection& c = it->second;
        if (c.state == State::kFailed || c.state == State::kClosing) return false;
        if (!QueueOutLocked(c, EncodeClientFrame(opcode, payload))) {
            Wakeup();
            return false;
        }
    }
    Wakeup();
    return true;
}

bool Manager::IsOpen(ConnectionId id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_connections.find(id);
    return it != m_connections.end() && it->second.state == State::kOpen;
}

// Erases the entry, so any Connection reference or iterator to it is dead afterwards: callers
// return at once or look the id up again. The event carries its own copy of the handler and so
// outlives the entry.
void Manager::CloseLocked(ConnectionId id, std::vector<PendingEvent>* events) {
    auto it = m_connections.find(id);
    if (it == m_connections.end()) return;
    if (it->second.sock != INVALID_SOCKET) closesocket(it->second.sock);
    events->push_back(PendingEvent{it->second.handler, id, kEventClose, std::string()});
    m_connections.erase(it);
}

void Manager::ReadLocked(ConnectionId id, Connection& c, std::vector<PendingEvent>* events) {
    std::string& chunk = m_readBuffer;  // kept from read to read, as the events are
    if (chunk.size() < c.receiveSize) chunk.resize(c.receiveSize);
    int n = recv(c.sock, &chunk[0], static_cast<int>(c.receiveSize), 0);
    // A result of 0 means the peer has ended its side, and it is handled like an error: the
    // connection closes at once and unsent bytes are dropped.
    if (n == 0 || (n < 0 && !WouldBlock())) {
        CloseLocked(id, events);
        return;
    }
    if (n < 0) return;
    if (c.state == State::kClosing) return;  // the close handshake is under way: nothing more is delivered
    c.in.append(chunk.data(), static_cast<size_t>(n));
    if (!c.websocket) {
        events->push_back(PendingEvent{c.handler, id, kEventRead, std::move(c.in)});
        c.in.clear();
        return;
    }
    // The answer may arrive in pieces, so c.in keeps growing until the whole header is there.
    // Bytes after the header are already frames; they stay in c.in and fall through to
    // ParseFramesLocked.
    if (c.state == State::kHandshaking) {
        size_t headerLength = 0;
        switch (CheckUpgradeAnswer(c.in, c.key, &headerLength)) {
            case HandshakeResult::kIncomplete:
                return;
            case HandshakeResult::kRefused:
                CloseLocked(id, events);
                return;
            case HandshakeResult::kAccepted:
                c.in.erase(0, headerLength);
                c.state = State::kOpen;
                // Only the part already written is removed before the held frames are appended, so
                // they go out behind anything still unsent, in the order they were queued.
                c.out.erase(0, c.outSent);
                c.outSent = 0;
                c.out += c.wsHeld;
                c.wsHeld.clear();
                events->push_back(PendingEvent{c.handler, id, kEventWsOpen, std::string()});
                break;
        }
    }
    ParseFramesLocked(id, c, events);
}

// Every complete frame of the buffer is handled, so two frames that arrive in one read are both
// delivered; an incomplete tail waits for the next read. Frames are parsed where they lie and the
// buffer's front goes once per read, so the work stays linear in what a read holds.
void Manager::ParseFramesLocked(ConnectionId id, Connection& c, std::vector<PendingEvent>* events) {
    size_t offset = 0;
    const uint64_t maxPayload = c.maxMessage ? c.maxMessage : kMaxFramePayload;
    while (c.state == State::kOpen) {
        // With a limit of 1000, a 5000-byte frame and 2000 of its payload bytes at hand, dropLeft
        // goes from 5000 to 3000 and the loop stops. Later reads continue here until it is 0, and
        // only then is the next frame header parsed.
        if (c.dropLeft > 0) {
            // The payload of a frame too large to keep goes as it comes: nothing of it is held.
            const uint64_t here = std::min<uint64_t>(c.dropLeft, c.in.size() - offset);
            offset += static_cast<size_t>(here);
            c.dropLeft -= here;
            if (c.dropLeft > 0) break;
        }
        WebSocketFrame frame;
        size_t consumed = 0;
        FrameResult result = ParseFrame(c.in.data() + offset, c.in.size() - offset, maxPayload, &frame, &consumed);
        if (result == FrameResult::kIncomplete) break;
        if (result == FrameResult::kBroken) {
            FailWebSocketLocked(c, 1002);
            return;
        }
        if (result == FrameResult::kTooLarge) {
            // Opcodes from 0x8 up are control frames. They are not dropped even with dropLarger,
            // so an oversized one closes the link.
            if (!c.dropLarger || frame.opcode >= 0x8) {
                FailWebSocketLocked(c, 1009);
                return;
            }
            events->push_back(PendingEvent{c.handler, id, kEventWsDropped, std::to_string(frame.length)});
            // Only the header is consumed here. The payload is counted off through dropLeft at the
            // top of the loop, starting with what this buffer already holds.
            offset += consumed;
            c.dropLeft = frame.length;
            continue;
        }
        offset += consumed;
        // Continuation frames are not joined to the frame they continue: each becomes its own
        // message event.
        switch (frame.opcode) {
            case kWsContinuation:
            case kWsText:
            case kWsBinary:
                events->push_back(PendingEvent{c.handler, id, kEventWsMessage, std::move(frame.payload)});
                break;
            case kWsPing:
                // One pong waits at most: a peer that pings without reading cannot grow the queue.
                c.pong = std::move(frame.payload);
                c.pongPending = true;
                break;
            case kWsPong:
                break;
            case kWsClose:
                // Answer the close with the peer's status code, then close once it is written.
                c.pongPending = false;
                // substr also copes with a payload shorter than two bytes, so an empty close is
                // answered with an empty close. The new state ends the loop, and frames after the
                // close are ignored.
                c.out += EncodeClientFrame(kWsClose, frame.payload.substr(0, 2));
                c.state = State::kClosing;
                c.startedMs = GetTickCount64();
                break;
        }
    }
    if (c.state == State::kClosing) {
        c.in.clear();
        return;
    }
    c.in.erase(0, offset);
}

void Manager::WriteLocked(ConnectionId id, Connection& c, std::vector<PendingEvent>* events) {
    // A pong is encoded only when out is fully written, so it can replace the buffer and never
    // lands inside another frame. If it has to wait, pongPending makes Poll keep asking for
    // writability.
    if (c.pongPending && c.outSent == c.out.size()) {
        c.out = EncodeClientFrame(kWsPong, c.pong);
        c.outSent = 0;
        c.pongPending = false;
    }
    while (c.outSent < c.out.size()) {
        const size_t chunk = std::min(c.out.size() - c.outSent, kMaxSendAtOnce);
        int n = send(c.sock, c.out.data() + c.outSent, static_cast<int>(chunk), 0);
        if (n < 0) {
            // The socket's buffer is full. outSent remembers the position, and a later call goes
            // on from there.
            if (WouldBlock()) return;
            CloseLocked(id, events);
            return;
        }
        c.outSent += static_cast<size_t>(n);
    }
    c.out.clear();
    c.outSent = 0;
    // In kClosing everything queued, ending with the close frame, has now been handed to the
    // socket, so the connection can end. c is gone after this call.
    if (c.state == State::kClosing) CloseLocked(id, events);
}

void Manager::Poll(int timeoutMs) {
    // The events of this round, in a vector kept from round to round: a flood of tiny frames makes
    // tens of thousands of events a read, and a fresh vector of some MiB each round cost far more
    // than the events themselves (under Wine more than 2 us an event).
    std::vector<PendingEvent>& events = m_polled;
    events.clear();
    // clear keeps the capacity, so the memory of an unusually large round is given back by
    // swapping with an empty vector.
    if (events.capacity() > kKeptEvents) std::vector<PendingEvent>().swap(events);
    fd_set readSet, writeSet, errorSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&errorSet);
    std::vector<ConnectionId> ids;
    SOCKET wake;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        wake = m_wake;
        std::vector<ConnectionId> failed;
        const unsigned long long now = GetTickCount64();
        for (auto& entry : m_connections) {
            Connection& c = entry.second;
            // A connect or handshake that never completes, and a close answer the peer never reads,
            // end after a time limit.
            unsigned limitMs = 0;
            if (c.state == State::kConnecting) {
                // startedMs is not reset when the upgrade begins, so connect and handshake share
                // the 60 seconds: a connect that took 20 leaves 40 for the answer. An open
                // connection has limit 0, meaning none.
                limitMs = c.websocket ? kHandshakeTimeLimitMs : kConnectTimeLimitMs;
            }
            if (c.state == State::kHandshaking) limitMs = kHandshakeTimeLimitMs;
            if (c.state == State::kClosing) limitMs = kCloseTimeLimitMs;
            if (c.state == State::kFailed || (limitMs != 0 && now - c.startedMs > limitMs)) {
                failed.push_back(entry.first);
                continue;
            }
            // Keeps one place in the read set for the wake-up socket, since Winsock ignores an
            // FD_SET on a full set.
            if (ids.size() >= FD_SETSIZE - 1) continue;
            ids.push_back(entry.first);
            if (c.state == State::kConnecting) {
                FD_SET(c.sock, &writeSet);
                FD_SET(c.sock, &errorSet);
            } else {
                // The gate holds back reading only; queued bytes are still written.
                if (!c.readGate || c.readGate()) FD_SET(c.sock, &readSet);
                if (c.outSent < c.out.size() || c.pongPending) FD_SET(c.sock, &writeSet);
            }
        }
        // Closed after the loop because CloseLocked erases from the map being walked.
        for (ConnectionId id : failed) CloseLocked(id, &events);
    }
    if (wake != INVALID_SOCKET) FD_SET(wake, &readSet);
    // Winsock's select fails at once when all its sets are empty, so without any socket the wait
    // is a plain Sleep.
    if (ids.empty() && wake == INVALID_SOCKET) {
        if (events.empty()) Sleep(static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 0));
    } else {
        timeval tv;
        // Close events found above must not sit out the timeout, so select then only checks. A
        // wait of 1500 ms becomes 1 s and 500,000 us.
        int wait = events.empty() ? (timeoutMs > 0 ? timeoutMs : 0) : 0;
        tv.tv_sec = wait / 1000;
        tv.tv_usec = (wait % 1000) * 1000;
        int ready = select(0, &readSet, &writeSet, &errorSet, &tv);
        // This can happen when Abort closes a socket during the wait. The sets are emptied so that
        // no socket is taken as ready; the next round builds them anew.
        if (ready < 0) {
            FD_ZERO(&readSet);
            FD_ZERO(&writeSet);
            FD_ZERO(&errorSet);
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (wake != INVALID_SOCKET && FD_ISSET(wake, &readSet)) {
            char drain[64];
            // Empties the socket until recv would block, so many wake-ups count as one. A byte
            // left behind would end the next wait at once.
            while (recv(wake, drain, sizeof(drain), 0) > 0) {
            }
        }
        for (ConnectionId id : ids) {
            // Looked up again because the lock was free during the wait and Abort may have removed
            // the connection.
            auto it = m_connections.find(id);
            if (it == m_connections.end()) continue;
            Connection& c = it->second;
            if (c.state == State::kConnecting) {
                // Winsock reports a failed connect in the error set and a completed one in the
                // write set.
                if (FD_ISSET(c.sock, &errorSet)) {
                    CloseLocked(id, &events);
                    continue;
                }
                if (!FD_ISSET(c.sock, &writeSet)) continue;
                int error = 0;
                int length = sizeof(error);
                getsockopt(c.sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
                if (error != 0) {
                    CloseLocked(id, &events);
                    continue;
                }
                if (c.websocket) {
                    c.state = State::kHandshaking;
                    c.out = BuildUpgradeRequest(c.host, c.port, c.path, c.key);
                    c.outSent = 0;
                } else {
                    c.state = State::kOpen;
                    events.push_back(PendingEvent{c.handler, id, kEventConnect, std::string()});
                }
                // Sends the upgrade request, or TCP bytes queued during the connect, right away.
                // It may close the connection, so c is not used afterwards.
                WriteLocked(id, c, &events);
                continue;
            }
            if (FD_ISSET(c.sock, &readSet)) {
                ReadLocked(id, c, &events);
                it = m_connections.find(id);
                if (it == m_connections.end()) continue;
            }
            // Also flush what the read queued (pongs, the close answer) without waiting a round.
            Connection& after = it->second;
            // Asks about queued bytes, not about writeSet, so what another thread queued during
            // the wait goes out in this round too. If the socket is not ready, send just reports
            // that it would block.
            if (after.outSent < after.out.size() || after.pongPending || after.state == State::kClosing) {
                WriteLocked(id, after, &events);
            }
        }
    }
    // The lock is free here, so a handler may send, connect or abort. It must not call Poll, which
    // would clear the vector being walked.
    for (auto& event : events) {
        if (event.handler) event.handler(event.id, event.event, event.data);
    }
    // Frees the handler copies and data now rather than at the next poll, while the vector keeps
    // its capacity.
    events.clear();
}

}  // namespace linkkit
