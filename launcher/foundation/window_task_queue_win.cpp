/*
 * Pairs each posted message with a task kept under a lock. Post queues first and takes the task
 * back by its id if posting fails; RunNext takes from the front, so tasks start in the order they
 * were queued.
 */
#include "foundation/window_task_queue.h"

bool WindowTaskQueue::Post(HWND window, UINT message, std::function<void()> task) {
    if (!task) return false;
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        id = ++m_lastId;
        m_tasks.emplace_back(id, std::move(task));
    }
    // Queued before the post: the window's thread may take the message before PostMessage returns.
    if (window && PostMessageW(window, message, 0, 0)) return true;
    // Declared before the lock, so it is destroyed after the unlock: whatever the task's captures
    // do on destruction happens outside the mutex.
    std::function<void()> dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
        if (it->first != id) continue;
        dropped = std::move(it->second);
        m_tasks.erase(it);
        return false;
    }
    return true;  // another program's message had it run already
}

bool WindowTaskQueue::RunNext() {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_tasks.empty()) return false;
        task = std::move(m_tasks.front().second);
        m_tasks.pop_front();
    }
    // Run with the lock released, so the task may itself call Post.
    task();
    return true;
}

void WindowTaskQueue::Clear() {
    // Outlives the lock for the same reason as in Post.
    std::deque<std::pair<uint64_t, std::function<void()>>> dropped;
    std::lock_guard<std::mutex> hold(m_lock);
    dropped.swap(m_tasks);
}

size_t WindowTaskQueue::Waiting() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_tasks.size();
}
