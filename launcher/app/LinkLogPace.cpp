/*
 * Limits log output by time: it counts repeated faults and messages over a per-second budget, then
 * writes the counts as summaries. Fault and BeginMessage first write whatever summaries are due,
 * then either log at once or hold the count. Held counts go out at a later call, through a delayed
 * Flush if that was enabled, or from the destructor. There is no lock, so all calls belong on one
 * thread.
 */
#include "LinkLogPace.h"

#include "ChannelClock.h"
#include "foundation/file_logger.h"
#include "foundation/thread_dispatcher.h"

namespace GAMELAUNCHER {

LinkLogPace::LinkLogPace(ChannelClock& clock, std::wstring tag, bool flushAfterBurst)
    : m_clock(clock), m_tag(std::move(tag)), m_flushAfterBurst(flushAfterBurst) {}

LinkLogPace::~LinkLogPace() {
    try {
        Flush();
    } catch (...) {
        // No memory for the last line: it is lost, the channel's end goes on.
    }
}

void LinkLogPace::Fault(const std::wstring& kind, const std::wstring& line, size_t count) {
    if (count == 0) return;
    const uint64_t now = m_clock.nowMs();
    // Runs before the new fault is added, so an older summary keeps its own count and line. With
    // faults at 0, 300, 600 and 1200 ms, the first is written at once, the next two are held and
    // come out as "(2 messages)" at 1200, and the last is held in turn.
    WriteDue(now);
    Counted& fault = m_faults[kind];
    fault.line = line;
    fault.count += count;
    if (!fault.written || now - fault.writtenMs >= kSummaryMs) {
        WriteFault(fault, now);
    } else {
        FlushLater();
    }
}

void LinkLogPace::FlushLater() {
    if (!m_flushAfterBurst || m_flushAsked) return;
    try {
        if (!m_later) m_later = std::make_unique<ThreadDispatcher>();
        m_flushAsked = m_later->Post(static_cast<int>(kSummaryMs), [this] {
            // Cleared before the flush, so that a count held later can ask for another one.
            m_flushAsked = false;
            Flush();
        });
    } catch (...) {
        // No dispatcher (no window, no memory): the count waits for the next line, Flush or the end.
    }
}

void LinkLogPace::BeginMessage() {
    const uint64_t now = m_clock.nowMs();
    // Must precede the reset of m_secondStartMs below: WriteDue measures the unlogged messages'
    // age from the old start, and after the reset that age would be 0.
    WriteDue(now);
    if (!m_secondStarted || now - m_secondStartMs >= kSummaryMs) {
        m_secondStarted = true;
        m_secondStartMs = now;
        m_messagesThisSecond = 0;
    }
    m_inMessage = true;
    // Messages 1 to 50 of a second are loud; the 51st is only counted.
    m_messageLoud = m_messagesThisSecond < kMessagesPerSecond;
    if (m_messageLoud) {
        ++m_messagesThisSecond;
    } else {
        ++m_unloggedMessages;
        FlushLater();
    }
}

void LinkLogPace::WriteDue(uint64_t now) {
    for (auto& entry : m_faults) {
        Counted& fault = entry.second;
        if (fault.count > 0 && now - fault.writtenMs >= kSummaryMs) WriteFault(fault, now);
    }
    if (m_unloggedMessages > 0 && now - m_secondStartMs >= kSummaryMs) WriteUnlogged();
}

void LinkLogPace::WriteFault(Counted& fault, uint64_t now) {
    if (fault.count == 1) {
        WriteLog(L"%ls", fault.line.c_str());
    } else {
        const bool blankEnds = !fault.line.empty() && fault.line.back() == L' ';
        WriteLog(blankEnds ? L"%ls(%llu messages)" : L"%ls (%llu messages)", fault.line.c_str(),
                 static_cast<unsigned long long>(fault.count));
    }
    fault.count = 0;
    fault.written = true;
    fault.writtenMs = now;
}

void LinkLogPace::WriteUnlogged() {
    WriteLog(L"%ls %llu more messages not logged: over %llu a second.", m_tag.c_str(),
             static_cast<unsigned long long>(m_unloggedMessages),
             static_cast<unsigned long long>(kMessagesPerSecond));
    m_unloggedMessages = 0;
}

// Ignores the counts' age. Each fault written here also restarts its one-second interval.
void LinkLogPace::Flush() {
    const uint64_t now = m_clock.nowMs();
    for (auto& entry : m_faults) {
        if (entry.second.count > 0) WriteFault(entry.second, now);
    }
    if (m_unloggedMessages > 0) WriteUnlogged();
}

}  // namespace GAMELAUNCHER
