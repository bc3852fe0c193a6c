#pragma once
// The monitoring-warning channel. In this launcher no warning leaves the process: start, push and
// stop keep only the synchronisation objects.
#include <atomic>
#include <condition_variable>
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
    void Push(const MonitorWarnRecord& record);
    void Stop();
    ~MonitorWarnMgr();
    bool StopFlag() const { return stop_.load(); }

  private:
    MonitorWarnMgr() = default;
    bool started_ = false;
    std::mutex lock_;
    std::condition_variable cond_;
    std::atomic<bool> stop_{false};
};
