/*
 * Maps the counts of two phases onto one bar; both go through Offer, which compares each with the
 * last report and drops repeats and those that come too soon.
 */
#include "install_progress.h"

#include <algorithm>
#include <utility>

namespace GAMELAUNCHER {

InstallProgress::InstallProgress(Report report, std::chrono::milliseconds interval, Clock clock)
    : report_(std::move(report)), interval_(interval), clock_(std::move(clock)) {}

void InstallProgress::Unpacked(uint64_t done, uint64_t total) {
    if (total == 0) return;
    done = std::min(done, total);
    Offer(static_cast<int>(done * kUnpackShare / total), done, total, false);
}

void InstallProgress::Moved(uint64_t done, uint64_t total) {
    if (total == 0) {
        Offer(100, 0, 0, true);
        return;
    }
    done = std::min(done, total);
    // 50 of 200 units give 70 + 50 * 30 / 200 = 77, the half rounded down.
    Offer(kUnpackShare + static_cast<int>(done * (100 - kUnpackShare) / total), done, total, done == total);
}

void InstallProgress::Offer(int step, uint64_t done, uint64_t total, bool last) {
    step = std::max(step, lastStep_);
    if (reported_ && step == lastStep_ && done == lastDone_ && total == lastTotal_) return;
    const auto now = clock_();
    // A dropped offer leaves the last* fields alone, so the next is measured against what was
    // really reported.
    if (reported_ && !last && now - lastTime_ < interval_) return;
    reported_ = true;
    lastTime_ = now;
    lastStep_ = step;
    lastDone_ = done;
    lastTotal_ = total;
    if (report_) report_(step, done, total);
}

}  // namespace GAMELAUNCHER
