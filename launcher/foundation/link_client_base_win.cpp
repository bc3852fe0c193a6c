#include "foundation/link_client_base.h"

#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cwchar>
#include <exception>
#include <new>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/thread_dispatcher.h"

void DebugTrace(const wchar_t* format, ...) {
    if (!format) return;
    wchar_t small[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(small, 1021, format, args);
    va_end(args);
    if (n >= 0 && n < 1021) {
        small[n] = L'\0';
        wcscat(small, L"\r\n");
        OutputDebugStringW(small);
        return;
    }
    // Longer texts: a heap buffer of the needed size.
    va_start(args, format);
    int needed = _vscwprintf(format, args);
    va_end(args);
    if (needed < 0) return;
    std::vector<wchar_t> large(static_cast<size_t>(needed) + 3);
    va_start(args, format);
    _vsnwprintf(large.data(), static_cast<size_t>(needed) + 1, format, args);
    va_end(args);
    large[static_cast<size_t>(needed)] = L'\0';
    wcscat(large.data(), L"\r\n");
    OutputDebugStringW(large.data());
}

std::string TraceExcerpt(const std::string& text) {
    const size_t kShown = 256;
    if (text.size() <= kShown) return text;
    return text.substr(0, kShown) + "... (" + std::to_string(text.size()) + " bytes)";
}

namespace {

// The poll thread's end is signalled on every way out of it.
class WorkerDoneSignal {
public:
    explicit WorkerDoneSignal(HANDLE event) : m_event(event) {}
    ~WorkerDoneSignal() {
        if (m_event) SetEvent(m_event);
    }
    WorkerDoneSignal(const WorkerDoneSignal&) = delete;
    WorkerDoneSignal& operator=(const WorkerDoneSignal&) = delete;

private:
    HANDLE m_event;
};

}  // namespace

LinkClientBase::LinkClientBase(bool websocket, std::shared_ptr<DispatcherTables> tables)
    : m_websocket(websocket), m_tables(std::move(tables)) {}

LinkClientBase::~LinkClientBase() {
    m_stopping = true;
    m_manager.Wakeup();
    if (m_workerDone) {
        // The wake-up ends the poll at once; the longer wait only covers a handler that is
        // blocked on the log lock, so the thread never outlives this object.
        if (WaitForSingleObject(m_workerDone, 600) == WAIT_TIMEOUT) WaitForSingleObject(m_workerDone, 5000);
    }
    // Joins the (ended) poll thread and cancels every event not yet delivered.
    m_dispatcher.reset();
    m_manager.Release();
    if (m_workerDone) CloseHandle(m_workerDone);
}

void LinkClientBase::TakeCallbacks(LinkConnectedCallback connected, LinkReceivedCallback received,
                                   LinkClosedCallback closed) {
    m_connected = std::move(connected);
    m_received = std::move(received);
    m_closed = std::move(closed);
}

linkkit::EventHandler LinkClientBase::Handler() {
    return [this](linkkit::ConnectionId id, int event, std::string& data) { HandleEvent(id, event, data); };
}

void LinkClientBase::SetSieve(LinkSieve sieve, LinkDroppedCallback dropped) {
    m_sieve = std::move(sieve);
    m_dropped = std::move(dropped);
}

void LinkClientBase::SetSupersede(LinkSupersede supersede) { m_supersede = std::move(supersede); }

void LinkClientBase::LogRefusedSend(size_t bytes) {
    WriteLog(L"[LinkClient] a message of %llu bytes was not sent: larger than may wait unsent (%llu bytes).",
             static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(linkkit::kMaxUnsentBytes));
}

bool LinkClientBase::StartWorker() {
    // The dispatcher raises the system's error code when its window or the thread cannot be made;
    // the caller reports a failed connect instead.
    try {
        if (!m_dispatcher) m_dispatcher = std::make_shared<ThreadDispatcher>(m_tables);
        if (!m_workerDone) m_workerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        linkkit::ConnectionId id = m_connection;
        if (id != 0) m_manager.SetReadGate(id, [this] { return MayRead(); });
        m_dispatcher->StartThread([this] { RunPollLoop(); });
    } catch (unsigned long) {
        m_connection = 0;
        return false;
    }
    return true;
}

// Runs on the poll thread until the client is destroyed.
void LinkClientBase::RunPollLoop() {
    WorkerDoneSignal done(m_workerDone);
    while (!m_stopping) {
        bool failed = false;
        try {
            m_manager.Poll(1000);
            FlushDropped();
            if (m_droppedFramesUnlogged > 0 && GetTickCount64() - m_droppedFrameLogAt >= 1000) {
                LogDroppedFramesUnlogged();
            }
        } catch (const std::exception& e) {
            FailConnection(e.what());
            failed = true;
        } catch (...) {
            FailConnection("an unknown exception");
            failed = true;
        }
        try {
            WakeOwner();
        } catch (...) {
            failed = true;  // the post could not be made; the next round tries again
        }
        // Memory may be short for a while: the next round waits a little instead of spinning.
        if (failed && !m_stopping) Sleep(50);
    }
}

void LinkClientBase::FailConnection(const char* what) {
    linkkit::ConnectionId id = m_connection.exchange(0);
    if (id != 0) m_manager.Abort(id);
    QueueClose();
    try {
        WriteLog(L"[LinkClient] the link's poll failed (%hs); the link is closed.", what ? what : "");
    } catch (...) {
    }
}

// Called by the kit (on the poll thread, under its lock) before each poll: whether the socket may
// be read. Past the bound the peer's bytes stay in the socket until the owner has caught up.
bool LinkClientBase::MayRead() {
    std::lock_guard<std::mutex> hold(m_eventLock);
    const size_t held = m_heldBytes;
    const bool paused = m_readPaused ? held > kMaxHeldBytes / 2 : held >= kMaxHeldBytes;
    OnReadGateDecided(paused);
    m_readPaused = paused;
    return !paused;
}

void LinkClientBase::PostToOwner(std::function<void()> task) {
    if (m_dispatcher) m_dispatcher->Post(0, std::move(task));
}

bool LinkClientBase::IsConnected() const {
    linkkit::ConnectionId id = m_connection;
    return id != 0 && m_manager.IsOpen(id);
}

void LinkClientBase::QueueForOwner(EventKind kind, std::string data, int supersede) {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (supersede != 0) {
            auto waiting = m_waitingOfKind.find(supersede);
            if (waiting != m_waitingOfKind.end()) {
                OwnerEvent& older = *waiting->second;
                m_heldBytes += data.size();
                m_heldBytes -= older.data.size();
                older.data = std::move(data);
                return;  // the delivery that will take it is on its way or asked for already
            }
        }
        const size_t cost = data.size() + kHeldPerEvent;
        m_events.push_back(OwnerEvent{kind, std::move(data), 0, supersede});
        m_heldBytes += cost;
        if (supersede != 0) m_waitingOfKind[supersede] = &m_events.back();
    }
    WakeOwner();
}

