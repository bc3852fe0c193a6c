/*
 * Runs requests one by one on a single thread, with a mutex guarding the queue and its flags.
 * Submit wakes the worker through one condition, and the worker reports back through the other, on
 * which Submit, WaitIdle and Stop wait. The state is shared with the thread, so it outlives the
 * queue object when Stop has to leave a request running.
 */
#include "AccountRequestQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace GAMELAUNCHER {

// What the worker uses: shared with it, so a worker left to finish a request after Stop never
// reaches into a queue that is gone.
struct AccountRequestQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    bool stop = false;
    bool ended = false;
    std::thread::id worker;
};

AccountRequestQueue::AccountRequestQueue() : m_state(std::make_shared<State>()) {
    std::shared_ptr<State> state = m_state;
    // Run needs this mutex before its first request, so no request can run before the worker's id
    // is stored.
    std::lock_guard<std::mutex> lock(state->mutex);
    m_worker = std::thread([state] { Run(state); });
    state->worker = m_worker.get_id();
}

AccountRequestQueue::~AccountRequestQueue() { Stop(std::chrono::steady_clock::now() + kStopLimit); }

bool AccountRequestQueue::OnWorker() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return std::this_thread::get_id() == m_state->worker;
}

bool AccountRequestQueue::Stop(std::chrono::steady_clock::time_point deadline) {
    // Declared outside the locked block so that dropped requests, and whatever they captured, are
    // destroyed after the mutex is free.
    std::deque<std::function<void()>> dropped;
    bool ended = true;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
        dropped.swap(m_state->queue);
        m_state->wake.notify_all();
        m_state->idle.notify_all();
        // A request that calls Stop cannot wait for its own end; it gets true at once and the
        // thread is detached below.
        if (std::this_thread::get_id() != m_state->worker)
            ended = m_state->idle.wait_until(lock, deadline, [this] { return m_state->ended; });
    }
    if (!m_worker.joinable()) return ended;
    if (std::this_thread::get_id() == m_worker.get_id() || !ended)
        m_worker.detach();
    else
        m_worker.join();
    return ended;
}

void AccountRequestQueue::Submit(std::function<void()> request) {
    if (!request) return;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    State& s = *m_state;
    // A stop also ends this wait; otherwise a caller blocked here would hang once the worker has
    // left.
    if (std::this_thread::get_id() != s.worker) s.idle.wait(lock, [&s] { return s.stop || (!s.busy && s.queue.empty()); });
    if (s.stop) return;
    s.queue.push_back(std::move(request));
    lock.unlock();
    s.wake.notify_one();
}

void AccountRequestQueue::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    State& s = *m_state;
    s.idle.wait(lock, [&s] { return s.stop || (!s.busy && s.queue.empty()); });
}

void AccountRequestQueue::Run(const std::shared_ptr<State>& state) {
    State& s = *state;
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wake.wait(lock, [&s] { return s.stop || !s.queue.empty(); });
            if (s.stop) break;
            request = std::move(s.queue.front());
            s.queue.pop_front();
            s.busy = true;
        }
        // Nothing may leave a thread entry: a throwing request is one that failed.
        try {
            request();
        } catch (...) {
        }
        // Releases what the request captured before the queue is reported idle, so a waiter never
        // resumes while those objects are still held.
        request = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.busy = false;
        }
        s.idle.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.ended = true;
    }
    s.idle.notify_all();
}

}  // namespace GAMELAUNCHER
