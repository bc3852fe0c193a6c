#pragma once
// What the two local link clients share: the link kit's manager with its one connection, the
// poll thread, and the hand-over of every connection event to the thread that called Connect.
//
// Every callback runs on the connecting thread (which must run a message loop), through a
// ThreadDispatcher created there over the tables the client was given (the process's by default). Destroying the client stops the poll thread cooperatively (a
// stop flag and a wake-up of the poll), cancels the events not yet delivered and closes the
// connection; no callback runs after that, and the closed callback is not called for it.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link_manager.h"  // winsock2.h, which must come before windows.h
#include "foundation/thread_dispatcher.h"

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
    LinkClientBase(bool websocket, std::shared_ptr<DispatcherTables> tables);

    void TakeCallbacks(LinkConnectedCallback connected, LinkReceivedCallback received, LinkClosedCallback closed);
    // Starts the poll thread (creating the dispatcher on the calling thread first). False, with
    // the connection forgotten, when the dispatcher's window or the thread cannot be made.
    bool StartWorker();
    void HandleEvent(linkkit::ConnectionId id, int event, const std::string& data);
    linkkit::EventHandler Handler();

    linkkit::Manager m_manager;
    std::atomic<linkkit::ConnectionId> m_connection{0};

private:
    enum class EventKind { kConnected, kReceived, kClosed };
    struct OwnerEvent {
        EventKind kind;
        std::string data;
    };
    // Events wait in the client's own queue and one posted task at a time delivers them all, so
    // a flood of frames cannot fill the owner's message queue and make a later post (the close
    // event) fail. A post that fails anyway is tried again after the next poll.
    void QueueForOwner(EventKind kind, std::string data);
    void WakeOwner();
    void DeliverQueued();

    const bool m_websocket;
    const std::shared_ptr<DispatcherTables> m_tables;
    LinkConnectedCallback m_connected;
    LinkReceivedCallback m_received;
    LinkClosedCallback m_closed;
    std::shared_ptr<ThreadDispatcher> m_dispatcher;
    std::atomic<bool> m_stopping{false};
    std::mutex m_eventLock;
    std::deque<OwnerEvent> m_events;
    bool m_wakePosted = false;                              // a delivery task is on its way
    std::shared_ptr<char> m_alive = std::make_shared<char>();  // gone once the client is destroyed
    void* m_workerDone = nullptr;  // manual-reset event set when the poll loop has returned
};
