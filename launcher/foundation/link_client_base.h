#pragma once
// What the two local link clients share: the link kit's manager with its one connection, the
// poll thread, and the hand-over of every connection event to the thread that called Connect.
//
// Every callback runs on the connecting thread (which must run a message loop), through a
// ThreadDispatcher created there. Destroying the client stops the poll thread cooperatively (a
// stop flag and a wake-up of the poll), cancels the events not yet delivered and closes the
// connection; no callback runs after that, and the closed callback is not called for it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "link_manager.h"

class ThreadDispatcher;

using LinkConnectedCallback = std::function<void(bool)>;               // always true
using LinkReceivedCallback = std::function<void(const std::string&)>;  // a chunk (TCP) or a frame (WebSocket)
using LinkClosedCallback = std::function<void()>;                     // also when it never came up

// Formats a wide printf-style text (%hs for narrow texts), appends CR LF and sends it to the
// debugger output only.
void DebugTrace(const wchar_t* format, ...);

class LinkClientBase {
public:
    virtual ~LinkClientBase();
    LinkClientBase(const LinkClientBase&) = delete;
    LinkClientBase& operator=(const LinkClientBase&) = delete;

    // Runs the task on the connecting thread; dropped before Connect.
    void PostToOwner(std::function<void()> task);
    // True while the connection is up (connected, or WebSocket handshake done) and not closing.
    bool IsConnected() const;

protected:
    explicit LinkClientBase(bool websocket);

    void TakeCallbacks(LinkConnectedCallback connected, LinkReceivedCallback received, LinkClosedCallback closed);
    // Starts the poll thread (creating the dispatcher on the calling thread first).
    void StartWorker();
    void HandleEvent(linkkit::ConnectionId id, int event, const std::string& data);
    linkkit::EventHandler Handler();

    linkkit::Manager m_manager;
    std::atomic<linkkit::ConnectionId> m_connection{0};

private:
    const bool m_websocket;
    LinkConnectedCallback m_connected;
    LinkReceivedCallback m_received;
    LinkClosedCallback m_closed;
    std::shared_ptr<ThreadDispatcher> m_dispatcher;
    std::atomic<bool> m_stopping{false};
    void* m_workerDone = nullptr;  // manual-reset event set when the poll loop has returned
};
