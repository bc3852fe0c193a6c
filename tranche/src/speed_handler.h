#pragma once
// Reports the bytes of the last second, every 1000 ms while the slices run.
#include <future>
#include <memory>

#include "tranche/tranche.h"

namespace tranche {

class SliceManager;

class SpeedHandler {
public:
    // start_count: bytes already present (a resumed download), which are no speed.
    SpeedHandler(long long start_count, const Options* options, std::shared_ptr<SliceManager> slice_manager);
    virtual ~SpeedHandler();

private:
    void Run();

    std::future<void> loop_;
    long long start_count_;
    long long last_count_;
    const Options* options_;
    std::shared_ptr<SliceManager> slice_manager_;
};

}  // namespace tranche
