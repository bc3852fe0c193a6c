#pragma once
// Stops a package download that has shown no progress for a while (30 seconds in the launcher):
// a server that stops sending without closing the connection would otherwise hold the update in
// "Downloading game..." for good. The stopped attempt then counts as failed.
//
// Check() is called at a steady pace (the run controller's timer); the clock is injected so that
// the rule can be shown without waiting.
#include <cstdint>
#include <functional>

namespace GAMELAUNCHER {

class DownloadStallWatchdog {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, steady
    // active: whether a download runs now; progress: its bytes so far; onStall: stops it.
    DownloadStallWatchdog(std::function<bool()> active, std::function<long long()> progress,
                          std::function<void()> onStall, int64_t limitMs = 30000, Clock clock = Clock());

    // True when this call found the download stalled and called onStall. The time counts from the
    // last change of progress, or from the first check that found a download running.
    bool Check();

    static int64_t SteadyMilliseconds();

private:
    std::function<bool()> active_;
    std::function<long long()> progress_;
    std::function<void()> onStall_;
    int64_t limitMs_;
    Clock clock_;
    bool watching_ = false;
    long long lastProgress_ = 0;
    int64_t lastChange_ = 0;
};

}  // namespace GAMELAUNCHER
