#pragma once
// What the two local link clients share: the link kit's manager with its one connection, the
// poll thread, and the hand-over of every connection event to the thread that called Connect.
//
// Every callback runs on the connecting thread (which must run a message loop), through a
// ThreadDispatcher created there over the tables the client was given (the process's by default).
// Destroying the client stops the poll thread cooperatively (a stop flag and a wake-up of the
// poll), cancels the events not yet delivered and closes the connection; no callback runs after
// that, and the closed callback is not called for it.
//
// A peer cannot outrun the connecting thread: the bytes waiting between the two threads are
// bounded (past kMaxHeldBytes the socket is not read, so TCP slows the peer down), and they are
// delivered in slices of about kSliceMs of work, so the thread's input, paint and timers keep their
// turn. What cannot reach the user at all (an empty or malformed message it would drop anyway) is
// taken out on the poll thread by the user's sieve and only counted, so a flood of tiny messages
// does not queue an event for each one. A callback that throws is logged and the next event
// follows; the close is always delivered, also when the poll itself fails.
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link_manager.h"  // winsock2.h, which must come before windows.h
#include "foundation/link_sieve.h"
#include "foundation/thread_dispatcher.h"

using LinkConnectedCallback = std::function<void(bool)>;               // always true
using LinkReceivedCallback = std::function<void(const std::string&)>;  // a chunk (TCP) or a frame (WebSocket)
using LinkClosedCallback = std::function<void()>;                     // also when it never came up

// Formats a wide printf-style text (%hs for narrow texts), appends CR LF and sends it to the
// debugger output only.
void DebugTrace(const wchar_t* format, ...);
// What a trace shows of a received or sent text: the text itself when short, else its start and
// its size, so no trace formats a whole large frame.
std::string TraceExcerpt(const std::string& text);

class LinkClientBase {
public:
    // Bytes (with a small allowance per event) that may wait between the poll thread and the
    // connecting thread before the socket is no longer read; reading goes on below half of it.
    static constexpr size_t kMaxHeldBytes = 4u * 1024u * 1024u;
    static constexpr size_t kHeldPerEvent = 64;
    // One delivery task stops after about this long, and the next comes after the thread's input,
    // paint and timers.
    static constexpr int kSliceMs = 10;

    virtual ~LinkClientBase();
    LinkClientBase(const LinkClientBase&) = delete;
    LinkClientBase& operator=(const LinkClientBase&) = delete;

    // Runs the task on the connecting thread; dropped before Connect.
    void PostToOwner(std::function<void()> task);
    // True while the connection is up (connected, or WebSocket handshake done) and not closing.
    bool IsConnected() const;
    // Set before Connect: the sieve of what is received, and where its counts go.
    void SetSieve(LinkSieve sieve, LinkDroppedCallback dropped);
    // Set before Connect: which received messages only matter as the latest of their kind.
    void SetSupersede(LinkSupersede supersede);

protected:
    LinkClientBase(bool websocket, std::shared_ptr<DispatcherTables> tables);

    void TakeCallbacks(LinkConnectedCallback connected, LinkReceivedCallback received, LinkClosedCallback closed);
    // Starts the poll thread (creating the dispatcher on the calling thread first). False, with
    // the connection forgotten, when the dispatcher's window or the thread cannot be made.
    bool StartWorker();
    void HandleEvent(linkkit::ConnectionId id, int event, std::string& data);
    linkkit::EventHandler Handler();
    // Logs a message refused because it alone is larger than what may wait unsent.
    static void LogRefusedSend(size_t bytes);
    // Called on the poll thread, under the events' lock, when the read gate has decided whether the
    // socket stays unread, before the decision is kept. Does nothing here.
    virtual void OnReadGateDecided(bool /*paused*/) {}

