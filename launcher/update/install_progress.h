#pragma once
// The progress bar of one install of a package: its unpack fills the first part of the bar, the
// moves into the game folder and the clean-up after them the rest, so the bar keeps moving while
// tens of thousands of files are moved and never goes back. Reports reach the receiver at most
// once per interval (the last one of the install always).
#include <chrono>
#include <cstdint>
#include <functional>

namespace GAMELAUNCHER {

class InstallProgress {
public:
    // step of the bar (0 to 100), and units done of all units of the current phase.
    using Report = std::function<void(int step, uint64_t done, uint64_t total)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The part of the bar the unpack fills.
    static constexpr int kUnpackShare = 70;

    explicit InstallProgress(Report report, std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                             Clock clock = &std::chrono::steady_clock::now);

    // Entries unpacked of all entries.
    void Unpacked(uint64_t done, uint64_t total);
    // Units of the moves and the clean-up done of all of them; done == total ends the install.
    void Moved(uint64_t done, uint64_t total);

private:
    void Offer(int step, uint64_t done, uint64_t total, bool last);

    Report report_;
    std::chrono::milliseconds interval_;
    Clock clock_;
    bool reported_ = false;
    std::chrono::steady_clock::time_point lastTime_;
    int lastStep_ = 0;
    uint64_t lastDone_ = 0;
    uint64_t lastTotal_ = 0;
};

}  // namespace GAMELAUNCHER
