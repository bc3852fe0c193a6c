#pragma once
// Time as the channels see it: a steady millisecond count for watchdogs and time limits, the wall
// clock for login times, and sleeping. A channel state receives its clock when it is made
// (ChannelSeams); tests hand in a manual clock whose sleeps advance its time at once, so a
// 60-second watchdog runs in no time.
#include <cstdint>
#include <functional>

namespace GAMELAUNCHER {

struct ChannelClock {
    // A steady count of milliseconds (never goes back).
    std::function<uint64_t()> nowMs;
    // Seconds since 1 January 1970 (UTC).
    std::function<int64_t()> unixSeconds;
    // Blocks the calling thread.
    std::function<void(unsigned ms)> sleep;

    // The system's clock.
    static ChannelClock& Real();
};

// Tests the condition, then every pollMs, until it holds or limitMs have passed on the seam's
// clock; true when it held. Every wait of a channel has a limit: none of them may hang the start.
bool WaitUntil(ChannelClock& clock, const std::function<bool()>& done, unsigned limitMs, unsigned pollMs);

}  // namespace GAMELAUNCHER
