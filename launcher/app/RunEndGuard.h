#pragma once
// The run's end never depends on the window thread alone. A thread of its own watches the run's
// phase: when the game has ended and the window thread has not taken that end within a few seconds
// (a partner library or the game core holds it), or the exit sequence began and the message loop
// has not ended within its limit, or the launcher window is gone (or the loop has ended) and the
// process has not ended within the tear-down's bound, it writes why and ends the process with the
// run's code. Without
// it a held window thread keeps the instance lock, and every later start is refused.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "RunPhase.h"

namespace GAMELAUNCHER {

class RunEndGuard {
  public:
    struct Limits {
        unsigned takeGameEndMs = 5000;  // the window thread takes the game's end
        unsigned finishExitMs = 60000;  // from the exit's start to the message loop's end
        unsigned checkMs = 100;
    };
    // endProcess receives the log line and the exit code; it does not return in the program (it
    // writes the line and the log's end and ends the process).
    using EndProcess = std::function<void(const std::wstring& line, int exitCode)>;

    RunEndGuard(const RunPhase& phase, EndProcess endProcess, Limits limits);
    RunEndGuard(const RunPhase& phase, EndProcess endProcess) : RunEndGuard(phase, std::move(endProcess), Limits()) {}
    ~RunEndGuard();
    RunEndGuard(const RunEndGuard&) = delete;
    RunEndGuard& operator=(const RunEndGuard&) = delete;

    // Stops watching (before a notice that waits for the player, and at the process's end).
    void Stop();

    // What the guard concludes when it looks at phase at now: end the process (with its line and
    // code) or not. exitSince holds when it first saw the exit begun (-1 before).
    struct Verdict {
        bool end = false;
        std::wstring line;
        int code = 0;
    };
    static Verdict Look(const RunPhase& phase, int64_t now, int64_t& exitSince, const Limits& limits);

  private:
    void Watch();

    const RunPhase& m_phase;
    EndProcess m_endProcess;
    Limits m_limits;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace GAMELAUNCHER
