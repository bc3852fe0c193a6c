#pragma once
// The monitoring-warning channel. In this launcher no warning leaves the process: start, push and
// stop keep only the synchronisation objects. An observer (tests) sees every record pushed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct MonitorWarnRecord {
    std::string texts[16];
};

class MonitorWarnMgr {
  public:
    static MonitorWarnMgr& GetInstance();
    void Start(const std::vector<std::string>& config, const std::string& collectUrl);
    // Accepts a record from any thread; it goes nowhere but to the observer.
    void Push(const MonitorWarnRecord& record);
    // Called with each record pushed, on the pushing thread; null removes it.
    using Observer = std::function<void(const MonitorWarnRecord&)>;
    void SetObserver(Observer observer);
    void Stop();
    ~MonitorWarnMgr();
    bool StopFlag() const { return stop_.load(); }

  private:
    MonitorWarnMgr() = default;
    bool started_ = false;
    std::mutex lock_;
    std::condition_variable cond_;
    std::atomic<bool> stop_{false};
    std::mutex observerLock_;
    Observer observer_;
};
