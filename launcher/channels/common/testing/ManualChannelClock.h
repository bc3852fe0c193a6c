#pragma once
// A channel clock that moves only when told or slept on: a sleep returns at once and advances the
// time by its length, so watchdogs, polls and time limits run without waiting. A test hands Clock()
// to what it makes (ChannelSeams().WithClock). Safe to use from several threads.
#include <atomic>
#include <mutex>
#include <vector>

#include "ChannelClock.h"

namespace GAMELAUNCHER {

class ManualChannelClock {
  public:
    ManualChannelClock();

    void Advance(uint64_t ms) { m_nowMs += ms; }
    uint64_t NowMs() const { return m_nowMs; }
    void SetUnixSeconds(int64_t seconds) { m_unixBase = seconds; }
    // The sleeps asked for, in order.
    std::vector<unsigned> Sleeps() const;

    ChannelClock& Clock() { return m_clock; }

  private:
    std::atomic<uint64_t> m_nowMs{1000000};
    std::atomic<int64_t> m_unixBase{1700000000};
    mutable std::mutex m_lock;
    std::vector<unsigned> m_sleeps;
    ChannelClock m_clock;
};

}  // namespace GAMELAUNCHER
