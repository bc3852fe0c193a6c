/*
 * Implements a manual-reset flag that threads can wait on. The flag, its mutex and its condition
 * variable share one heap record, and after construction the flag is touched only under that
 * mutex.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tranche/tranche.h"

namespace tranche {

struct Event::Record {
    bool flag;
    std::mutex mutex;
    std::condition_variable cv;
};

Event::Event(bool setted) : record_(new Record{setted, {}, {}}) {}

Event::~Event() { delete record_; }

void Event::set() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->flag = true;
    record_->cv.notify_all();
}

void Event::unset() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    record_->flag = false;
    record_->cv.notify_all();
}

bool Event::isSetted() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->flag;
}

// Zero or a negative time only polls: the current flag comes back without blocking.
bool Event::wait(int millseconds) {
    std::unique_lock<std::mutex> lock(record_->mutex);
    if (millseconds <= 0) return record_->flag;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millseconds);
    // The predicate absorbs spurious wake-ups and the notification that unset sends.
    record_->cv.wait_until(lock, deadline, [this] { return record_->flag; });
    return record_->flag;
}

}  // namespace tranche
