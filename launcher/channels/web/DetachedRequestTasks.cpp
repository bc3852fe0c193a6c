/*
 * Runs each task on its own detached thread and counts the running ones in a State block. Start
 * counts up, the thread counts down when its task ends, and Stop and WaitIdle sleep until the
 * count is 0. The threads share ownership of the block and never touch the object, so they may end
 * after it.
 */
#include "DetachedRequestTasks.h"

#include <chrono>
#include <thread>

namespace GAMELAUNCHER {

DetachedRequestTasks::DetachedRequestTasks() : m_state(std::make_shared<State>()) {}

bool DetachedRequestTasks::Start(std::function<void()> task) {
    std::shared_ptr<State> state = m_state;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->stopped || !task) return false;
        // Counted before the thread exists, under the lock that checked stopped; otherwise a Stop
        // in between would see 0 and report idle.
        ++state->running;
    }
    auto finish = [state] {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            --state->running;
        }
        state->idle.notify_all();
    };
    try {
        std::thread([task, finish] {
            // A thread entry: nothing may leave it.
            try {
                task();
            } catch (...) {
            }
            finish();
        }).detach();
    } catch (...) {
        // No thread will count this task down, so it is done here; waiters would otherwise run to
        // their deadline.
        finish();
        return false;
    }
    return true;
}

bool DetachedRequestTasks::Stop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->stopped = true;
    return m_state->idle.wait_until(lock, deadline, [&] { return m_state->running == 0; });
}

bool DetachedRequestTasks::WaitIdle(unsigned ms) {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->idle.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_state->running == 0; });
}

}  // namespace GAMELAUNCHER
