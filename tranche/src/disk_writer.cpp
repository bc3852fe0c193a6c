#include "disk_writer.h"

namespace tranche {

DiskWriter::~DiskWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DiskWriter::Post(std::function<void()> write, std::function<void()> done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.emplace_back(std::move(write), std::move(done));
        ++unfinished_;
        // Started with the first job: a download that writes nothing here needs no thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    work_.notify_one();
}

void DiskWriter::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
}

void DiskWriter::Wait(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, ready);
}

void DiskWriter::Run() {
    for (;;) {
        std::pair<std::function<void()>, std::function<void()>> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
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
            std::lock_guard<std::mutex> lock(mutex_);
            try {
                job.second();
            } catch (...) {
            }
            --unfinished_;
        }
        done_.notify_all();
    }
}

}  // namespace tranche
