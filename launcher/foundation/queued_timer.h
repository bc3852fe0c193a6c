#pragma once
// A periodic timer whose ticks reach a window's thread as queued tasks, never as WM_TIMER: any
// program of the session can post a window WM_TIMER with any id, but only this process queues
// tasks. The timer runs on the system's timer queue; each tick hands one task to the given post
// function (a window task queue's, such as the run controller's PostToUi), and a tick that finds
// the previous one still waiting adds none, so a busy window thread never piles them up.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

class QueuedTimer {
  public:
    // post queues a task for the window's thread (from the timer's thread); tick runs there.
    QueuedTimer(std::function<bool(std::function<void()>)> post, std::function<void()> tick);
    ~QueuedTimer();
    QueuedTimer(const QueuedTimer&) = delete;
    QueuedTimer& operator=(const QueuedTimer&) = delete;

    // Starts (or restarts) the ticks every periodMs. False when the system refused the timer.
    bool Start(unsigned periodMs);
    // Stops the ticks; waits for a tick being handed over. A tick still waiting in the queue does
    // nothing when it runs.
    void Stop();
    bool Running() const { return m_timer != nullptr; }

  private:
    struct Shared : std::enable_shared_from_this<Shared> {
        std::function<bool(std::function<void()>)> post;
        std::function<void()> tick;
        std::atomic<bool> armed{false};
        std::atomic<bool> pending{false};
    };
    static void CALLBACK Fire(void* shared, BOOLEAN);

    std::shared_ptr<Shared> m_shared;
    HANDLE m_timer = nullptr;
};