// A run of dropped messages is one event whose count grows: a flood of them costs no memory.
void LinkClientBase::FlushDropped() {
    const size_t count = m_droppedUnqueued;
    m_droppedUnqueued = 0;
    if (count == 0 || !m_dropped) return;
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (!m_events.empty() && m_events.back().kind == EventKind::kDropped) {
            m_events.back().dropped += count;
        } else {
            m_events.push_back(OwnerEvent{EventKind::kDropped, std::string(), count, 0});
            m_heldBytes += kHeldPerEvent;
        }
    }
    WakeOwner();
}

void LinkClientBase::QueueClose() {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (m_closeQueued) return;
        m_closeQueued = true;
        m_closePending = true;
    }
    try {
        WakeOwner();
    } catch (...) {
        // The poll loop posts the delivery after its next round.
    }
}

bool LinkClientBase::PostDelivery(int delayMs) {
    return m_dispatcher && m_dispatcher->Post(delayMs, [this] { DeliverQueued(); });
}

// Runs on the poll thread: posts one delivery task when events wait and none is on its way.
void LinkClientBase::WakeOwner() {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (m_wakePosted || (m_events.empty() && !m_closePending)) return;
        m_wakePosted = true;
    }
    bool posted = false;
    try {
        posted = PostDelivery(0);
    } catch (...) {
    }
    if (posted) return;
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_wakePosted = false;
}

void LinkClientBase::Deliver(const OwnerEvent& event) {
    // A callback that throws must not cost the events after it (the close among them).
    try {
        switch (event.kind) {
            case EventKind::kConnected: {
                auto callback = m_connected;
                if (callback) callback(true);
                break;
            }
            case EventKind::kReceived: {
                auto callback = m_received;
                if (callback) callback(event.data);
                break;
            }
            case EventKind::kDropped: {
                auto callback = m_dropped;
                if (callback) callback(event.dropped);
                break;
            }
            case EventKind::kClosed: {
                auto callback = m_closed;
                if (callback) callback();
                break;
            }
        }
    } catch (const std::exception& e) {
        WriteLog(L"[LinkClient] a link callback failed: %hs", e.what());
    } catch (...) {
        WriteLog(L"%s", L"[LinkClient] a link callback failed with an unknown exception.");
    }
}

