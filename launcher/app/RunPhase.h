#pragma once
// The one place that knows where a run stands and what ends each stretch of it, so that a new
// channel or a new wait cannot forget its end. Owned by the run controller; any thread may read it.
//
// | phase            | begins with                                  | ends with                              |
// | ---------------- | -------------------------------------------- | -------------------------------------- |
// | Starting         | the process (channel login, partner link)    | the launch; the window's own timers    |
// |                  |                                              | bound it when the window is unseen     |
// | Updating         | the launch (the update check and install)    | the game's start; unseen: 60 s without |
// |                  |                                              | news (11 min while another install     |
// |                  |                                              | runs) end the run with 157             |
// | LaunchingGame    | the update's result (or no update needed)    | the game core's answer; unseen: as     |
// |                  |                                              | Updating                               |
// | WaitingForPlayer | a notice or failed state in a seen window    | the player's answer (the window's way  |
// |                  | (WaitForPlayer; an unseen one ends instead)  | out)                                   |
// | GameRunning      | the game core started the game               | the game's end (its 409, or the watch  |
// |                  |                                              | seeing it gone): the guard ends the    |
// |                  |                                              | process when the window thread does    |
// |                  |                                              | not take that end in time              |
// | Ending           | the exit sequence (recorded once, its first  | the process's end; the guard bounds it |
// |                  | exit code kept)                              | (and, once the launcher window is gone |
// |                  |                                              | or the message loop has ended, the     |
// |                  |                                              | tear-down after it)                    |
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace GAMELAUNCHER {

class RunPhase {
  public:
    enum class Phase { Starting, Updating, LaunchingGame, WaitingForPlayer, GameRunning, Ending };

    // How long a window the player cannot see may go without news between the launch and the
    // game's start, and while the update waits for another install (which itself waits 10 minutes).
    static constexpr int64_t kUnseenSilenceMs = 60000;
    static constexpr int64_t kUnseenInstallWaitMs = 11 * 60000;

    // clock: milliseconds of a steady clock (the machine's when empty).
    explicit RunPhase(std::function<int64_t()> clock = nullptr);
    RunPhase(const RunPhase&) = delete;
    RunPhase& operator=(const RunPhase&) = delete;

    Phase Current() const;
    static const wchar_t* Name(Phase phase);
    // Moves the run to phase; once Ending, nothing moves it back. A change counts as news.
    void Enter(Phase phase);
    // The update or the game's start said something (progress, speed, state, status text).
    void NoteNews();
    // The update waits for another install into the game folder (or no longer does).
    void NoteAnotherInstallWait(bool waiting);
    // True when the run is between the launch and the game's start and has had no news for longer
    // than its bound: behind a window nobody sees, nothing else would ever end it.
    bool SilentTooLong() const;
    // The bound that applies now (0 outside the launch-to-start stretch).
    int64_t SilenceBoundMs() const;

    // The exit sequence began with exitCode; only the first call counts (true for it).
    bool RecordEnding(int exitCode);
    bool IsEnding() const;
    // The code recorded by the first RecordEnding (0 before it).
    int EndingExitCode() const;
    // Waits until the run is ending or ms have passed; true when it is ending.
    bool WaitForEnding(unsigned ms) const;

    // The launcher window is gone or the message loop has ended: what is left of the process ends
    // within allowMs from now (a later call sets a new bound). The guard ends it otherwise.
    static constexpr int64_t kTearDownMs = 10000;
    void NoteTearDown(int64_t allowMs);
    // True once a tear-down was noted; deadline receives when it must have ended.
    bool TearDownDeadline(int64_t* deadline) const;

    // The game's end was seen off the window thread, and the exit code its end brings; the window
    // thread takes it (runs its end, or finds the run moved on). Until then the end is pending.
    void TellGameEnded(int exitCode);
    void TakeGameEnd();
    // True while an end was told and not taken; since and exitCode receive when it was told and
    // its code.
    bool GameEndPending(int64_t* since = nullptr, int* exitCode = nullptr) const;

    // Results of an update that a seen window offers to retry (the failed state) and an unseen
    // one ends with.
    static bool IsRetryableUpdateFailure(int result);

    int64_t Now() const;

  private:
    std::function<int64_t()> m_clock;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Phase m_phase = Phase::Starting;
    int64_t m_lastNews = 0;
    bool m_anotherInstall = false;
    bool m_ending = false;
    int m_endingCode = 0;
    bool m_tearDown = false;
    int64_t m_tearDownDeadline = 0;
    bool m_gameEndPending = false;
    int64_t m_gameEndTold = 0;
    int m_gameEndCode = 0;
};

}  // namespace GAMELAUNCHER
