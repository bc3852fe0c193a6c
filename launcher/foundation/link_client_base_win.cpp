#include "foundation/link_client_base.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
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
    return [this](linkkit::ConnectionId id, int event, const std::string& data) { HandleEvent(id, event, data); };
}

bool LinkClientBase::StartWorker() {
    // The dispatcher raises the system's error code when its window or the thread cannot be made;
    // the caller reports a failed connect instead.
    try {
        if (!m_dispatcher) m_dispatcher = std::make_shared<ThreadDispatcher>(m_tables);
        if (!m_workerDone) m_workerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_dispatcher->StartThread([this] {
            while (!m_stopping) {
                m_manager.Poll(1000);
                WakeOwner();
            }
            if (m_workerDone) SetEvent(m_workerDone);
        });
    } catch (unsigned long) {
        m_connection = 0;
        return false;
    }
    return true;
}

void LinkClientBase::PostToOwner(std::function<void()> task) {
    if (m_dispatcher) m_dispatcher->Post(0, std::move(task));
}

bool LinkClientBase::IsConnected() const {
    linkkit::ConnectionId id = m_connection;
    return id != 0 && m_manager.IsOpen(id);
}

void LinkClientBase::QueueForOwner(EventKind kind, std::string data) {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_events.push_back(OwnerEvent{kind, std::move(data)});
    }
    WakeOwner();
}

// Runs on the poll thread: posts one delivery task when events wait and none is on its way.
void LinkClientBase::WakeOwner() {
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        if (m_wakePosted || m_events.empty()) return;
        m_wakePosted = true;
    }
    if (m_dispatcher && m_dispatcher->Post(0, [this] { DeliverQueued(); })) return;
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_wakePosted = false;
}

// Runs on the owner thread. Each callback is copied before it is called, so a callback may
// destroy the client; the events after it are then dropped with the client.
void LinkClientBase::DeliverQueued() {
    std::deque<OwnerEvent> batch;
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        batch.swap(m_events);
        m_wakePosted = false;
    }
    std::weak_ptr<char> alive = m_alive;
    for (OwnerEvent& event : batch) {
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
            case EventKind::kClosed: {
                auto callback = m_closed;
                if (callback) callback();
                break;
            }
        }
        if (alive.expired()) return;
    }
}

// Runs on the poll thread. Each event goes to the connecting thread in the order it happened.
void LinkClientBase::HandleEvent(linkkit::ConnectionId, int event, const std::string& data) {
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
        case linkkit::kEventWsMessage:
            if (event == linkkit::kEventWsMessage) DebugTrace(L"[palvogamews]received: %hs", data.c_str());
            QueueForOwner(EventKind::kReceived, data);
            break;
        case linkkit::kEventClose:
            if (m_websocket) DebugTrace(L"[palvogamews]连接断开");
            m_connection = 0;
            QueueForOwner(EventKind::kClosed, std::string());
            break;
        default:
            break;
    }
}
