/*
 * Measures download speed on a background thread that wakes every 1000 ms and hands the growth of
 * the slice manager's total to the caller's callback. The loop ends once a stop event is set; the
 * destructor only waits for that, so an event must be set before destruction.
 */
#include "speed_handler.h"

#include "slice_manager.h"

namespace tranche {

SpeedHandler::SpeedHandler(long long start_count, const Options* options, std::shared_ptr<SliceManager> slice_manager)
    : start_count_(start_count), last_count_(start_count), options_(options), slice_manager_(std::move(slice_manager)) {
    // Started in the body, when every member the loop reads is set.
    if (options_ && slice_manager_) loop_ = std::async(std::launch::async, [this] { Run(); });
}

SpeedHandler::~SpeedHandler() {
    if (loop_.valid()) loop_.wait();
    slice_manager_.reset();
}

void SpeedHandler::Run() {
    last_count_ = start_count_;
    for (;;) {
        if (options_->internal_stop_event->wait(1000)) return;
        if (options_->user_stop_event && options_->user_stop_event->isSetted()) return;
        if (!slice_manager_) continue;
        long long now = slice_manager_->TotalDownloaded();
        // Dropped bytes of a failed slice lower the count: report nothing until it passes its peak.
        if (now < last_count_) continue;
        if (options_->speed_functor) {
            try {
                // Totals of 1000, 800 and 1500 give one report of 500.
                options_->speed_functor(now - last_count_);
            } catch (...) {
            }
        }
        last_count_ = now;
    }
}

}  // namespace tranche
