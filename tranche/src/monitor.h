#pragma once
// A lock with two conditions to wait on, for the writer thread and the threads that hand it work.
// On Windows it is the system's slim lock and condition variables: under Wine those wait and wake
// in the process (a futex), where the C++ library's condition variable is built on semaphores and
// every wait and wake-up was a round trip to the Wine server (a hand-over and its wake-up took
// some 85 us instead of 16).
#include <memory>

namespace tranche {

class Monitor {
public:
    enum Condition { kFirst = 0, kSecond = 1 };

    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Lock();
    void Unlock();
    // Called with the lock held; returns with it held, after a wake-up of condition (or a
    // spurious one: callers wait in a loop on what they need, as WaitFor does).
    void Wait(Condition condition);
    template <typename Ready>
    void WaitFor(Condition condition, const Ready& ready) {
        while (!ready()) Wait(condition);
    }
    void NotifyOne(Condition condition);
    void NotifyAll(Condition condition);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Holds the monitor's lock for a scope.
class MonitorLock {
public:
    explicit MonitorLock(Monitor& monitor) : monitor_(monitor) { monitor_.Lock(); }
    ~MonitorLock() { monitor_.Unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

private:
    Monitor& monitor_;
};

}  // namespace tranche