    linkkit::Manager m_manager;
    std::atomic<linkkit::ConnectionId> m_connection{0};

private:
    enum class EventKind { kConnected, kReceived, kDropped, kClosed };
    struct OwnerEvent {
        EventKind kind;
        std::string data;
        size_t dropped;  // kDropped: messages the sieve took out, one count for a run of them
        int supersede;   // kReceived: its kind of LinkSupersede, 0 for none
    };
    // Events wait in the client's own queue and one posted task at a time delivers them all, so
    // a flood of frames cannot fill the owner's message queue and make a later post (the close
    // event) fail. A post that fails anyway is tried again after the next poll. The close is a
    // flag rather than a queued event: queueing it needs no memory, so it cannot fail, and it is
    // delivered after every event before it.
    void QueueForOwner(EventKind kind, std::string data, int supersede = 0);
    // Queues the count of what the sieve took out since the last call (on the poll thread).
    void FlushDropped();
    void QueueClose();
    void WakeOwner();
    void DeliverQueued();
    void Deliver(const OwnerEvent& event);
    void RunPollLoop();
    // Traces a received frame: past kTracedPerSecond in a second only counted, the count traced after.
    void TraceReceived(const std::string& data);
    void TraceUntraced();
    // A frame above the size the link takes is dropped unread: logged with its size, the first
    // at once and then at most once a second with the number since (a flood of them must not
    // fill the disk).
    void LogDroppedFrame(const std::string& size);
    void LogDroppedFramesUnlogged();
    // The poll failed (an exception, a failed allocation): the connection is closed and its close
    // queued, so the owner learns of it as of any other close.
    void FailConnection(const char* what);
    bool MayRead();
    bool PostDelivery(int delayMs);

    const bool m_websocket;
    const std::shared_ptr<DispatcherTables> m_tables;
    LinkConnectedCallback m_connected;
    LinkReceivedCallback m_received;
    LinkClosedCallback m_closed;
    LinkSieve m_sieve;  // used on the poll thread only
    LinkSupersede m_supersede;  // used on the poll thread only
    size_t m_droppedUnqueued = 0;  // poll thread: taken out by the sieve, not yet queued
    // Poll thread: the received frames traced in the current second, and those only counted. A
    // trace costs far more than a small frame (a call into the system for each), so a flood of
    // them would otherwise go at the traces' pace and the close behind it come minutes late.
    static constexpr unsigned kTracedPerSecond = 50;
    unsigned long long m_traceSecondStart = 0;
    unsigned m_tracedThisSecond = 0;
    unsigned long long m_untraced = 0;
    unsigned long long m_droppedFrameLogAt = 0;  // poll thread: when the last dropped frame was logged
    bool m_droppedFrameLogged = false;
    unsigned long long m_droppedFramesUnlogged = 0;
    std::string m_droppedFrameLast;  // the size of the last one not logged
    LinkDroppedCallback m_dropped;
    std::shared_ptr<ThreadDispatcher> m_dispatcher;
    std::atomic<bool> m_stopping{false};
    std::mutex m_eventLock;
    std::deque<OwnerEvent> m_events;
    // The waiting message of each superseding kind, in m_events (a deque keeps its elements in
    // place while others are added at the back or taken from the front).
    std::map<int, OwnerEvent*> m_waitingOfKind;
    bool m_closeQueued = false;                             // the close is to be delivered or was
    bool m_closePending = false;                            // the close waits for delivery
    bool m_wakePosted = false;                              // a delivery task is on its way
    std::atomic<size_t> m_heldBytes{0};                     // what m_events holds, see kHeldPerEvent
    // The gate last kept the socket unread. Set and read under m_eventLock, with the held bytes it
    // was decided on: the owner that takes the queue below the low mark then always sees the pause
    // and wakes the poll, which would otherwise sleep out its wait.
    bool m_readPaused = false;
    std::shared_ptr<char> m_alive = std::make_shared<char>();  // gone once the client is destroyed
    void* m_workerDone = nullptr;  // manual-reset event set when the poll loop has returned
};
