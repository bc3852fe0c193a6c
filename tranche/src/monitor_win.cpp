// The monitor on Windows: a slim reader/writer lock and condition variables.
#include <windows.h>

#include "monitor.h"

namespace tranche {

struct Monitor::Impl {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE conditions[2] = {CONDITION_VARIABLE_INIT, CONDITION_VARIABLE_INIT};
};

Monitor::Monitor() : impl_(new Impl) {}
Monitor::~Monitor() = default;

void Monitor::Lock() { AcquireSRWLockExclusive(&impl_->lock); }
void Monitor::Unlock() { ReleaseSRWLockExclusive(&impl_->lock); }

void Monitor::Wait(Condition condition) {
    SleepConditionVariableSRW(&impl_->conditions[condition], &impl_->lock, INFINITE, 0);
}

void Monitor::NotifyOne(Condition condition) { WakeConditionVariable(&impl_->conditions[condition]); }
void Monitor::NotifyAll(Condition condition) { WakeAllConditionVariable(&impl_->conditions[condition]); }

}  // namespace tranche
