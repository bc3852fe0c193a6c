#pragma once
// The launcher's progress ticker. While a long step runs (a package download, an unpack, the start
// of the game) it calls the run parameters' progress callback at a steady pace from a thread of its
// own, either reading a ProgressSource (source mode) or counting its own step from a start to an
// end step (timed mode). It also carries a time-out after which it calls the time-out callback.
//
// Of the update record it reads progress_callback(int step, int64 total, int64 downloaded),
// launch_timeout_callback(), status_text_callback(wstring), update_stop_event and extra_stop_event.
//
// Every field that the loop shares with the callers' threads is an atomic or guarded by a lock: the
// run controller, the update run and the download engine's threads all call into a ticker.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "stop_event.h"
#include "update_params.h"

namespace GAMELAUNCHER {

// What a ticker polls in source mode. The implementers keep the values in atomics: the ticker calls
// these from its own thread.
class ProgressSource {
public:
    virtual int GetStep() { return 0; }
    virtual long long GetDownloaded() { return 0; }
    virtual long long GetTotal() { return 0; }

protected:
    ~ProgressSource() = default;
};

class ProgressHandler {
public:
    explicit ProgressHandler(std::shared_ptr<UpdateParams> params);
    virtual ~ProgressHandler();

    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

    void Start(int startStep, int endStep, int intervalMs, int timeoutMs, ProgressSource* source);
    void SetStep(int step);
    void SetText(const std::wstring& text);
    void Stop() { stop_.set(); }
    int GetCurrentStep() const { return step_.load(); }

private:
    void Run(int wait);
    void Cycle();

    std::shared_ptr<UpdateParams> params_;
    StopEvent stop_;
    std::atomic<int> interval_{0};
    std::atomic<int> startStep_{0};
    std::atomic<int> endStep_{0};
    std::atomic<int> step_{0};
    std::atomic<int> timeout_{0};
    std::atomic<long long> downloaded_{0};
    std::atomic<long long> total_{0};
    std::atomic<ProgressSource*> source_{nullptr};
    std::mutex lock_;  // guards launched_, loop_ and text_
    bool launched_ = false;
    std::thread loop_;
    std::wstring text_;
};

}  // namespace GAMELAUNCHER
