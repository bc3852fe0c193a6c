#pragma once
// A manual-reset flag with a timed wait: the update handlers' stop event that the run parameters
// hold, and the progress ticker's own stop signal. Same operations as the download engine's event,
// so either can take its place.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace GAMELAUNCHER {

class StopEvent {
  public:
    explicit StopEvent(bool setted = false) : setted_(setted) {}
    void set() {
        std::lock_guard<std::mutex> hold(lock_);
        setted_ = true;
        cond_.notify_all();
    }
    void unset() {
        std::lock_guard<std::mutex> hold(lock_);
        setted_ = false;
    }
    bool isSetted() {
        std::lock_guard<std::mutex> hold(lock_);
        return setted_;
    }
    // Waits until set or the time has passed; returns whether it is set.
    bool wait(int milliseconds) {
        std::unique_lock<std::mutex> hold(lock_);
        cond_.wait_for(hold, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                       [this] { return setted_; });
        return setted_;
    }

  private:
    std::mutex lock_;
    std::condition_variable cond_;
    bool setted_;
};

}  // namespace GAMELAUNCHER
