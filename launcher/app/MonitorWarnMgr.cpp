#include "MonitorWarnMgr.h"

MonitorWarnMgr& MonitorWarnMgr::GetInstance() {
    static MonitorWarnMgr mgr;
    return mgr;
}

void MonitorWarnMgr::Start(const std::vector<std::string>&, const std::string&) {}

void MonitorWarnMgr::Push(const MonitorWarnRecord&) {}

void MonitorWarnMgr::Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) return;
    started_ = false;
    stop_ = true;
    cond_.notify_all();
}

MonitorWarnMgr::~MonitorWarnMgr() { Stop(); }
