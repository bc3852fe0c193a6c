#include "disk_writer.h"

namespace tranche {

DiskWriter::~DiskWriter() {
    {
        MonitorLock lock(monitor_);
        stop_ = true;
    }
    monitor_.NotifyAll(kWork);
    if (thread_.joinable()) thread_.join();
}

void DiskWriter::Post(std::function<void()> write, std::function<void()> done) {
    {
        MonitorLock lock(monitor_);
        jobs_.emplace_back(std::move(write), std::move(done));
        ++unfinished_;
        // Started with the first job: a download that writes nothing here needs no thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    monitor_.NotifyOne(kWork);
}

void DiskWriter::WaitIdle() {
    MonitorLock lock(monitor_);
    monitor_.WaitFor(kDone, [this] { return unfinished_ == 0; });
}

void DiskWriter::Wait(const std::function<bool()>& ready) {
    MonitorLock lock(monitor_);
    monitor_.WaitFor(kDone, ready);
}

void DiskWriter::Run() {
    for (;;) {
        std::pair<std::function<void()>, std::function<void()>> job;
        {
            MonitorLock lock(monitor_);
            monitor_.WaitFor(kWork, [this] { return stop_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job.first();
        } catch (...) {
            // done records what the write achieved; an exception must not end the process here.
        }
        {
            MonitorLock lock(monitor_);
            try {
                job.second();
            } catch (...) {
            }
            --unfinished_;
        }
        monitor_.NotifyAll(kDone);
    }
}

}  // namespace tranche
