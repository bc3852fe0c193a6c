/*
 * Runs a watchdog thread that polls the run's phase and ends the process when a stage of its
 * ending overruns. Watch wakes every checkMs, lets Look judge the phase, and calls endProcess at
 * most once before it returns. Stop wakes the thread and joins it; the destructor does the same,
 * so the RunPhase passed in must outlive the guard.
 */
#include "RunEndGuard.h"

#include <chrono>

#include "foundation/string_util.h"

namespace GAMELAUNCHER {

RunEndGuard::RunEndGuard(const RunPhase& phase, EndProcess endProcess, Limits limits)
    : m_phase(phase), m_endProcess(std::move(endProcess)), m_limits(limits) {
    m_thread = std::thread([this] { Watch(); });
}

RunEndGuard::~RunEndGuard() { Stop(); }

void RunEndGuard::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stop = true;
    }
    m_stopped.notify_all();
    // A thread cannot join itself, so a Stop called from within endProcess only sets the flag.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

// Checks the tear-down first, then the exit, then a pending game end, and only the first that
// applies counts: during a tear-down the exit's longer limit no longer matters. The caller keeps
// exitSince between calls.
RunEndGuard::Verdict RunEndGuard::Look(const RunPhase& phase, int64_t now, int64_t& exitSince,
                                      const Limits& limits) {
    Verdict verdict;
    int64_t since = 0;
    int64_t tearDownDeadline = 0;
    if (phase.TearDownDeadline(&tearDownDeadline)) {
        // The window is gone or the loop has ended: only the tear-down's own bound applies (the
        // wait for the upload of the game's logs is within it).
        if (now <= tearDownDeadline) return verdict;
        // This is 0 when the tear-down was noted before any exit code was recorded.
        verdict.code = phase.EndingExitCode();
        verdict.line = WStringFormat(L"[run end] the launcher window is gone or the message loop has ended, and the "
                                     L"process has not ended %lld ms past its bound (the window thread is held): "
                                     L"the process ends with exit code %d.",
                                     static_cast<long long>(now - tearDownDeadline), verdict.code);
    } else if (phase.IsEnding()) {
        // The time runs from the first look that sees the exit, not from its recording. First seen
        // at 1000 with a limit of 60000, the exit is still in time at 61000 and overdue at 61001.
        if (exitSince < 0) exitSince = now;
        if (now - exitSince <= static_cast<int64_t>(limits.finishExitMs)) return verdict;
        verdict.code = phase.EndingExitCode();
        verdict.line = WStringFormat(L"[run end] the exit began %lld ms ago and has not finished (the window "
                                     L"thread is held): the process ends with exit code %d.",
                                     static_cast<long long>(now - exitSince), verdict.code);
    } else if (phase.GameEndPending(&since, &verdict.code) &&
               now - since > static_cast<int64_t>(limits.takeGameEndMs)) {
        verdict.line = WStringFormat(L"[run end] the game ended %lld ms ago and the window thread has not taken "
                                     L"the end (it is held): the process ends with exit code %d.",
                                     static_cast<long long>(now - since), verdict.code);
    } else {
        // The code may already hold a pending game's exit code here, so it means something only
        // when end is true.
        return verdict;
    }
    verdict.end = true;
    return verdict;
}

void RunEndGuard::Watch() {
    int64_t exitSince = -1;
    for (;;) {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            // Returns true only once m_stop is set; a timeout gives false and leads to the next
            // look. The lock is released before Look and endProcess run, so Stop can set the flag
            // meanwhile.
            if (m_stopped.wait_for(hold, std::chrono::milliseconds(m_limits.checkMs), [this] { return m_stop; }))
                return;
        }
        const Verdict verdict = Look(m_phase, m_phase.Now(), exitSince, m_limits);
        if (!verdict.end) continue;
        m_endProcess(verdict.line, verdict.code);
        return;
    }
}

}  // namespace GAMELAUNCHER
