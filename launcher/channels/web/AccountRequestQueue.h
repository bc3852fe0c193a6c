#pragma once
// One worker thread that runs the account requests of a channel one after the other, in the order
// they were handed in. A request handed in from another thread (the page's commands on the UI
// thread) waits until the worker is idle, so a player's second command starts after the first has
// been answered; a request handed in by a running request (the next link of a chain) is queued
// without waiting, because that wait would be for itself. Requests have their own time limits,
// so the wait is bounded.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace GAMELAUNCHER {

class AccountRequestQueue {
  public:
    // How long the destructor waits for a running request.
    static constexpr std::chrono::milliseconds kStopLimit{5000};

    AccountRequestQueue();
    // Stops as Stop does, within kStopLimit.
    ~AccountRequestQueue();
    AccountRequestQueue(const AccountRequestQueue&) = delete;
    AccountRequestQueue& operator=(const AccountRequestQueue&) = delete;

    void Submit(std::function<void()> request);
    // Drops what is queued and ends the worker once the running request has ended, waiting for it
    // up to the deadline; later requests are dropped. A request still running then finishes on
    // its own (it owns what it uses) and the worker ends after it. True when the worker ended in
    // time. The owner calls it before it lets go of what the requests use.
    bool Stop(std::chrono::steady_clock::time_point deadline);
    // True on the worker thread (inside a request).
    bool OnWorker() const;
    // Waits until nothing runs and nothing is queued (tests).
    void WaitIdle();

  private:
    struct State;
    static void Run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_state;
    std::thread m_worker;
};

}  // namespace GAMELAUNCHER
