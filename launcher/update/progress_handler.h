#pragma once
// The launcher's progress ticker. While a long step runs (a package download, an unpack, the start
// of the game) it calls the run parameters' progress callback at a steady pace from a thread of its
// own, either reading a ProgressSource (source mode) or counting its own step from a start to an
// end step (timed mode). It also carries a time-out after which it calls the time-out callback.
//
// The ticker is written over the run-parameters record type, so that it only needs these members:
// progress_callback(int step, int64 total, int64 downloaded), launch_timeout_callback(),
// status_text_callback(wstring), update_stop_event and extra_stop_event (events with set, unset,
// isSetted and wait(ms)). ProgressHandler is the ticker over GAMELAUNCHER::ChannelParams.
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

template <class Params>
class BasicProgressHandler {
public:
    explicit BasicProgressHandler(std::shared_ptr<Params> params) : params_(std::move(params)) {
        // A new ticker clears the stop that an earlier run left set, so its loop does not end at once.
        if (params_) params_->update_stop_event.unset();
    }

    virtual ~BasicProgressHandler() {
        std::lock_guard<std::mutex> hold(lock_);
        if (!loop_.joinable()) return;
        // A ticker dropped by its own time-out callback must not wait for itself; its loop touches
        // nothing of the ticker after that callback.
        if (std::this_thread::get_id() == loop_.get_id()) {
            loop_.detach();
        } else {
            // Joined rather than waited on through a future: the thread is then fully gone, and a
            // process that exits right after does not meet a thread still winding down.
            loop_.join();
        }
    }

    BasicProgressHandler(const BasicProgressHandler&) = delete;
    BasicProgressHandler& operator=(const BasicProgressHandler&) = delete;

    void Start(int startStep, int endStep, int intervalMs, int timeoutMs, ProgressSource* source) {
        endStep_ = endStep;
        source_ = source;
        interval_ = intervalMs;
        startStep_ = startStep;
        step_ = startStep;
        timeout_ = timeoutMs;
        stop_.unset();
        if (!params_) return;
        std::lock_guard<std::mutex> hold(lock_);
        // One loop in a ticker's life; a running one picks up the new steps, time-out and source but
        // keeps the interval of the call that launched it (taken here, not when the thread runs).
        if (launched_) return;
        launched_ = true;
        const int wait = intervalMs > 0 ? intervalMs : 500;
        loop_ = std::thread([this, wait] { Run(wait); });
    }

    void SetStep(int step) {
        if (step_.exchange(step) == step) return;
        if (params_ && params_->progress_callback) params_->progress_callback(step, total_.load(), downloaded_.load());
    }

    void SetText(const std::wstring& text) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (text_ == text) return;
            text_ = text;
        }
        if (params_ && params_->status_text_callback) params_->status_text_callback(std::wstring(text));
    }

    void Stop() { stop_.set(); }

    int GetCurrentStep() const { return step_.load(); }

private:
    void Run(int wait) {
        const auto begin = std::chrono::steady_clock::now();
        if (stop_.wait(wait)) return;
        for (;;) {
            if (stop_.isSetted()) return;
            if (params_->update_stop_event.wait(wait)) return;
            if (params_->extra_stop_event && params_->extra_stop_event->isSetted()) return;
            const int timeout = timeout_.load();
            if (timeout > 0 && std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(timeout)) {
                if (params_->launch_timeout_callback) params_->launch_timeout_callback();
                return;
            }
            Cycle();
            if (stop_.wait(wait)) return;
        }
    }

    void Cycle() {
        if (!params_->progress_callback) return;
        const int end = endStep_.load();
        if (end > 0 && end > startStep_.load()) {
            const int next = step_.load() + 1;
            if (next > end) return;
            step_ = next;
        } else {
            ProgressSource* source = source_.load();
            if (source) {
                step_ = source->GetStep();
                downloaded_ = source->GetDownloaded();
                total_ = source->GetTotal();
            }
            if (total_.load() <= 0) return;
        }
        params_->progress_callback(step_.load(), total_.load(), downloaded_.load());
    }

    std::shared_ptr<Params> params_;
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
