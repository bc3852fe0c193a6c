/*
 * Hands each pushed record to the one registered observer, on the pushing thread, and drops it
 * when none is set. The observer has a lock of its own, separate from the one Stop takes.
 */
#include "MonitorWarnMgr.h"

MonitorWarnMgr& MonitorWarnMgr::GetInstance() {
    static MonitorWarnMgr mgr;
    return mgr;
}

void MonitorWarnMgr::Start(const std::vector<std::string>&, const std::string&) {}

void MonitorWarnMgr::Push(const MonitorWarnRecord& record) {
    Observer observer;
    {
        std::lock_guard<std::mutex> hold(observerLock_);
        // Copied so that the call below runs without the lock; an observer may then call
        // SetObserver without a deadlock.
        observer = observer_;
    }
    if (!observer) return;
    // Pushed from request threads: an observer's failure stays here.
    try {
        observer(record);
    } catch (...) {
    }
}

void MonitorWarnMgr::SetObserver(Observer observer) {
    std::lock_guard<std::mutex> hold(observerLock_);
    observer_ = std::move(observer);
}

void MonitorWarnMgr::Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    started_ = false;
    stop_ = true;
    cond_.notify_all();
}

MonitorWarnMgr::~MonitorWarnMgr() { Stop(); }
