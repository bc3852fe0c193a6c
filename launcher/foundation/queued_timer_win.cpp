#include "foundation/queued_timer.h"

QueuedTimer::QueuedTimer(std::function<bool(std::function<void()>)> post, std::function<void()> tick)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->post = std::move(post);
    m_shared->tick = std::move(tick);
}

QueuedTimer::~QueuedTimer() { Stop(); }

bool QueuedTimer::Start(unsigned periodMs) {
    Stop();
    m_shared->armed = true;
    if (!CreateTimerQueueTimer(&m_timer, nullptr, &QueuedTimer::Fire, m_shared.get(), periodMs, periodMs,
                               WT_EXECUTEDEFAULT)) {
        m_timer = nullptr;
        m_shared->armed = false;
        return false;
    }
    return true;
}

void QueuedTimer::Stop() {
    m_shared->armed = false;
    if (!m_timer) return;
    // INVALID_HANDLE_VALUE: returns once a callback that runs has ended. The callback only queues a
    // task, so it never waits for this thread.
    DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);
    m_timer = nullptr;
}

void CALLBACK QueuedTimer::Fire(void* param, BOOLEAN) {
    auto* shared = static_cast<Shared*>(param);
    if (!shared->armed || shared->pending.exchange(true)) return;
    // The task holds the shared state: it may run after the timer object has gone (the callback
    // itself runs only while the object lives: Stop waits for it).
    std::shared_ptr<Shared> self = shared->shared_from_this();
    std::function<void()> task = [self]() {
        self->pending = false;
        if (self->armed) self->tick();
    };
    if (!self->post(std::move(task))) self->pending = false;
}
