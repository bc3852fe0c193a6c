/*
 * Binds a ChannelClock's functions to an atomic millisecond counter, which both the steady and the
 * wall time are computed from.
 */
#include "ManualChannelClock.h"

namespace GAMELAUNCHER {

ManualChannelClock::ManualChannelClock() {
    m_clock.nowMs = [this] { return m_nowMs.load(); };
    // The wall clock moves with the steady one.
    m_clock.unixSeconds = [this] { return m_unixBase.load() + static_cast<int64_t>((m_nowMs.load() - 1000000) / 1000); };
    // From the initial values, sleep(2500) moves nowMs to 1002500 and unixSeconds to 1700000002;
    // the half second is cut off.
    m_clock.sleep = [this](unsigned ms) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_sleeps.push_back(ms);
        }
        m_nowMs += ms;
    };
}

std::vector<unsigned> ManualChannelClock::Sleeps() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sleeps;
}

}  // namespace GAMELAUNCHER
