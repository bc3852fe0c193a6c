#pragma once
// Runs each request of a channel on a thread of its own, detached at once, so that requests may
// overlap and none waits for another. A task owns what it uses (copies and shared pointers, never
// a pointer to the channel), so it may outlive the channel; once the owner has stopped the group,
// nothing new starts.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace GAMELAUNCHER {

class DetachedRequestTasks {
  public:
    DetachedRequestTasks();

    // Starts the task on a new thread; false (the task dropped) after Stop or when no thread can
    // be made. A task's exception ends only the task.
    bool Start(std::function<void()> task);
    // Later tasks are dropped; waits up to the deadline for the running ones, which otherwise end
    // on their own. True when none runs.
    bool Stop(std::chrono::steady_clock::time_point deadline);
    // Waits up to ms until no task runs (tests); true when none does.
    bool WaitIdle(unsigned ms);

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        bool stopped = false;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace GAMELAUNCHER
