#pragma once
// One worker thread that runs the account requests of a channel one after the other, in the order
// they were handed in. A request handed in from another thread (the page's commands on the UI
// thread) waits until the worker is idle, so a player's second command starts after the first has
// been answered; a request handed in by a running request (the next link of a chain) is queued
// without waiting, because that wait would be for itself. Requests have their own time limits,
// so the wait is bounded.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace GAMELAUNCHER {

class AccountRequestQueue {
  public:
    AccountRequestQueue();
    // Waits for the running request; requests still queued are dropped.
    ~AccountRequestQueue();
    AccountRequestQueue(const AccountRequestQueue&) = delete;
    AccountRequestQueue& operator=(const AccountRequestQueue&) = delete;

    void Submit(std::function<void()> request);
    // Drops what is queued, waits for the running request and ends the worker; later requests
    // are dropped. The owner calls it before it lets go of what the requests use.
    void Stop();
    // True on the worker thread (inside a request).
    bool OnWorker() const { return std::this_thread::get_id() == m_worker.get_id(); }
    // Waits until nothing runs and nothing is queued (tests).
    void WaitIdle();

  private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_worker;
};

}  // namespace GAMELAUNCHER