// Runs on the owner thread: one slice of the waiting events, then the task is posted again while
// more wait. Each callback is copied before it is called, so a callback may destroy the client;
// the events after it are then dropped with the client.
void LinkClientBase::DeliverQueued() {
    std::weak_ptr<char> alive = m_alive;
    const auto start = std::chrono::steady_clock::now();
    // A slice is bounded by the time its work takes, not by a count: events of a few bytes go by
    // the thousand, a heavy one alone fills the slice.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kSliceMs)) {
        OwnerEvent event{EventKind::kClosed, std::string(), 0, 0};
        bool wakePoll = false;
        {
            std::lock_guard<std::mutex> hold(m_eventLock);
            if (m_events.empty() && !m_closePending) {
                m_wakePosted = false;
                return;
            }
            if (!m_events.empty()) {
                if (m_events.front().supersede != 0) m_waitingOfKind.erase(m_events.front().supersede);
                event = std::move(m_events.front());
                m_events.pop_front();
                m_heldBytes -= event.data.size() + kHeldPerEvent;
            } else {
                m_closePending = false;
            }
            // Below the low mark again: the poll reads the socket at once rather than at its next
            // round. Decided under the lock the gate decides under, so neither misses the other.
            wakePoll = m_readPaused && m_heldBytes <= kMaxHeldBytes / 2;
        }
        if (wakePoll) m_manager.Wakeup();
        Deliver(event);
        if (alive.expired()) return;
    }
    // More wait: their turn comes after what else the thread has to do. A posted message would go
    // before input, paint and timers, so while any of those wait the next slice comes by timer.
    const bool othersWait = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT | QS_TIMER)) != 0;
    bool posted = false;
    try {
        posted = PostDelivery(othersWait ? 1 : 0);
    } catch (...) {
        // No memory for the task now: the poll thread posts again after its next round.
        posted = false;
    }
    if (posted) return;
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_wakePosted = false;  // the poll thread posts again after its next round
}

void LinkClientBase::TraceReceived(const std::string& data) {
    const unsigned long long now = GetTickCount64();
    if (now - m_traceSecondStart >= 1000) {
        TraceUntraced();
        m_traceSecondStart = now;
        m_tracedThisSecond = 0;
    }
    if (m_tracedThisSecond >= kTracedPerSecond) {
        ++m_untraced;
        return;
    }
    ++m_tracedThisSecond;
    DebugTrace(L"[palvogamews]received: %hs", TraceExcerpt(data).c_str());
}

void LinkClientBase::TraceUntraced() {
    if (m_untraced == 0) return;
    DebugTrace(L"[palvogamews]received %llu more messages, not traced", m_untraced);
    m_untraced = 0;
}

void LinkClientBase::LogDroppedFrame(const std::string& size) {
    const unsigned long long now = GetTickCount64();
    if (m_droppedFrameLogged && now - m_droppedFrameLogAt < 1000) {
        ++m_droppedFramesUnlogged;
        m_droppedFrameLast = size;
        return;
    }
    LogDroppedFramesUnlogged();
    m_droppedFrameLogged = true;
    m_droppedFrameLogAt = now;
    WriteLog(L"[LinkClient] dropped a message of %hs bytes: larger than the link takes.", size.c_str());
}

void LinkClientBase::LogDroppedFramesUnlogged() {
    if (m_droppedFramesUnlogged == 0) return;
    WriteLog(L"[LinkClient] dropped %llu more messages larger than the link takes, the last of %hs bytes.",
             m_droppedFramesUnlogged, m_droppedFrameLast.c_str());
    m_droppedFramesUnlogged = 0;
    m_droppedFrameLogAt = GetTickCount64();
}

// Runs on the poll thread. Each event goes to the connecting thread in the order it happened.
void LinkClientBase::HandleEvent(linkkit::ConnectionId, int event, std::string& data) {
    if (m_stopping) return;
    switch (event) {
        case linkkit::kEventConnect:
            WriteLog(L"%s", L"[handle_event] tcp connect success. ");
            QueueForOwner(EventKind::kConnected, std::string());
            break;
        case linkkit::kEventWsOpen:
            DebugTrace(L"[palvogamews]连接成功");
            QueueForOwner(EventKind::kConnected, std::string());
            break;
        case linkkit::kEventRead:
        case linkkit::kEventWsMessage: {
            // What the sieve takes out is only counted, no trace, no event of its own: the count goes
            // to the owner before the next event and at the end of the poll's round.
            m_droppedUnqueued += m_sieve ? m_sieve(data) : 0;
            if (m_sieve && data.empty()) break;
            FlushDropped();
            if (event == linkkit::kEventWsMessage) TraceReceived(data);
            const int supersede = m_supersede ? m_supersede(data) : 0;
            QueueForOwner(EventKind::kReceived, std::move(data), supersede);
            break;
        }
        case linkkit::kEventWsDropped:
            LogDroppedFrame(data);
            break;
        case linkkit::kEventClose:
            FlushDropped();
            TraceUntraced();
            LogDroppedFramesUnlogged();
            if (m_websocket) DebugTrace(L"[palvogamews]连接断开");
            m_connection = 0;
            QueueClose();
            break;
        default:
            break;
    }
}
