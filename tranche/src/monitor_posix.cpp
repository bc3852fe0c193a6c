// The monitor elsewhere than on Windows: the C++ library's mutex and condition variables.
#include <condition_variable>
#include <mutex>

#include "monitor.h"

namespace tranche {

struct Monitor::Impl {
    std::mutex mutex;
    std::condition_variable conditions[2];
};

Monitor::Monitor() : impl_(new Impl) {}
Monitor::~Monitor() = default;

void Monitor::Lock() { impl_->mutex.lock(); }
void Monitor::Unlock() { impl_->mutex.unlock(); }

void Monitor::Wait(Condition condition) {
    // The caller holds the lock: adopt it for the wait and hand it back held.
    std::unique_lock<std::mutex> lock(impl_->mutex, std::adopt_lock);
    impl_->conditions[condition].wait(lock);
    lock.release();
}

void Monitor::NotifyOne(Condition condition) { impl_->conditions[condition].notify_one(); }
void Monitor::NotifyAll(Condition condition) { impl_->conditions[condition].notify_all(); }

}  // namespace tranche
