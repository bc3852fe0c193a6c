#pragma once
// Work that any thread hands to a window's thread. Any program of the session can post any message
// with any value to any of our windows, so the message carries nothing: the task waits here, and
// the window runs the oldest waiting task when the message arrives. A message that finds nothing
// waiting (another program's) does nothing; tasks that never ran are freed with the queue, unrun.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class WindowTaskQueue {
  public:
    WindowTaskQueue() = default;
    WindowTaskQueue(const WindowTaskQueue&) = delete;
    WindowTaskQueue& operator=(const WindowTaskQueue&) = delete;

    // Queues the task and posts message, both parameters 0, to window. Any thread. False, and the
    // task dropped unrun, when the message could not be posted (the window is gone).
    bool Post(HWND window, UINT message, std::function<void()> task);
    // Runs the oldest waiting task; false when none waited. On the window's thread, at the message.
    bool RunNext();
    // Drops every waiting task unrun (the window goes).
    void Clear();
    size_t Waiting() const;

  private:
    mutable std::mutex m_lock;
    std::deque<std::pair<uint64_t, std::function<void()>>> m_tasks;
    uint64_t m_lastId = 0;
};
