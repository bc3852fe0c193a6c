#include "bounded_call_queue.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// An event handle owned for as long as anyone (the queue, its thread, a waiter) needs it.
struct Event {
    explicit Event(bool manualReset) : handle(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~Event() {
        if (handle) CloseHandle(handle);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE handle;
};

void ServeQueuedMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

struct BoundedCallQueue::Ticket {
    std::function<void()> call;
    DWORD limitMs = 0;
    Event done{true};
    bool started = false;  // under the state's lock
    bool finished = false;
};

struct BoundedCallQueue::State {
    mutable std::mutex lock;
    std::deque<std::shared_ptr<Ticket>> queue;
    Event wake{false};
    bool threadMade = false;
    bool stopping = false;
    mutable bool hung = false;
    std::shared_ptr<Ticket> running;
    ULONGLONG runningSince = 0;

    bool HungLocked() const {
        if (!hung && running && GetTickCount64() - runningSince > running->limitMs) hung = true;
        return hung;
    }
};

BoundedCallQueue::BoundedCallQueue() : state_(std::make_shared<State>()) {}

BoundedCallQueue::~BoundedCallQueue() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->stopping = true;
        for (const auto& t : state_->queue) SetEvent(t->done.handle);
        state_->queue.clear();
    }
    // A running call is left to the thread, which holds the state itself and nothing of this
    // object: the end of its owner never waits for a library.
    SetEvent(state_->wake.handle);
}

bool BoundedCallQueue::IsHung() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->HungLocked();
}

std::shared_ptr<BoundedCallQueue::Ticket> BoundedCallQueue::Queue(std::function<void()> call, DWORD limitMs) {
    auto ticket = std::make_shared<Ticket>();
    ticket->call = std::move(call);
    ticket->limitMs = limitMs;
    if (!ticket->done.handle || !state_->wake.handle) return nullptr;
    std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->stopping || state_->HungLocked()) return nullptr;
    if (!state_->threadMade) {
        try {
            std::thread(&BoundedCallQueue::Serve, state_).detach();
        } catch (const std::system_error&) {
            return nullptr;
        }
        state_->threadMade = true;
    }
    state_->queue.push_back(ticket);
    SetEvent(state_->wake.handle);
    return ticket;
}

bool BoundedCallQueue::Post(std::function<void()> call, DWORD limitMs) {
    return Queue(std::move(call), limitMs) != nullptr;
}

BoundedCallQueue::Outcome BoundedCallQueue::Call(std::function<void()> call, DWORD limitMs, DWORD waitMs) {
    const ULONGLONG asked = GetTickCount64();
    std::shared_ptr<Ticket> ticket = Queue(std::move(call), limitMs);
    if (!ticket) return Outcome::NotCalled;
    HANDLE done = ticket->done.handle;
    for (;;) {
        // Short slices: a call ahead of this one may pass its limit while this one waits.
        const DWORD r = MsgWaitForMultipleObjects(1, &done, FALSE, 50, QS_SENDMESSAGE);
        {
            std::lock_guard<std::mutex> hold(state_->lock);
            if (ticket->finished) return Outcome::Returned;
            if (r == WAIT_OBJECT_0 && !ticket->started) return Outcome::NotCalled;
            if (state_->HungLocked()) return ticket->started ? Outcome::Late : Outcome::NotCalled;
            if (waitMs != INFINITE && GetTickCount64() - asked >= waitMs) {
                if (ticket->started) return Outcome::Late;
                for (auto it = state_->queue.begin(); it != state_->queue.end(); ++it) {
                    if (*it != ticket) continue;
                    state_->queue.erase(it);
                    break;
                }
                return Outcome::NotCalled;
            }
        }
        if (r == WAIT_OBJECT_0 + 1) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
}

void BoundedCallQueue::Serve(std::shared_ptr<State> state) {
    for (;;) {
        std::shared_ptr<Ticket> ticket;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            if (state->stopping) return;
            if (state->hung) {
                // Nothing behind a hung call is made; whoever waits learns it at once.
                for (const auto& t : state->queue) SetEvent(t->done.handle);
                state->queue.clear();
                return;
            }
            if (!state->queue.empty()) {
                ticket = state->queue.front();
                state->queue.pop_front();
                ticket->started = true;
                state->running = ticket;
                state->runningSince = GetTickCount64();
            }
        }
        if (!ticket) {
            HANDLE wake = state->wake.handle;
            if (MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
                ServeQueuedMessages();
            continue;
        }
        try {
            ticket->call();
        } catch (...) {
            // Nothing may escape a thread's entry; the caller sees the call as made.
        }
        {
            std::lock_guard<std::mutex> hold(state->lock);
            state->HungLocked();  // a call that returned past its limit still marks the library
            ticket->finished = !state->hung;
            state->running.reset();
            ticket->call = nullptr;
        }
        SetEvent(ticket->done.handle);
    }
}
