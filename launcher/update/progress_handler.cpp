#include "progress_handler.h"

#include <chrono>

namespace GAMELAUNCHER {

ProgressHandler::ProgressHandler(std::shared_ptr<UpdateParams> params) : params_(std::move(params)) {
    // A new ticker clears the stop that an earlier run left set, so its loop does not end at once.
    if (params_) params_->update_stop_event->unset();
}

ProgressHandler::~ProgressHandler() {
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

void ProgressHandler::Start(int startStep, int endStep, int intervalMs, int timeoutMs,
                            ProgressSource* source) {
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

void ProgressHandler::SetStep(int step) {
    if (step_.exchange(step) == step) return;
    if (params_ && params_->progress_callback)
        params_->progress_callback(step, total_.load(), downloaded_.load());
}

void ProgressHandler::SetText(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (text_ == text) return;
        text_ = text;
    }
    if (params_ && params_->status_text_callback) params_->status_text_callback(std::wstring(text));
}

void ProgressHandler::Run(int wait) {
    const auto begin = std::chrono::steady_clock::now();
    if (stop_.wait(wait)) return;
    for (;;) {
        if (stop_.isSetted()) return;
        if (params_->update_stop_event->wait(wait)) return;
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

void ProgressHandler::Cycle() {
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

}  // namespace GAMELAUNCHER
