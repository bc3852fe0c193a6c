#pragma once
// The thread of a download that writes full slice caches to the temporary file, so the transfers
// go on receiving while the disk takes their bytes: with one thread doing both in turn, every
// write of a cache held up every socket, and a lone connection's receive window ran dry.
#include <deque>
#include <functional>
#include <thread>
#include <utility>

#include "monitor.h"

namespace tranche {

class DiskWriter {
public:
    DiskWriter() = default;
    // Runs every job still queued, then ends the thread.
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;

    // Runs write on the writer thread, then done under the writer's lock, so that a Wait that
    // returns sees what done recorded.
    void Post(std::function<void()> write, std::function<void()> done);
    // Blocks until every job posted so far is done. Who hands over a buffer waits for this
    // first: one write at a time, so a disk slower than the network holds up the transfers
    // instead of the memory growing without end.
    void WaitIdle();
    // Blocks until ready() holds; ready runs under the writer's lock, as every job's done does.
    void Wait(const std::function<bool()>& ready);

private:
    void Run();

    // Guards what follows; kWork wakes the writer, kDone those who wait for jobs to end.
    Monitor monitor_;
    static constexpr Monitor::Condition kWork = Monitor::kFirst;
    static constexpr Monitor::Condition kDone = Monitor::kSecond;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
    int unfinished_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace tranche
