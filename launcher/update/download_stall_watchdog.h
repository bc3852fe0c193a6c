#pragma once
// Stops a package download that has shown no progress for a while (30 seconds in the launcher):
// a server that stops sending without closing the connection would otherwise hold the update in
// "Downloading game..." for good. The stopped attempt then counts as failed.
//
// Check() is called at a steady pace (the run controller's timer); the clock is injected so that
// the rule can be shown without waiting. One rule for every download of an update: the package
// downloads of the incremental handler and the patch download, whether their size is known or not.
#include <cstdint>
#include <functional>
#include <memory>

namespace GAMELAUNCHER {

// Where a download stands, as the download engine last reported it.
struct DownloadProgress {
    long long downloaded = 0;
    long long total = 0;  // the file's size; 0 or less while unknown

    // Every byte has arrived. The engine then checks the file's hash, which reports nothing and
    // takes as long as the file is big (minutes for a large package on a slow disk).
    bool Complete() const { return total > 0 && downloaded >= total; }
};

// A download that the watchdog can watch and stop: what the update handlers offer.
class WatchedDownload {
public:
    virtual bool IsDownloading() = 0;
    virtual DownloadProgress Progress() = 0;
    // Stops the running download only; its attempt then fails.
    virtual void StopDownload() = 0;

protected:
    ~WatchedDownload() = default;
};

class DownloadStallWatchdog {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, steady
    // active: whether a download runs now; progress: where it stands; onStall: stops it.
    DownloadStallWatchdog(std::function<bool()> active, std::function<DownloadProgress()> progress,
                          std::function<void()> onStall, int64_t limitMs = 30000, Clock clock = Clock());

    // True when this call found the download stalled and called onStall. The time counts from the
    // last change of progress, or from the first check that found a download running. A download
    // whose bytes have all arrived is never stalled: stopping its final check would fail every
    // attempt of a large package.
    bool Check();

    static int64_t SteadyMilliseconds();

    // Watches whichever download current() gives (null: none runs) and stops it on a stall.
    static DownloadStallWatchdog Over(std::function<std::shared_ptr<WatchedDownload>()> current,
                                      int64_t limitMs = 30000, Clock clock = Clock());

private:
    std::function<bool()> active_;
    std::function<DownloadProgress()> progress_;
    std::function<void()> onStall_;
    int64_t limitMs_;
    Clock clock_;
    bool watching_ = false;
    long long lastProgress_ = 0;
    int64_t lastChange_ = 0;
};

}  // namespace GAMELAUNCHER
