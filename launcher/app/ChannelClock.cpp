/*
 * Supplies a process-wide clock made of replaceable functions over the Windows tick count, the
 * system time and Sleep, and a polling wait that runs only on the clock it is given.
 */
#include "ChannelClock.h"

#include <windows.h>

#include <ctime>

namespace GAMELAUNCHER {
namespace {

ChannelClock RealClock() {
    ChannelClock clock;
    clock.nowMs = [] { return static_cast<uint64_t>(GetTickCount64()); };
    clock.unixSeconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    clock.sleep = [](unsigned ms) { Sleep(ms); };
    return clock;
}

}  // namespace

ChannelClock& ChannelClock::Real() {
    static ChannelClock real = RealClock();
    return real;
}

bool WaitUntil(ChannelClock& clock, const std::function<bool()>& done, unsigned limitMs, unsigned pollMs) {
    const uint64_t end = clock.nowMs() + limitMs;
    for (;;) {
        // Tested before the time, so even a limit of 0 gets one check.
        if (done()) return true;
        const uint64_t now = clock.nowMs();
        if (now >= end) return false;
        const uint64_t left = end - now;
        // The last sleep is cut to the time left: limit 250 with poll 100 sleeps 100, 100 and 50,
        // then checks once more.
        clock.sleep(static_cast<unsigned>(left < pollMs ? left : pollMs));
    }
}

}  // namespace GAMELAUNCHER
