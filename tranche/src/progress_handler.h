#pragma once
// Reports the total and the downloaded byte count every 500 ms while the slices run.
#include <future>
#include <memory>

#include "tranche/tranche.h"

namespace tranche {

class SliceManager;

class ProgressHandler {
public:
    ProgressHandler(const Options* options, std::shared_ptr<SliceManager> slice_manager);
    // Waits until the loop has ended (it ends when the internal or the caller's stop event is set).
    virtual ~ProgressHandler();

    // One report of the manager's total and downloaded bytes to the caller's progress functor.
    static void Report(const Options* options, const SliceManager& slice_manager);

private:
    void Run();

    std::future<void> loop_;
    const Options* options_;
    std::shared_ptr<SliceManager> slice_manager_;
};

}  // namespace tranche
