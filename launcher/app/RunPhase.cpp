/*
 * Keeps the state of one run behind a single mutex: its phase, the time of the last news, the
 * recorded exit, the tear-down deadline and a pending game end. Some threads report events through
 * the Enter, Note, Record and Tell methods, while others poll the getters or block in
 * WaitForEnding. Times are milliseconds of the one clock given at construction, so they compare
 * only with Now().
 */
#include "RunPhase.h"

#include <chrono>

#include "update_result.h"

namespace GAMELAUNCHER {

RunPhase::RunPhase(std::function<int64_t()> clock) : m_clock(std::move(clock)) {
    if (!m_clock)
        m_clock = [] {
            return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
        };
    // Construction counts as the first news.
    m_lastNews = m_clock();
}

int64_t RunPhase::Now() const { return m_clock(); }

RunPhase::Phase RunPhase::Current() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_phase;
}

const wchar_t* RunPhase::Name(Phase phase) {
    switch (phase) {
        case Phase::Starting: return L"starting";
        case Phase::Updating: return L"updating";
        case Phase::LaunchingGame: return L"launching the game";
        case Phase::WaitingForPlayer: return L"waiting for the player";
        case Phase::GameRunning: return L"game running";
        case Phase::Ending: return L"ending";
    }
    return L"?";
}

void RunPhase::Enter(Phase phase) {
    // Read before the lock is taken, so a clock passed in by the caller never runs under it.
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    // Ending is final here. Entering Ending through this method changes only the phase; IsEnding
    // and WaitForEnding react to RecordEnding alone.
    if (m_phase == Phase::Ending) return;
    m_phase = phase;
    m_lastNews = now;
    // Any other phase drops the longer install bound, so LaunchingGame starts with the 60-second
    // one.
    if (phase != Phase::Updating) m_anotherInstall = false;
    m_changed.notify_all();
}

void RunPhase::NoteNews() {
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastNews = now;
}

void RunPhase::NoteAnotherInstallWait(bool waiting) {
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    m_anotherInstall = waiting;
    m_lastNews = now;
}

int64_t RunPhase::SilenceBoundMs() const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_phase != Phase::Updating && m_phase != Phase::LaunchingGame) return 0;
    return m_anotherInstall ? kUnseenInstallWaitMs : kUnseenSilenceMs;
}

bool RunPhase::SilentTooLong() const {
    const int64_t now = m_clock();
    // Fetched before locking, because SilenceBoundMs takes the same non-recursive mutex. With the
    // last news at 10000 and a bound of 60000, the run is not yet too silent at 70000 but is at
    // 70001.
    const int64_t bound = SilenceBoundMs();
    std::lock_guard<std::mutex> hold(m_lock);
    return bound > 0 && now - m_lastNews > bound;
}

bool RunPhase::RecordEnding(int exitCode) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A later call changes nothing, so the first exit code stands.
    if (m_ending) return false;
    m_ending = true;
    m_endingCode = exitCode;
    m_phase = Phase::Ending;
    m_changed.notify_all();
    return true;
}

bool RunPhase::IsEnding() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_ending;
}

int RunPhase::EndingExitCode() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_endingCode;
}

bool RunPhase::WaitForEnding(unsigned ms) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // Other changes notify this condition too; the predicate sends the waiter back to sleep until
    // the exit is recorded.
    return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_ending; });
}

void RunPhase::NoteTearDown(int64_t allowMs) {
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    m_tearDown = true;
    m_tearDownDeadline = now + allowMs;
    m_changed.notify_all();
}

bool RunPhase::TearDownDeadline(int64_t* deadline) const {
    std::lock_guard<std::mutex> hold(m_lock);
    // Written even when no tear-down was noted; the value is then 0 and only the result tells.
    if (deadline) *deadline = m_tearDownDeadline;
    return m_tearDown;
}

void RunPhase::TellGameEnded(int exitCode) {
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> hold(m_lock);
    // A repeated report keeps the first time but takes the new code. Told at 2000 with code 0 and
    // at 6000 with code 3, the end is pending since 2000 with code 3, so repeats cannot postpone
    // the guard's limit.
    if (!m_gameEndPending) m_gameEndTold = now;
    m_gameEndPending = true;
    m_gameEndCode = exitCode;
    m_changed.notify_all();
}

void RunPhase::TakeGameEnd() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The time and code stay readable; the next report after this one sets a fresh time.
    m_gameEndPending = false;
    m_changed.notify_all();
}

bool RunPhase::GameEndPending(int64_t* since, int* exitCode) const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (since) *since = m_gameEndTold;
    if (exitCode) *exitCode = m_gameEndCode;
    return m_gameEndPending;
}

// Results not listed here, success included, give false.
bool RunPhase::IsRetryableUpdateFailure(int result) {
    return result == UpdateResult::VersionCheckFailed || result == UpdateResult::DownloadFailed ||
           result == UpdateResult::InstallBusy || result == UpdateResult::PackageUnusable ||
           result == UpdateResult::InstallFailed;
}

}  // namespace GAMELAUNCHER
