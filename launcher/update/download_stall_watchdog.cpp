/*
 * Decides from periodic checks whether a running download has stalled, and stops it once. Check
 * compares the reported byte count with the one it remembered and measures how long it has stayed
 * the same. Over builds the three callbacks from a function that gives the current download.
 * Nothing here locks, so calls to Check must not overlap.
 */
#include "download_stall_watchdog.h"

#include <chrono>
#include <utility>

namespace GAMELAUNCHER {

DownloadStallWatchdog::DownloadStallWatchdog(std::function<bool()> active,
                                             std::function<DownloadProgress()> progress,
                                             std::function<void()> onStall, int64_t limitMs, Clock clock)
    : active_(std::move(active)),
      progress_(std::move(progress)),
      onStall_(std::move(onStall)),
      limitMs_(limitMs),
      clock_(clock ? std::move(clock) : Clock(&DownloadStallWatchdog::SteadyMilliseconds)) {}

int64_t DownloadStallWatchdog::SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

DownloadStallWatchdog DownloadStallWatchdog::Over(std::function<std::shared_ptr<WatchedDownload>()> current,
                                                 int64_t limitMs, Clock clock) {
    return DownloadStallWatchdog(
        [current] {
            // The local pointer keeps the download alive during the call. Each callback asks anew,
            // so a download replaced between checks is picked up.
            std::shared_ptr<WatchedDownload> d = current();
            return d && d->IsDownloading();
        },
        [current] {
            std::shared_ptr<WatchedDownload> d = current();
            return d ? d->Progress() : DownloadProgress();
        },
        [current] {
            if (std::shared_ptr<WatchedDownload> d = current()) d->StopDownload();
        },
        limitMs, std::move(clock));
}

bool DownloadStallWatchdog::Check() {
    const int64_t now = clock_();
    if (!active_ || !active_()) {
        watching_ = false;
        return false;
    }
    const DownloadProgress progress = progress_ ? progress_() : DownloadProgress();
    // Any difference restarts the time, also a smaller count when another file begins.
    if (!watching_ || progress.downloaded != lastProgress_ || progress.Complete()) {
        watching_ = true;
        lastProgress_ = progress.downloaded;
        lastChange_ = now;
        return false;
    }
    // With a limit of 30000, a count first seen at 1000 and unchanged passes at 30999 (29999
    // elapsed) and is stopped at 31000.
    if (now - lastChange_ < limitMs_) return false;
    // One stop per stall: the next attempt is watched from its own start.
    watching_ = false;
    if (onStall_) onStall_();
    return true;
}

}  // namespace GAMELAUNCHER
