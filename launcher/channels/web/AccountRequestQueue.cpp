#include "AccountRequestQueue.h"

namespace GAMELAUNCHER {

AccountRequestQueue::AccountRequestQueue() : m_worker([this] { Run(); }) {}

AccountRequestQueue::~AccountRequestQueue() { Stop(); }

void AccountRequestQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    m_idle.notify_all();
    if (m_worker.joinable() && !OnWorker()) m_worker.join();
}

void AccountRequestQueue::Submit(std::function<void()> request) {
    if (!request) return;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!OnWorker()) m_idle.wait(lock, [this] { return m_stop || (!m_busy && m_queue.empty()); });
    if (m_stop) return;
    m_queue.push_back(std::move(request));
    lock.unlock();
    m_wake.notify_one();
}

void AccountRequestQueue::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_stop || (!m_busy && m_queue.empty()); });
}

void AccountRequestQueue::Run() {
    for (;;) {
        std::function<void()> request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
        }
        // Nothing may leave a thread entry: a throwing request is one that failed.
        try {
            request();
        } catch (...) {
        }
        request = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

}  // namespace GAMELAUNCHER
