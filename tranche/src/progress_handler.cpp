#include "progress_handler.h"

#include "slice_manager.h"

namespace tranche {

ProgressHandler::ProgressHandler(const Options* options, std::shared_ptr<SliceManager> slice_manager)
    : options_(options), slice_manager_(std::move(slice_manager)) {
    if (options_ && slice_manager_) loop_ = std::async(std::launch::async, [this] { Run(); });
}

ProgressHandler::~ProgressHandler() {
    if (loop_.valid()) loop_.wait();
    slice_manager_.reset();
}

void ProgressHandler::Run() {
    for (;;) {
        if (options_->internal_stop_event->wait(500)) return;
        if (options_->user_stop_event && options_->user_stop_event->isSetted()) return;
        if (slice_manager_) Report(options_, *slice_manager_);
    }
}

void ProgressHandler::Report(const Options* options, const SliceManager& slice_manager) {
    if (!options->progress_functor) return;
    try {
        options->progress_functor(slice_manager.FileSize(), slice_manager.TotalDownloaded());
    } catch (...) {
        // A throwing callback must not end the process from this thread.
    }
}

}  // namespace tranche
